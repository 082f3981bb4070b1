// The reference-list reader: arbitrary bytes as the file of a named list in
// the registry of a scratch flow space, read through FsRefResolver.

#include "velk/runtime/ref_resolver.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A scratch flow space for this process, removed at exit.
struct ScratchSpace {
    velk::FlowSpace space;
    fs::path list_file;

    ScratchSpace() {
        // On Linux /dev/shm is held in memory, so rewriting the list for each input need not touch
        // a disk.
        const fs::path base =
            fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        // The process id keeps fuzz processes running side by side out of each other's files.
        space.root = base / ("velk-ref-list-fuzz-" + std::to_string(::getpid()));
        space.registry_dir = space.root / "registry";
        space.runs_dir = space.root / "runs";
        space.evidence_dir = space.root / "evidence";
        // Creates the root on the way; the runs and evidence directories are only named, not made.
        fs::create_directories(space.registry_dir);
        list_file = space.registry_dir / "list.json";
    }
    ~ScratchSpace() {
        // The overload taking an error code reports failure there instead of throwing out of a
        // destructor.
        std::error_code ignored;
        fs::remove_all(space.root, ignored);
    }
    // A copy's destructor would remove the directory while the other still uses it.
    ScratchSpace(const ScratchSpace&) = delete;
    ScratchSpace& operator=(const ScratchSpace&) = delete;
};

ScratchSpace& scratch() {
    static ScratchSpace space;
    return space;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ScratchSpace& s = scratch();
    {
        // Truncating drops the tail of a longer previous input; the block's end flushes and closes
        // the file before the resolver reads it.
        std::ofstream out(s.list_file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            std::perror("ref_list_fuzz: cannot write the list file");
            std::abort();
        }
    }
    const velk::FsRefResolver resolver(s.space);
    const auto refs = resolver.resolve_list("list");
    // A refused list is an ordinary outcome for arbitrary bytes.
    if (refs) {
        for (const velk::VelkRef& ref : *refs)
            (void)ref.uri.size();
    }
    return 0;
}
