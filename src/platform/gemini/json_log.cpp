#include "platform/gemini/json_log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/utf8.h"

namespace platform::gemini {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The text with each byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Rune rune = NextRune(text, i);
    out.append(rune.code < 0 ? kReplacement : rune.bytes);
  }
  return out;
}

std::string Rfc3339(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, n);
}

// Writes the HTML-sensitive characters and the replacement character as escapes. The JSON text holds
// them only inside strings, so replacing them anywhere is safe.
std::string EscapeForLog(std::string_view json) {
  std::string out;
  out.reserve(json.size() + 16);
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (json.substr(i, kReplacement.size()) == kReplacement) {
      out += "\\ufffd";
      i += kReplacement.size() - 1;
    } else {
      out += c;
    }
  }
  return out;
}

void Write(LogLevel level, std::string_view msg, std::span<const LogField> fields) {
  static std::mutex stdout_mutex;
  static std::mutex stderr_mutex;
  std::string line = FormatLogEntry(std::chrono::system_clock::now(), level, msg, fields);
  bool error = level == LogLevel::kError;
  std::FILE* stream = error ? stderr : stdout;
  std::lock_guard lock(error ? stderr_mutex : stdout_mutex);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::string FormatLogEntry(std::chrono::system_clock::time_point time, LogLevel level, std::string_view msg,
                           std::span<const LogField> fields) {
  nlohmann::json entry = nlohmann::json::object();
  entry["time"] = Rfc3339(time);
  entry["level"] = level == LogLevel::kError ? "ERROR" : "INFO";
  entry["msg"] = ValidUtf8(msg);
  for (const LogField& field : fields) {
    std::string key(field.key);
    if (const auto* text = std::get_if<std::string_view>(&field.value)) {
      entry[key] = ValidUtf8(*text);
    } else {
      entry[key] = std::get<int64_t>(field.value);
    }
  }
  std::string line = EscapeForLog(entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  line += '\n';
  return line;
}

void LogInfo(std::string_view msg, std::initializer_list<LogField> fields) {
  Write(LogLevel::kInfo, msg, fields);
}

void LogError(std::string_view msg, std::initializer_list<LogField> fields) {
  Write(LogLevel::kError, msg, fields);
}

}  // namespace platform::gemini
