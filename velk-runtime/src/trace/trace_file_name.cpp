// The name of a run's trace file.

#include "velk/base/text/text.hpp"
#include "velk/runtime/trace.hpp"

#include <fmt/format.h>

namespace velk {
namespace {

// Builds a trace file name from a run's start time, flow id and run id. The start time is split at
// its first T into a date and a time, each part is filtered by its own helper, and underscores
// join the results. A part left with nothing gets a fixed text instead.
constexpr std::size_t flow_part_chars = 64;
constexpr std::size_t run_part_chars = 8;
constexpr std::size_t time_part_digits = 6;

bool is_ascii_digit(char32_t c) noexcept {
    return c >= U'0' && c <= U'9';
}

bool keeps_in_flow_part(char32_t c) noexcept {
    return is_ascii_digit(c) || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'-' ||
           c == U'.' || c == U'_';
}

std::string date_part(std::string_view before_t) {
    std::string date;
    for (const char c : before_t) {
        if (is_ascii_digit(static_cast<unsigned char>(c)) || c == '-') {
            date += c;
        }
    }
    return date.empty() ? std::string("0000-00-00") : date;
}

// Takes the first six digits, so 12:34:56.789 gives 123456. Fewer digits are not padded: 12:34
// gives 1234.
std::string time_part(std::string_view after_t) {
    std::string time;
    for (const char c : after_t) {
        if (is_ascii_digit(static_cast<unsigned char>(c))) {
            time += c;
            if (time.size() == time_part_digits) {
                break;
            }
        }
    }
    return time.empty() ? std::string("000000") : time;
}

std::string flow_part(std::string_view flow_id) {
    std::string flow;
    std::size_t taken = 0;
    const Utf8Scalars scalars(flow_id);
    for (auto it = scalars.begin(); it != scalars.end() && taken < flow_part_chars; ++it, ++taken) {
        const char32_t c = *it;
        // Each scalar becomes one byte, so the limit of 64 also bounds the bytes. The trimming
        // below comes after the cut: "/my flow/" turns into -my-flow- and then my-flow.
        flow += it.valid() && keeps_in_flow_part(c) ? static_cast<char>(c) : '-';
    }
    const std::size_t first = flow.find_first_not_of('-');
    if (first == std::string::npos) {
        return "flow";
    }
    const std::size_t last = flow.find_last_not_of('-');
    return flow.substr(first, last - first + 1);
}

std::string run_part(std::string_view run_id) {
    if (run_id.empty()) {
        return "run";
    }
    // Cuts by scalars, not bytes, so a multi-byte character is not split. Slash and NUL are the
    // bytes a POSIX file name cannot hold.
    std::string run(take_scalars(run_id, run_part_chars));
    for (char& c : run) {
        if (c == '/' || c == '\0') {
            c = '-';
        }
    }
    return run;
}

} // namespace

std::string trace_file_name(std::string_view started_at, std::string_view flow_id,
                            std::string_view run_id) {
    std::string date = "0000-00-00";
    std::string time = "000000";
    // Without a T both defaults stay, even if the text holds a date.
    if (const std::size_t t = started_at.find('T'); t != std::string_view::npos) {
        date = date_part(started_at.substr(0, t));
        time = time_part(started_at.substr(t + 1));
    }
    return fmt::format("{}_{}_{}_{}.velktrace", date, time, flow_part(flow_id), run_part(run_id));
}

std::string trace_file_name(const VelkTrace& trace) {
    return trace_file_name(trace.started_at, trace.flow_id, trace.run_id);
}

} // namespace velk
