// home_dir: $HOME first, the password database when it is unset or empty.

#include "velk/base/os/home_dir.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace velk {
namespace {

// Sets or unsets HOME for one test and puts the earlier value back.
class HomeVariable {
public:
    // Copies the old value into a std::string before touching the environment, because the pointer
    // from getenv may no longer hold it after setenv or unsetenv. A null value asks for HOME to be
    // absent, while "" sets it to an empty text.
    explicit HomeVariable(const char* value) {
        if (const char* old = std::getenv("HOME"))
            previous_ = old;
        if (value != nullptr) {
            ::setenv("HOME", value, 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    // An empty previous_ means HOME did not exist before, so it is removed again rather than left
    // behind as an empty text.
    ~HomeVariable() {
        if (previous_) {
            ::setenv("HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    HomeVariable(const HomeVariable&) = delete;
    HomeVariable& operator=(const HomeVariable&) = delete;

private:
    std::optional<std::string> previous_;
};

std::optional<std::filesystem::path> password_home() {
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0')
        return std::nullopt;
    return std::filesystem::path(entry->pw_dir);
}

TEST(HomeDir, EnvironmentComesFirst) {
    const HomeVariable home("/srv/someone");
    EXPECT_EQ(home_dir(), std::filesystem::path("/srv/someone"));
}

TEST(HomeDir, UnsetOrEmptyFallsBackToThePasswordDatabase) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(value == nullptr ? "unset" : "empty");
        // Made inside the loop, so HOME is put back before the next value is tried.
        const HomeVariable home(value);
        EXPECT_EQ(home_dir(), password_home());
    }
}

} // namespace
} // namespace velk
