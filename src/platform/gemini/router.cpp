/*
 * Dispatches requests by path. AddRoute splits each pattern into segments once, and Match tries
 * the routes in the order they were added through Matches, which compares segments from the end
 * with EqualFold. operator() runs the first handler found, or answers 51 when none matches.
 * EqualFold walks both strings together, comparing ASCII bytes directly and other code points
 * after ICU case folding.
 */
#include "platform/gemini/router.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace platform::gemini {

namespace {

// The path without one trailing and then one leading "/".
std::string_view Trim(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  if (path.starts_with('/')) path.remove_prefix(1);
  return path;
}

UChar32 NextFolded(std::string_view text, int32_t& i) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t start = i;
  UChar32 c;
  U8_NEXT(s, i, static_cast<int32_t>(text.size()), c);
  if (c < 0) {
    // An invalid sequence counts as one byte, so the walk always advances and each bad byte
    // compares as U+FFFD.
    i = start + 1;
    return 0xFFFD;
  }
  return static_cast<UChar32>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
}

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  int32_t i = 0;
  int32_t j = 0;
  while (i < static_cast<int32_t>(a.size()) && j < static_cast<int32_t>(b.size())) {
    unsigned char x = a[i];
    unsigned char y = b[j];
    if (x < 0x80 && y < 0x80) {
      // ASCII: simple case folding lower-cases letters and keeps the rest.
      unsigned char lower = x | 0x20;
      // Bytes that differ only in 0x20 are equal only when they are letters: '@' and '`' both give
      // 0x60, but they are not letters, so the result is false.
      if (x != y && (lower != (y | 0x20) || lower < 'a' || lower > 'z')) return false;
      ++i;
      ++j;
      continue;
    }
    if (NextFolded(a, i) != NextFolded(b, j)) return false;
  }
  // Both cursors must reach their ends: "ab" against "abc" leaves the loop with j at 2 of 3 and
  // gives false.
  return i == static_cast<int32_t>(a.size()) && j == static_cast<int32_t>(b.size());
}

void Router::AddRoute(std::string_view pattern, Handler handler) {
  Route route{.handler = std::move(handler)};
  std::string_view rest = Trim(pattern);
  for (;;) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    bool any = part == "*" || (part.size() >= 2 && part.front() == '{' && part.back() == '}');
    route.segments.push_back(Segment{.literal = any ? std::string() : std::string(part), .any = any});
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  routes_.push_back(std::move(route));
}

bool Router::Matches(const Route& route, std::string_view path) {
  // Walk the path's segments from its end; once the path runs out, the missing ones are empty.
  std::string_view rest = Trim(path);
  bool exhausted = false;
  for (auto segment = route.segments.rbegin(); segment != route.segments.rend(); ++segment) {
    std::string_view part;
    if (!exhausted) {
      size_t slash = rest.rfind('/');
      if (slash == std::string_view::npos) {
        part = rest;
        exhausted = true;
      } else {
        part = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
      }
    }
    // Example: pattern "/users/{id}" against "/users/" trims the path to "users", which the
    // wildcard takes; the literal "users" then meets an empty part and fails.
    if (!segment->any && !EqualFold(part, segment->literal)) return false;
  }
  return true;
}

const Handler* Router::Match(std::string_view path) const {
  for (const Route& route : routes_) {
    if (Matches(route, path)) return &route.handler;
  }
  return nullptr;
}

void Router::operator()(ResponseWriter& w, const Request& r) const {
  if (const Handler* handler = Match(r.url.path)) {
    (*handler)(w, r);
  } else {
    w.SetHeader("51", "not found");
  }
}

}  // namespace platform::gemini
