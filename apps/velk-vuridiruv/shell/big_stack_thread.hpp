#pragma once

// Runs a piece of work on a thread of its own with a large stack and waits for
// it: how the program builds its generated context (page resources and the
// application state) before the window exists.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace velk::shell {

// The stack of the context thread: 8 MiB.
inline constexpr std::size_t context_stack_bytes = 8u * 1024u * 1024u;

// Runs `work` on a new thread with a stack of `stack_bytes` and joins it.
// Fails, without running `work`, with "unable to create thread with 8MiB
// stack: {message} (os error {number})" (the size as given, in MiB) when the
// thread cannot be created.
[[nodiscard]] std::expected<void, std::string> run_on_big_stack(std::size_t stack_bytes,
                                                                std::function<void()> work);

} // namespace velk::shell
