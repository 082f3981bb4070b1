#pragma once

// Budgets for the resource-bound tests of the readers: processor time (not
// wall time, which grows with whatever else loads the machine) and the growth
// of the peak resident memory while one input is read.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>

#include <cstddef>
#include <functional>
#include <string>

namespace velk::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#else
inline constexpr bool sanitized = false;
#endif

// Instrumented builds run several times slower; bounds scale with them.
inline constexpr double slowdown = sanitized ? 6.0 : 1.0;

// Processor time of this process in seconds: unlike the wall clock, it does
// not grow when other programs load the machine.
inline double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Reading `text` takes at most `budget` processor seconds (scaled for
// sanitizer builds). The budgets are generous, several times what a plain
// build needs on a loaded machine, and still far below what a reader that
// is quadratic in the bytes or lines of these inputs would take.
inline void expect_read_within(double budget, const std::string& text,
                               const std::function<void(const std::string&)>& read) {
    const double start = cpu_seconds();
    read(text);
    const double took = cpu_seconds() - start;
    EXPECT_LT(took, budget * slowdown) << text.size() << " bytes read in " << took << " s";
}

// Peak resident memory in bytes so far.
inline std::size_t peak_rss() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// The growth of the peak while `work` runs stays within `factor` times the
// input's size (plus some slack). A sanitizer's shadow and quarantine blur
// the figure, so it is judged in plain builds only.
inline void expect_memory_within(std::size_t input_size, std::size_t factor,
                                 const std::function<void()>& work) {
    const std::size_t before = peak_rss();
    work();
    const std::size_t grown = peak_rss() - before;
    if (!sanitized) {
        EXPECT_LE(grown, factor * input_size + (64u << 20))
            << "input of " << input_size << " bytes";
    }
}

} // namespace velk::test
