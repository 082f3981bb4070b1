// Files that are no regular files (FIFOs, sockets, devices, directories) and
// files beyond the size caps are refused at once by every reader, before a
// byte is read: a FIFO can never hold a run up. Each read that could block
// runs on its own thread with a time bound; a FIFO is opened for writing to
// release a reader that hangs, and the test then fails.

#include "connectors/connectors.hpp"
#include "embedding/model_files.hpp"
#include "read_caps.hpp"
#include "space_test_support.hpp"
#include "velk/base/os/file_text.hpp"
#include "velk/runtime/connector_runtime.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/ref_resolver.hpp"
#include "velk/runtime/trace.hpp"
#include "walk_scope.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace velk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// `read()` on its own thread; none when it has not answered within a
// minute. Then every FIFO in `fifos` is opened for writing and closed, which
// ends a read that waits on it, and the test fails.
template <class Answer>
std::optional<Answer> bounded(const std::function<Answer()>& read,
                              const std::vector<fs::path>& fifos) {
    // The async policy forces a real thread. A deferred call would run only inside get() or
    // wait(), where no time bound applies.
    std::future<Answer> answer = std::async(std::launch::async, read);
    if (answer.wait_for(1min) == std::future_status::ready)
        return answer.get();
    ADD_FAILURE() << "the read did not return within a minute";
    for (const fs::path& fifo : fifos) {
        // Opening for reading and writing succeeds on Linux even when nobody has the FIFO open,
        // while a non-blocking open for writing alone would fail then. It lets a reader stuck in
        // open() go on, and the close gives a reader stuck in read() its end of file.
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    // The reader must be done before the caller goes on, because the test's end removes the tree
    // it works in.
    answer.wait();
    return std::nullopt;
}

// A listening Unix socket at `path`, kept open by the returned descriptor.
detail::UniqueFd make_socket(const fs::path& path) {
    detail::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero in the fixed-size field. A long temporary
    // directory would otherwise be cut short by the copy below, and the socket would appear under
    // another name.
    EXPECT_LT(path.native().size(), sizeof address.sun_path);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Binding is what creates the socket's entry in the file system.
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    return fd;
}

// A file of `size` bytes that takes no room on the disk.
void make_sparse(const fs::path& path, std::uint64_t size) {
    const detail::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.valid());
    // Growing an empty file with ftruncate leaves a hole, so sizes above 2 GiB cost neither time
    // nor space. A failed assertion ends only this helper; the calling test is marked as failed
    // but runs on.
    ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(size)), 0);
}

// Lays out one flow: the empty file flows/alpha.velm and beside it the directory flows/alpha,
// which the expected messages show to be the root for its files. A FIFO named pipe is there from
// the start, and the tests add the other kinds they need.
class SpecialFilesTest : public test::TempTreeTest {
protected:
    void SetUp() override {
        TempTreeTest::SetUp();
        make_dir("flows/alpha/registry");
        make_dir("flows/alpha/dir");
        write("flows/alpha.velm", "");
        fifo("flows/alpha/pipe");
    }

    fs::path fifo(std::string_view relative) {
        const fs::path path = at(relative);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        // Each FIFO made here is remembered, so `bounded` can release a hanging reader without
        // knowing which one it is stuck on.
        fifos_.push_back(path);
        return path;
    }

    // The two layers of the answer mean different things: an empty optional says the read hung,
    // while the expected inside holds the connector's own result or error. The space and the path
    // are captured by value, so the reading thread borrows nothing from this call.
    std::optional<std::expected<ConnectorResult, ConnectorError>> read_in_flow(std::string path) {
        const FlowSpace space = open_flow_space(at("flows/alpha.velm"));
        return bounded<std::expected<ConnectorResult, ConnectorError>>(
            [space, path] {
                FsConnectorRuntime runtime(space);
                // "src" is a key and not a path: the path to read is looked up under it in the
                // context dict.
                return runtime.execute(effect::FileRead{"src", "out", std::nullopt},
                                       VelkValue::dict(Dict{{"src", VelkValue::string(path)}}));
            },
            fifos_);
    }

