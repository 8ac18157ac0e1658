/*
 * Percent-decodes through Boost.URL, escapes a path byte by byte against a keep predicate, and
 * cleans paths lexically; CleanRequestPath roots the path, hands it to CleanPath and then puts
 * back the trailing slash that CleanPath drops.
 */
#include "platform/http/url.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

#include <algorithm>

namespace platform::http {
namespace {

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

std::optional<std::string> PercentDecode(std::string_view text, bool plus_as_space) {
  // Boost.URL checks the escapes alone and lets every other byte through.
  const auto escaped = boost::urls::make_pct_string_view(text);
  if (!escaped) return std::nullopt;
  return escaped->decode(boost::urls::encoding_opts(plus_as_space));
}

std::string PercentEscape(std::string_view text, bool (*keep)(unsigned char), const char* digits) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (keep(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // The high nibble picks the first digit and the low nibble the second: a blank (0x20) gives
      // digits[2] then digits[0], "%20".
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
    // Past the last segment `end` is path.size(), so r becomes size + 1 and the loop ends.
    r = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (out.size() > floor) {
        const size_t slash = out.rfind('/');
        // Cuts back to the last "/" but never below floor: "/a" with floor 1 finds the slash at 0
        // < 1 and keeps "/", while "a/b" goes to "a" and "a" to "".
        out.resize(slash == std::string::npos || slash < floor ? floor : slash);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out.append("..");
        // Raising floor keeps a later ".." from removing this one, so "../.." gives "../.." and
        // not ".".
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
  // CleanPath drops a trailing "/", so "/a/b/" would become "/a/b"; it is put back unless the
  // result is just "/", so "//" gives "/" and not "//".
  if (path.back() == '/' && cleaned != "/") cleaned.push_back('/');
  return cleaned;
}

}  // namespace platform::http
