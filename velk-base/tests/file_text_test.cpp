// The whole-file reader on real files of every kind, and the texts its
// errors become in messages.

#include "velk/base/os/display_text.hpp"
#include "velk/base/os/file_text.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace velk::detail {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Gives each test a fresh directory of its own: the framework builds a new fixture object per
// test, so names such as "plain" and "fifo" can recur without clashing.
class FileTextTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable
        // string, and afterwards it holds the real path.
        std::string pattern = (fs::temp_directory_path() / "velk-file-text-XXXXXX").native();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload does not throw, so a failed cleanup leaves the test result
        // alone. Symbolic links are removed and not followed, which matters for the link that
        // points back at this directory.
        fs::remove_all(dir_, ignored);
    }

    fs::path write(const std::string& name, const std::string& bytes) const {
        const fs::path path = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test reads it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The error text of reading `path` with a cap of `cap`.
    static std::string refusal(const fs::path& path, std::uint64_t cap = kMiB) {
        auto bytes = read_file_bytes(path, cap);
        // An unexpected success also becomes text, so a comparison with an error message fails and
        // shows how much was read.
        if (bytes)
            return "read " + std::to_string(bytes->size()) + " bytes";
        return os_error_text(bytes.error());
    }

    fs::path dir_;
};

TEST_F(FileTextTest, ReadsARegularFileWholeUpToItsCap) {
    // The s suffix keeps the embedded NUL, giving five bytes; a plain literal converted to a
    // string would end after "a".
    const std::string content = "a\0b\xff\n"s;
    EXPECT_EQ(read_file_bytes(write("plain", content), kMiB), content);
    EXPECT_EQ(read_file_bytes(write("empty", ""), kMiB), "");
    // Exactly the cap is taken; one byte more is refused.
    EXPECT_EQ(read_file_bytes(write("full", std::string(kMiB, 'x')), kMiB)->size(), kMiB);
    EXPECT_EQ(refusal(write("over", std::string(kMiB + 1, 'x'))), "file too large (over 1 MiB)");
    EXPECT_EQ(refusal(write("over2", std::string(kMiB + 1, 'x')), 2 * kMiB), "read 1048577 bytes");
}

TEST_F(FileTextTest, CapTextsNameMiBOrWholeGiB) {
    // 1536 MiB is one and a half GiB and stays in MiB, while 2048 MiB divides evenly and becomes 2
    // GiB.
    const struct {
        std::uint64_t cap;
        const char* text;
    } cases[] = {
        {1 * kMiB, "file too large (over 1 MiB)"},
        {1536 * kMiB, "file too large (over 1536 MiB)"},
        {2048 * kMiB, "file too large (over 2 GiB)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os_error_text(too_large_error(c.cap)), c.text) << c.cap;
}

TEST_F(FileTextTest, RefusesEverythingButARegularFile) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const fs::path socket_path = dir_ / "socket";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    const UniqueFd socket_owner(sock);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminating NUL. copy() adds none, so the zero comes from
    // the value-initialized address.
    ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
    socket_path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    // Binding alone creates the socket's entry in the file system; nothing has to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const fs::path link = dir_ / "link-to-dir";
    fs::create_symlink(dir_, link);

    const struct {
        fs::path path;
        std::string text;
    } cases[] = {
        {dir_, "Is a directory (os error 21)"},
        {link, "Is a directory (os error 21)"},
        {fifo, "not a regular file (fifo)"},
        {socket_path, "not a regular file (socket)"},
        {"/dev/null", "not a regular file (character device)"},
        {dir_ / "missing", "No such file or directory (os error 2)"},
        {dir_ / "missing" / "below", "No such file or directory (os error 2)"},
        {fs::path("with\0nul"s), "Invalid argument (os error 22)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.path), c.text) << c.path;
}

// A FIFO without a writer would block an ordinary open for good. Should the
// reader wait, a watchdog opens the other end after a minute (which
// releases it) and the test fails instead of hanging.
TEST_F(FileTextTest, AFifoWithoutWriterIsRefusedWithoutWaiting) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Guards done and watchdog_fired while both threads run.
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    bool watchdog_fired = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value, so false means the minute passed with done still
        // unset. Because the predicate is checked before sleeping, a notification sent before the
        // wait began is not missed.
        if (!done_changed.wait_for(lock, std::chrono::minutes(1), [&] { return done; })) {
            watchdog_fired = true;
            const UniqueFd writer(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
        }
    });
    const auto bytes = read_file_bytes(fifo, kMiB);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    done_changed.notify_one();
    // Joining first makes the unlocked read of watchdog_fired sound, and it must precede the
    // ASSERT: returning with a joinable thread would terminate the program.
    watchdog.join();

    EXPECT_FALSE(watchdog_fired);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), not_regular_error(S_IFIFO));
}

TEST_F(FileTextTest, AnOpenFileIsReadFromItsOffsetAndStaysTheCallers) {
    const fs::path path = write("plain", "0123456789");
    auto fd = open_for_reading(path);
    ASSERT_TRUE(fd);
    // Skips "0123", so the first read yields the other six bytes and leaves the offset at the end;
    // the second then yields an empty string, not an error.
    ASSERT_EQ(::lseek(fd->get(), 4, SEEK_SET), 4);
    EXPECT_EQ(read_open_file(fd->get(), kMiB), "456789");
    EXPECT_EQ(read_open_file(fd->get(), kMiB), "");
    EXPECT_EQ(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // O_NONBLOCK is what lets a read-only open of a FIFO return without a writer.
    EXPECT_NE(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(FileTextTest, Utf8ReadingNamesWhatFailed) {
    EXPECT_EQ(read_utf8_file(write("text", "Grüße"), kMiB), "Grüße");
    // The literal is split because "e" is a hex digit and would otherwise be taken into the \xdf
    // escape.
    EXPECT_EQ(read_utf8_file(write("latin1", "Gr\xfc\xdf"
                                             "e"),
                             kMiB),
              std::unexpected(std::string(invalid_utf8_text)));
    EXPECT_EQ(read_utf8_file(dir_, kMiB),
              std::unexpected(std::string("Is a directory (os error 21)")));
}

TEST(DisplayText, OsErrorsCarryTheirNumberOtherErrorsTheirMessageAlone) {
    EXPECT_EQ(os_error_text(std::error_code(ENOENT, std::system_category())),
              "No such file or directory (os error 2)");
    // This code is in the generic category, yet gets its number like a system one; the stream
    // error below does not.
    EXPECT_EQ(os_error_text(std::make_error_code(std::errc::is_a_directory)),
              "Is a directory (os error 21)");
    EXPECT_EQ(os_error_text(not_regular_error(S_IFSOCK)), "not a regular file (socket)");
    EXPECT_EQ(os_error_text(std::make_error_code(std::io_errc::stream)),
              std::make_error_code(std::io_errc::stream).message());
}

TEST(DisplayText, MalformedPathBytesBecomeReplacementCharacters) {
    EXPECT_EQ(path_text("/tmp/Grüße"), "/tmp/Grüße");
    EXPECT_EQ(path_text("/tmp/a\xff"
                        "b"),
              "/tmp/a\xEF\xBF\xBD"
              "b");
    // A lead byte whose continuation is cut off by the end of the text becomes one U+FFFD, the
    // bytes EF BF BD.
    EXPECT_EQ(lossy_utf8("\xC3"), "\xEF\xBF\xBD");
}

} // namespace
} // namespace velk::detail
