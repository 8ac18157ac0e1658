// The Gemini path router. Routes are tried in the order they were added; the first whose pattern
// matches the request path gets the request, else "51 not found" is answered.
//
// Matching: the path and each pattern lose one trailing "/", then one leading "/", and are split at
// every "/" (an empty rest gives one empty segment). Segments are compared from the end: the pattern's
// last against the path's last, and so on; a path segment missing in front counts as empty, and path
// segments in front of the pattern's first are never compared. "*" and "{name}" match any segment;
// every other pattern segment is a literal, equal without regard to case (Unicode simple case
// folding). A router is built before serving and only read afterwards, so it is safe to share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/gemini/request.h"
#include "platform/gemini/response_writer.h"

namespace platform::gemini {

class Router {
 public:
  void AddRoute(std::string_view pattern, Handler handler);

  // The handler of the first route that matches `path`, or null when none does.
  const Handler* Match(std::string_view path) const;

  void operator()(ResponseWriter& w, const Request& r) const;

 private:
  struct Segment {
    std::string literal;  // empty for a wildcard or a variable
    bool any = false;     // "*" or "{name}"
  };
  struct Route {
    std::vector<Segment> segments;
    Handler handler;
  };
  static bool Matches(const Route& route, std::string_view path);

  std::vector<Route> routes_;
};

// Whether `a` and `b` are equal under Unicode simple case folding, taking each byte that is not part
// of valid UTF-8 as U+FFFD.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace platform::gemini