    std::vector<fs::path> fifos_;
};

TEST_F(SpecialFilesTest, FileReadTakesRegularFilesOnly) {
    // The descriptor is held in a variable so that the socket stays open until the test ends.
    const detail::UniqueFd socket = make_socket(at("flows/alpha/sock"));
    link("flows/alpha/zero", "/dev/zero");
    // One byte over the cap, the smallest size that has to be refused.
    make_sparse(at("flows/alpha/huge.txt"), detail::read_cap::flow_text + 1);
    write("flows/alpha/fits.txt", "fits");
    // Creating a device node needs privileges that a test run often lacks. The outcome is
    // remembered, and the device case is added only where the node exists.
    const bool device =
        ::mknod(at("flows/alpha/null").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;

    struct Case {
        std::string path;
        ConnectorError expected;
    };
    // The link "zero" fails with Config and not with Io: its target lies outside the flow
    // directory, so the path is rejected before the kind of file matters. The other entries lie
    // inside and are refused for what they are.
    std::vector<Case> cases = {
        {"pipe", {ConnectorErrorKind::Io, "{tmp}/flows/alpha/pipe: not a regular file (fifo)"}},
        {"sock", {ConnectorErrorKind::Io, "{tmp}/flows/alpha/sock: not a regular file (socket)"}},
        {"dir", {ConnectorErrorKind::Io, "{tmp}/flows/alpha/dir: Is a directory (os error 21)"}},
        {"zero",
         {ConnectorErrorKind::Config,
          "Pfad liegt außerhalb des Flow-Verzeichnisses: /dev/zero (erlaubt: {tmp}/flows/alpha)"}},
        {"huge.txt",
         {ConnectorErrorKind::Io, "{tmp}/flows/alpha/huge.txt: file too large (over 256 MiB)"}},
    };
    if (device)
        cases.push_back({"null",
                         {ConnectorErrorKind::Io,
                          "{tmp}/flows/alpha/null: not a regular file (character device)"}});
    for (Case& c : cases)
        c.expected.detail = expand(c.expected.detail);
    // The table runs once under each walk, and both must give the same error, word for word.
    for (const confined::Walk walk : test::kBothWalks) {
        const test::WalkScope scope(walk);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path + " (" + test::walk_name(walk) + ")");
            const auto answer = read_in_flow(c.path);
            ASSERT_TRUE(answer.has_value());
            ASSERT_FALSE(answer->has_value());
            EXPECT_EQ(answer->error(), c.expected);
        }
        // The counterpart to the refusals: an ordinary small file in the same directory is still
        // read under either walk.
        const auto fits = read_in_flow("fits.txt");
        ASSERT_TRUE(fits.has_value() && fits->has_value());
        EXPECT_EQ((*fits)->value, VelkValue::string("fits"));
    }
}

