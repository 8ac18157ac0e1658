// A route pattern of the router: literal text and "{name}" variables. Whole-path patterns match the
// entire path; prefix patterns (literal text only) match every path that begins with them. Immutable
// once made; safe to match from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

// The variables of one match, in pattern order: name and the matched piece of the path.
using RouteCaptures = std::vector<std::pair<std::string_view, std::string_view>>;

class RoutePattern {
 public:
  // Throws std::invalid_argument for a brace without its partner, a variable without a name, or
  // a variable in a prefix pattern.
  RoutePattern(std::string_view pattern, bool prefix);

  // Whether `path` matches; on a match `captures` holds the variables (views into `path` and into
  // this pattern), otherwise its content is unspecified.
  bool Match(std::string_view path, RouteCaptures& captures) const;

 private:
  struct Segment {
    bool variable;
    std::string text;  // the literal text, or the variable's name
  };

  bool MatchFrom(size_t segment, std::string_view rest, RouteCaptures& captures) const;

  std::vector<Segment> segments_;
  bool prefix_;
};

}  // namespace platform::http
