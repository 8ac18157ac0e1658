/*
 * Builds each log line in a buffer and writes it with one fwrite under its stream's lock.
 * AppendLogEntry adds time, level and msg to the caller's fields, sorts them all by key, and
 * serialises them through AppendString and AppendInteger. Write picks the stream by level and
 * flushes after each line.
 */
#include "platform/gemini/json_log.h"

#include <boost/container/small_vector.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/utf8.h"

namespace platform::gemini {

namespace {

// Appends `text` as a JSON string: '"', '\\' and the control characters escaped as JSON requires,
// "<", ">" and "&" as \u003c, \u003e and \u0026, and U+FFFD and each byte that is not part of valid
// UTF-8 as \ufffd.
void AppendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // This branch skips the ++i, so NextRune must advance i past the sequence or past the invalid
  // byte.
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const Rune rune = NextRune(text, i);
      // A literal U+FFFD in the input is also written escaped, the same as an invalid byte.
      if (rune.code < 0 || rune.code == 0xFFFD) {
        out += "\\ufffd";
      } else {
        out += rune.bytes;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void AppendInteger(std::string& out, int64_t value) {
  // 24 chars hold any int64_t, since INT64_MIN has 19 digits and a sign.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Appends one entry (see FormatLogEntry).
void AppendLogEntry(std::string& out, std::chrono::system_clock::time_point time, LogLevel level,
                    std::string_view msg, std::span<const LogField> fields) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  // gmtime_r fills the caller's tm, so concurrent writers don't share gmtime's static buffer.
  gmtime_r(&seconds, &utc);
  char time_text[32];
  const size_t time_size = std::strftime(time_text, sizeof time_text, "%Y-%m-%dT%H:%M:%SZ", &utc);

  // The vector has inline room for 16 entries, the three standard keys included; more go to the
  // heap.
  boost::container::small_vector<LogField, 16> entry(fields.begin(), fields.end());
  entry.push_back({"time", std::string_view(time_text, time_size)});
  entry.push_back({"level", level == LogLevel::kError ? "ERROR" : "INFO"});
  entry.push_back({"msg", msg});
  // The stable sort keeps duplicate keys in insertion order, so a caller's field named "msg" comes
  // before the standard one.
  std::stable_sort(entry.begin(), entry.end(), [](const LogField& a, const LogField& b) { return a.key < b.key; });

  out += '{';
  for (const LogField& field : entry) {
    // The test compares addresses, so only the first entry goes without a leading comma.
    if (&field != &entry.front()) out += ',';
    AppendString(out, field.key);
    out += ':';
    if (const auto* text = std::get_if<std::string_view>(&field.value)) {
      AppendString(out, *text);
    } else {
      AppendInteger(out, std::get<int64_t>(field.value));
    }
  }
  out += "}\n";
}

void Write(LogLevel level, std::string_view msg, std::span<const LogField> fields) {
  static std::mutex stdout_mutex;
  static std::mutex stderr_mutex;
  // Each thread keeps its line's room from one entry to the next.
  thread_local std::string line;
  line.clear();
  // The line is formatted before locking, so the lock covers only the write and the flush.
  AppendLogEntry(line, std::chrono::system_clock::now(), level, msg, fields);
  const bool error = level == LogLevel::kError;
  std::FILE* stream = error ? stderr : stdout;
  std::lock_guard lock(error ? stderr_mutex : stdout_mutex);
  std::fwrite(line.data(), 1, line.size(), stream);
  // Flushing each entry makes it visible at once, even when the stream is a pipe that stdio would
  // otherwise buffer.
  std::fflush(stream);
}

}  // namespace

std::string FormatLogEntry(std::chrono::system_clock::time_point time, LogLevel level, std::string_view msg,
                           std::span<const LogField> fields) {
  std::string line;
  AppendLogEntry(line, time, level, msg, fields);
  return line;
}

void LogInfo(std::string_view msg, std::initializer_list<LogField> fields) {
  Write(LogLevel::kInfo, msg, fields);
}

void LogError(std::string_view msg, std::initializer_list<LogField> fields) {
  Write(LogLevel::kError, msg, fields);
}

}  // namespace platform::gemini
