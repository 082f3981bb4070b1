#pragma once

// The program's log facade: records with a level, a target naming the part of
// the program that speaks, and a message.
//
// No receiver is installed by default, so a record goes nowhere until some
// part of the program (or a test) installs one. Installing, replacing and
// logging may happen on any thread; a receiver is called on the logging
// thread, outside any lock, so it may log itself.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velk {

// From the most to the least severe.
enum class LogLevel : std::uint8_t { Error, Warn, Info, Debug, Trace };

// "error", "warn", "info", "debug", "trace".
[[nodiscard]] std::string_view log_level_name(LogLevel level) noexcept;

struct LogRecord {
    LogLevel level = LogLevel::Info;
    std::string target; // e.g. "velk_core::crypto"
    std::string message;
};

using LogReceiver = std::function<void(const LogRecord&)>;

// Installs `receiver` for all later records (an empty function removes it) and
// gives back the one it replaces. A call to the old receiver that is running
// on another thread may still finish after this returns.
LogReceiver set_log_receiver(LogReceiver receiver);

// Whether a receiver is installed: lets a caller skip building a message
// nobody would see.
[[nodiscard]] bool log_receiver_installed() noexcept;

// Hands the record to the installed receiver, if any. Never throws: a
// receiver that throws loses that record.
void log(LogLevel level, std::string_view target, std::string message) noexcept;

} // namespace velk
