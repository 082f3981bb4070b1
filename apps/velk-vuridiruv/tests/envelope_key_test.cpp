// The installation's envelope key: created by the first seal (owner-only, 64
// hex digits), never by opening, never overwritten, refused when malformed
// without showing its content, and created once when two processes seal at
// the same moment.

#include "temp_home.hpp"
#include "velk/app/envelope_key.hpp"
#include "velk/app/flow_files.hpp"
#include "velk/app/saving.hpp"
#include "velk/core/envelope.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velk::app {
namespace {

using testing::read_file;
using testing::TempHome;
using testing::write_file;

namespace fs = std::filesystem;

// Seals a small flow with save_flow_model in the "envelope" format and opens the result with
// read_flow_file, each test in a temporary home directory of its own. What ties the two calls
// together is the key file on disk: the first seal writes it, and later seals and opens read it.
// The tests therefore remove, replace or damage that file between sealing and opening, and compare
// the whole error text. The last test forks two processes that compete to create the key.
constexpr std::string_view flow_text = "flow demo 1.0\n  schemaVersion 1\n\nset a = 1\n";
// A key as an installation would be given it; any 64 hex digits will do.
constexpr std::string_view known_key =
    "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF\n";

// The mask drops the file type bits of st_mode, so a regular file and a folder both compare as
// plain permissions such as 0600 or 0700. If stat fails, the failure is recorded and the zeroed
// struct makes the answer 0.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Describes a key as the program writes it: 64 lowercase digits and one line feed, 65 bytes in
// all. This is narrower than what is accepted from a given file, since known_key has uppercase
// digits and still seals. The size test comes first, so back() never runs on empty text.
bool is_hex_key_text(std::string_view text) {
    if (text.size() != 65 || text.back() != '\n')
        return false;
    text.remove_suffix(1);
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

class EnvelopeKeyTest : public ::testing::Test {
protected:
    fs::path key_file() { return envelope_key_path(home_.env()); }

    // `text` sealed into a file of the home directory.
    std::expected<fs::path, std::string> seal(std::string_view text,
                                              std::string_view name = "s.velm") {
        // The name decides the file, so a test that compares two sealed files must pass two names.
        const fs::path path = home_.path() / name;
        auto saved = save_flow_model(home_.env(), text, path.string(), "envelope");
        if (!saved)
            return std::unexpected(saved.error());
        return path;
    }

    // GoogleTest builds a new fixture object for each test, so a key made or damaged in one test
    // does not reach the next.
    TempHome home_;
};

TEST_F(EnvelopeKeyTest, FirstSealCreatesAnOwnerOnlyKeyThatOpensWhatItSealed) {
    // Without this precondition a key that was already there would let the test pass without any
    // creation.
    ASSERT_FALSE(fs::exists(home_.path() / ".velk"));
    const auto first = seal(flow_text, "a.velm");
    ASSERT_TRUE(first) << first.error();

    EXPECT_EQ(key_file(), home_.path() / ".velk" / "envelope.key");
    const std::string key = read_file(key_file());
    EXPECT_TRUE(is_hex_key_text(key));
    EXPECT_EQ(mode_of(key_file()), 0600u);
    EXPECT_EQ(mode_of(home_.path() / ".velk"), 0700u);
    // value_or turns an error into a text that differs from the flow, so one comparison covers
    // both a failed open and wrong content.
    EXPECT_EQ(read_flow_file(home_.env(), *first).value_or("failed"), flow_text);
    // Nothing but the key file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(home_.path() / ".velk"), {}), 1);

    // Later seals use the same key; each draws a fresh nonce.
    const auto second = seal(flow_text, "b.velm");
    ASSERT_TRUE(second) << second.error();
    // A second seal that drew a new key would leave the first file unopenable.
    EXPECT_EQ(read_file(key_file()), key);
    const auto a = read_envelope(read_file(*first));
    const auto b = read_envelope(read_file(*second));
    ASSERT_TRUE(a && b);
    // Text and key are the same for both files, so the difference in data comes from the nonce
    // alone.
    EXPECT_NE(a->iv, b->iv);
    EXPECT_NE(a->data, b->data);
    EXPECT_EQ(a->iv.size(), 16u);
    EXPECT_EQ(read_flow_file(home_.env(), *second).value_or("failed"), flow_text);
    // The key appears in no file but its own.
    EXPECT_EQ(read_file(*first).find(key.substr(0, 64)), std::string::npos);
}

TEST_F(EnvelopeKeyTest, OpeningWithoutAKeyFileFailsAndCreatesNone) {
    const auto sealed = seal(flow_text);
    ASSERT_TRUE(sealed) << sealed.error();
    // Sealing has just created the key, so it has to go after the seal: what remains is a valid
    // envelope whose key is missing.
    fs::remove(key_file());

    const auto opened = read_flow_file(home_.env(), *sealed);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Decryption failed: Key-Fehler: Key nicht gefunden: default — diese "
                              "Installation hat noch keinen Envelope-Schlüssel (" +
                                  key_file().string() + " fehlt)");
    // A key created here could not open the file anyway, and would hide that the right one is
    // missing.
    EXPECT_FALSE(fs::exists(key_file()));
}

// A file sealed by one installation opens in another that was given its key
// file, and in no other.
TEST_F(EnvelopeKeyTest, AGivenKeyFileOpensFilesSealedElsewhere) {
    // Has to be in place before the seal, which would otherwise create a key of its own.
    write_file(key_file(), known_key);
    const auto sealed = seal(flow_text);
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_EQ(read_file(key_file()), known_key); // used as given, not rewritten

    TempHome given;
    write_file(envelope_key_path(given.env()), known_key.substr(0, 64)); // no line feed
    EXPECT_EQ(read_flow_file(given.env(), *sealed).value_or("failed"), flow_text);

    TempHome other;
    // This key is well formed, so the failure comes from the decryption and not from the format
    // check.
    write_file(envelope_key_path(other.env()),
               "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff\n");
    EXPECT_EQ(read_flow_file(other.env(), *sealed).error(),
              "Decryption failed: Entschlüsselung fehlgeschlagen — falscher Key oder Datei "
              "beschädigt");
}

TEST_F(EnvelopeKeyTest, MalformedKeyFilesFailBothWaysAndStayAsTheyWere) {
    // Sealed while the key is still good, so that the loop has a real envelope to open with each
    // malformed key.
    const auto sealed = seal(flow_text);
    ASSERT_TRUE(sealed) << sealed.error();
    const std::string digits(known_key.substr(0, 64));
    const std::string path = key_file().string();
    struct Case {
        const char* name;
        std::string content;
        std::string fault;
    };
    // The length is checked before the digits. 63 digits and a line feed make 64 bytes, yet count
    // as a wrong length because the line feed is no digit. A blank and 63 digits also make 64
    // bytes, pass the length check and fail at character 1. Positions count from 1: nine good
    // digits and then "g" give character 10.
    const std::vector<Case> cases = {
        {"empty", "",
         "erwartet werden 64 Hexadezimalziffern, optional gefolgt von einem Zeilenvorschub "
         "(gefunden: 0 Bytes)"},
        {"too short", digits.substr(0, 63) + "\n",
         "erwartet werden 64 Hexadezimalziffern, optional gefolgt von einem Zeilenvorschub "
         "(gefunden: 64 Bytes)"},
        {"two line feeds", digits + "\n\n",
         "erwartet werden 64 Hexadezimalziffern, optional gefolgt von einem Zeilenvorschub "
         "(gefunden: 66 Bytes)"},
        {"a carriage return", digits + "\r\n",
         "erwartet werden 64 Hexadezimalziffern, optional gefolgt von einem Zeilenvorschub "
         "(gefunden: 66 Bytes)"},
        {"a non-hex digit", digits.substr(0, 9) + "g" + digits.substr(10) + "\n",
         "Zeichen 10 ist keine Hexadezimalziffer"},
        {"a blank in front", " " + digits.substr(1), "Zeichen 1 ist keine Hexadezimalziffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(key_file(), c.content);
        // Both directions share this detail and differ just in the prefix. It names the path and
        // the kind of fault, not the characters found.
        const std::string detail = "Key-Fehler: Ungültiges Key-Format: " + path + ": " + c.fault;

        const auto sealing = seal(flow_text, "t.velm");
        ASSERT_FALSE(sealing);
        EXPECT_EQ(sealing.error(), "Encryption failed: " + detail);
        // A refused seal must not leave a target file behind.
        EXPECT_FALSE(fs::exists(home_.path() / "t.velm"));

        const auto opening = read_flow_file(home_.env(), *sealed);
        ASSERT_FALSE(opening);
        EXPECT_EQ(opening.error(), "Decryption failed: " + detail);

        // Neither direction may repair or replace the malformed file, since files sealed with the
        // intended key would then be lost.
        EXPECT_EQ(read_file(key_file()), c.content);
    }

    // A folder in the key's place is no key either.
    fs::remove(key_file());
    fs::create_directory(key_file());
    EXPECT_EQ(read_flow_file(home_.env(), *sealed).error(),
              "Decryption failed: Key-Fehler: Ungültiges Key-Format: " + path +
                  ": keine reguläre Datei");
}

TEST_F(EnvelopeKeyTest, AKeyFolderThatCannotBeMadeFailsTheSeal) {
    // With a regular file named .velk, the key's path leads through something that is not a
    // folder, which the system reports as error 20.
    write_file(home_.path() / ".velk", "a file where the folder belongs");
    const auto sealing = seal(flow_text);
    ASSERT_FALSE(sealing);
    EXPECT_EQ(sealing.error(), "Encryption failed: Key-Fehler: IO-Fehler: " + key_file().string() +
                                   ": Not a directory (os error 20)");
}

// Two processes that seal at the same moment in an installation without a key
// agree on one key file, and each one's file opens with it.
TEST_F(EnvelopeKeyTest, ConcurrentFirstSealsAgreeOnOneKey) {
    constexpr int processes = 2;
    int gate[2];
    // The pipe is a starting gate: nothing is ever written to it, and the children wait for its
    // end of file.
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child first closes its own copy of the write end. A read reports end of file only
        // when no process holds that end any more, so a kept copy would block the child for good.
        if (pid == 0) {
            ::close(gate[1]);
            char byte = 0;
            // Released together when the parent closes its end.
            (void)!::read(gate[0], &byte, 1);
            const fs::path target = home_.path() / ("p" + std::to_string(i) + ".velm");
            // Each child has its own target, so the key file is the one thing they compete for.
            // The outcome travels in the exit code, because a test failure recorded in a child
            // would not reach the parent, and _exit keeps the child from running the parent's
            // cleanup.
            const auto saved = save_flow_model(home_.env(), flow_text, target.string(), "envelope");
            ::_exit(saved ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);

    // One deadline serves both children, so the whole wait is bounded by about a minute and not by
    // a minute each.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (const pid_t pid : children) {
        int status = 0;
        pid_t done = 0;
        // With WNOHANG, waitpid answers 0 while the child still runs, so the loop polls every 10
        // ms until it ends or time is up.
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Still running at the deadline: the child is killed and then reaped with a blocking wait,
        // so a hang becomes a test failure and leaves no process behind.
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "a sealing process did not finish";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // A mix of two keys written at once would fail this form check, and a leftover temporary file
    // would raise the count below to 2.
    EXPECT_TRUE(is_hex_key_text(read_file(key_file())));
    EXPECT_EQ(std::distance(fs::directory_iterator(home_.path() / ".velk"), {}), 1);
    for (int i = 0; i < processes; ++i) {
        const fs::path target = home_.path() / ("p" + std::to_string(i) + ".velm");
        // Had one process sealed with a key that the other then replaced, its file would fail to
        // open here.
        EXPECT_EQ(read_flow_file(home_.env(), target).value_or("failed"), flow_text) << target;
    }
}

} // namespace
} // namespace velk::app
