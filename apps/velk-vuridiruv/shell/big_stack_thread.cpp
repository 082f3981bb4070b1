/*
 * Starts a pthread with the requested stack size, passes it the address of the caller's function
 * object and joins it. That pointer stays valid because run_on_big_stack does not return before
 * the thread has ended. Error numbers from the pthread calls that prepare and create the thread
 * become text through failure.
 */
#include "big_stack_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <utility>

namespace velk::shell {
namespace {

std::string failure(std::size_t stack_bytes, int error) {
    return "unable to create thread with " + std::to_string(stack_bytes / (1024 * 1024)) +
           "MiB stack: " + std::strerror(error) + " (os error " + std::to_string(error) + ")";
}

void* run(void* data) {
    auto& work = *static_cast<std::function<void()>*>(data);
    // Nothing may leave the thread by unwinding: the work reports through its captures.
    try {
        work();
    } catch (...) {
        std::terminate();
    }
    return nullptr;
}

} // namespace

std::expected<void, std::string> run_on_big_stack(std::size_t stack_bytes,
                                                  std::function<void()> work) {
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0)
        return std::unexpected(failure(stack_bytes, error));
    // A size the system rejects skips pthread_create, yet still passes the destroy call below
    // before it is reported.
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    if (error == 0)
        error = pthread_create(&thread, &attributes, run, &work);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return std::unexpected(failure(stack_bytes, error));
    pthread_join(thread, nullptr);
    return {};
}

} // namespace velk::shell
