#include "platform/http/url.h"

#include <algorithm>

namespace platform::http {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StaysUnescaped(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '~': case '$': case '&': case '+': case ',': case '/':
    case ':': case ';': case '=': case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::expected<std::string, Error> DecodePath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out.push_back(raw[i]);
      continue;
    }
    int high = i + 1 < raw.size() ? HexValue(raw[i + 1]) : -1;
    int low = i + 2 < raw.size() ? HexValue(raw[i + 2]) : -1;
    if (high < 0 || low < 0) {
      return std::unexpected(Error{"invalid URL escape \"" + std::string(raw.substr(i, 3)) + "\""});
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::string PercentEscape(std::string_view text, bool (*keep)(unsigned char), const char* digits) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (keep(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    }
  }
  return out;
}

std::string EscapePath(std::string_view path) {
  return PercentEscape(path, StaysUnescaped, "0123456789ABCDEF");
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::string out;
  out.reserve(path.size());
  // `floor`: how much of `out` a ".." may never remove (the root, or leading ".." of a relative path).
  size_t floor = 0;
  if (rooted) {
    out.push_back('/');
    floor = 1;
  }
  size_t r = 0;
  while (r < path.size()) {
    const size_t end = std::min(path.find('/', r), path.size());
    const std::string_view segment = path.substr(r, end - r);
    r = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (out.size() > floor) {
        const size_t slash = out.rfind('/');
        out.resize(slash == std::string::npos || slash < floor ? floor : slash);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out.append("..");
        floor = out.size();
      }
      continue;
    }
    if (out.size() > (rooted ? 1 : 0)) out.push_back('/');
    out.append(segment);
  }
  if (out.empty()) return ".";
  return out;
}

std::string CleanRequestPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string rooted;
  if (path.front() != '/') {
    rooted.reserve(path.size() + 1);
    rooted.push_back('/');
    rooted.append(path);
    path = rooted;
  }
  std::string cleaned = CleanPath(path);
  if (path.back() == '/' && cleaned != "/") cleaned.push_back('/');
  return cleaned;
}

}  // namespace platform::http
