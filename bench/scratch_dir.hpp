#pragma once

// A temporary folder for one benchmark's files, removed with everything in it
// when the benchmark ends. Throws when no folder can be made: a benchmark
// without its files has nothing to measure.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace velk::bench {

class ScratchDir {
public:
    // A new folder "<prefix>-XXXXXX" in `base`, by default the system's
    // temporary folder.
    explicit ScratchDir(std::string_view prefix, const std::filesystem::path& base =
                                                     std::filesystem::temp_directory_path()) {
        std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace velk::bench