// Sends the remaining readers to a FIFO one after the other: the reference list, the audio clip,
// the vector index and the model files. Each puts its own prefix before the same reason, so the
// messages are compared whole.
TEST_F(SpecialFilesTest, ListsAudioIndexesAndModelFilesTakeRegularFilesOnly) {
    fifo("flows/alpha/registry/pipe.json");
    make_dir("models");
    fifo("models/config.json");
    make_sparse(at("models/model.onnx"), detail::read_cap::model_network + 1);
    const FlowSpace space = open_flow_space(at("flows/alpha.velm"));

    // The list name "pipe" leads to registry/pipe.json, which is a different FIFO from
    // flows/alpha/pipe used by the next two reads.
    const auto list = bounded<std::expected<std::vector<VelkRef>, std::string>>(
        [space] { return FsRefResolver(space).resolve_list("pipe"); }, fifos_);
    ASSERT_TRUE(list.has_value());
    ASSERT_FALSE(list->has_value());
    EXPECT_EQ(list->error(), expand("FsRefResolver: Kann '{tmp}/flows/alpha/registry/pipe.json' "
                                    "nicht lesen: not a regular file (fifo)"));

    const auto audio = bounded<std::expected<ConnectorResult, ConnectorError>>(
        [space] {
            return detail::run_whisper(effect::Whisper{"clip", "out", std::nullopt, std::nullopt},
                                       VelkValue::dict(Dict{{"clip", VelkValue::string("pipe")}}),
                                       space);
        },
        fifos_);
    ASSERT_TRUE(audio.has_value());
    ASSERT_FALSE(audio->has_value());
    EXPECT_EQ(
        audio->error(),
        (ConnectorError{ConnectorErrorKind::Io,
                        expand("Audio '{tmp}/flows/alpha/pipe': not a regular file (fifo)")}));

    const auto index = bounded<std::expected<ConnectorResult, ConnectorError>>(
        [space] {
            // The query vector is valid, so the index file is the only thing left to fail. Unlike
            // "clip" above, the first field of the effect is the path itself and has no entry in
            // the context.
            Dict context{{"q", VelkValue::array({VelkValue::integer(1)})}};
            return detail::run_vector_query(effect::VectorQuery{"pipe", "q", "out", 1},
                                            VelkValue::dict(std::move(context)), space);
        },
        fifos_);
    ASSERT_TRUE(index.has_value());
    ASSERT_FALSE(index->has_value());
    EXPECT_EQ(index->error(),
              (ConnectorError{ConnectorErrorKind::Io,
                              expand("{tmp}/flows/alpha/pipe: not a regular file (fifo)")}));

    const fs::path models = at("models");
    // Model files are read from a plain directory, without a flow space.
    const auto config = bounded<std::expected<std::string, ConnectorError>>(
        [models] { return embedding::read_model_file(models, "config.json"); }, fifos_);
    ASSERT_TRUE(config.has_value());
    ASSERT_FALSE(config->has_value());
    EXPECT_EQ(config->error().detail,
              expand("Modell-Datei {tmp}/models/config.json: not a regular file (fifo)"));
    // The cap lies far above the size of the real network (about 470 MB).
    const auto network = embedding::read_model_file(models, "model.onnx");
    // This read goes without a time bound because model.onnx is a regular file, on which opening
    // cannot wait for a writer.
    ASSERT_FALSE(network.has_value());
    EXPECT_EQ(network.error().detail,
              expand("Modell-Datei {tmp}/models/model.onnx: file too large (over 2 GiB)"));
}

// Both readers take the run directory, and the trace reader adds the ending .velktrace to the run
// id "r1". Their messages carry no path, so nothing has to be expanded.
TEST_F(SpecialFilesTest, TraceAndManifestThatAreFifosAreRefused) {
    make_dir("runs");
    fifo("runs/manifest.json");
    fifo("runs/r1.velktrace");
    const fs::path runs = at("runs");

    const auto manifest = bounded<std::expected<std::vector<ManifestEntry>, std::string>>(
        [runs] { return read_manifest(runs); }, fifos_);
    ASSERT_TRUE(manifest.has_value());
    ASSERT_FALSE(manifest->has_value());
    EXPECT_EQ(manifest->error(), "manifest.json lesen: not a regular file (fifo)");

    const auto trace = bounded<std::expected<VelkTrace, std::string>>(
        [runs] { return read_trace(runs, "r1"); }, fifos_);
    ASSERT_TRUE(trace.has_value());
    ASSERT_FALSE(trace->has_value());
    EXPECT_EQ(trace->error(), "Trace-Datei lesen: not a regular file (fifo)");
}

// Only the error objects are built here, no file is touched. The unit follows the size: the audio
// cap reads 1 GiB and not 1024 MiB.
TEST_F(SpecialFilesTest, CapsAreNamedInWholeUnits) {
    EXPECT_EQ(detail::too_large_error(detail::read_cap::space_settings).message(),
              "file too large (over 1 MiB)");
    EXPECT_EQ(detail::too_large_error(detail::read_cap::reference_list).message(),
              "file too large (over 64 MiB)");
    EXPECT_EQ(detail::too_large_error(detail::read_cap::audio).message(),
              "file too large (over 1 GiB)");
}

} // namespace
} // namespace velk
