/*
 * Compiles a route pattern into literal and variable segments, checking braces while scanning, and
 * matches paths by recursive backtracking over those segments. Match clears the captures and
 * starts at segment zero; each variable tries its longest slash-free run first and shrinks it
 * until the rest matches.
 */
#include "platform/http/route_pattern.h"

#include <stdexcept>

namespace platform::http {

RoutePattern::RoutePattern(std::string_view pattern, bool prefix) : prefix_(prefix) {
  const std::string whole(pattern);
  while (!pattern.empty()) {
    const size_t open = pattern.find('{');
    // A "}" before the next "{", or anywhere once no "{" is left, has no opener.
    const size_t stray_close = pattern.substr(0, open).find('}');
    if (stray_close != std::string_view::npos) {
      throw std::invalid_argument("route pattern " + whole + ": \"}\" without \"{\"");
    }
    if (open != 0) {
      segments_.push_back({false, std::string(pattern.substr(0, open))});
      // No brace remains, so this literal tail was the last segment.
      if (open == std::string_view::npos) break;
      pattern.remove_prefix(open);
    }
    const size_t close = pattern.find('}');
    if (close == std::string_view::npos) {
      throw std::invalid_argument("route pattern " + whole + ": \"{\" without \"}\"");
    }
    const std::string_view name = pattern.substr(1, close - 1);
    // A "{" inside the name means a brace left unclosed before another, as in "{a{b}".
    if (name.empty() || name.find('{') != std::string_view::npos) {
      throw std::invalid_argument("route pattern " + whole + ": variable without a name");
    }
    if (prefix) throw std::invalid_argument("route pattern " + whole + ": variable in a prefix");
    segments_.push_back({true, std::string(name)});
    pattern.remove_prefix(close + 1);
  }
}

bool RoutePattern::Match(std::string_view path, RouteCaptures& captures) const {
  captures.clear();
  return MatchFrom(0, path, captures);
}

// Literal text must come next in `rest`; a variable takes the longest run of characters other than
// "/" (at least one) with which the remaining segments still match.
bool RoutePattern::MatchFrom(size_t segment, std::string_view rest,
                             RouteCaptures& captures) const {
  if (segment == segments_.size()) return prefix_ || rest.empty();
  const Segment& s = segments_[segment];
  if (!s.variable) {
    return rest.starts_with(s.text) && MatchFrom(segment + 1, rest.substr(s.text.size()), captures);
  }
  // Example: "/{id}.json" against "/7.json": the variable first takes "7.json" and the literal
  // fails, then shorter runs are tried until "7" leaves ".json", which matches.
  const size_t longest = std::min(rest.find('/'), rest.size());
  for (size_t length = longest; length > 0; --length) {
    captures.emplace_back(s.text, rest.substr(0, length));
    if (MatchFrom(segment + 1, rest.substr(length), captures)) return true;
    captures.pop_back();
  }
  return false;
}

}  // namespace platform::http
