#pragma once

// Sets how paths are walked beneath a directory (confined/open_beneath.hpp)
// for the life of a test, and puts the walk of the process back afterwards.

#include "confined/open_beneath.hpp"

namespace velk::test {

class WalkScope {
public:
    explicit WalkScope(confined::Walk walk) : before_(confined::current_walk()) {
        confined::set_walk(walk);
    }
    ~WalkScope() { confined::set_walk(before_); }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

private:
    confined::Walk before_;
};

// Both walks, for tests that must give the same answers with each.
inline constexpr confined::Walk kBothWalks[] = {confined::Walk::Kernel, confined::Walk::Components};

inline const char* walk_name(confined::Walk walk) {
    return walk == confined::Walk::Kernel ? "kernel walk" : "component walk";
}

} // namespace velk::test
