// The Gemini server's log: one JSON object per line, entries of level ERROR on standard error and the
// rest on standard output. Each stream has its own lock, held while an entry and its line feed are
// written, so entries never interleave. Safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace platform::gemini {

struct LogField {
  std::string_view key;
  std::variant<std::string_view, int64_t> value;
};

enum class LogLevel { kInfo, kError };

// One entry, line feed included: the keys "time" (`time` in UTC, RFC 3339, whole seconds), "level",
// "msg" and the fields, in ascending byte order; in strings "<", ">" and "&" are written \u003c, \u003e
// and \u0026, and each byte that is not part of valid UTF-8 \ufffd.
std::string FormatLogEntry(std::chrono::system_clock::time_point time, LogLevel level, std::string_view msg,
                           std::span<const LogField> fields);

void LogInfo(std::string_view msg, std::initializer_list<LogField> fields = {});
void LogError(std::string_view msg, std::initializer_list<LogField> fields = {});

}  // namespace platform::gemini
