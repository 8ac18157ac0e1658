/*
 * Picks out numbered "/"-separated parts of a request path.
 */
#include "kesgemini/path_parts.h"

namespace kesgemini {

std::string_view PathPart(std::string_view path, size_t index) {
  for (size_t i = 0; i < index; ++i) {
    size_t slash = path.find('/');
    if (slash == std::string_view::npos) return {};
    // Each step drops the text through the next "/". For index 2, "/y/2023/" becomes "2023/".
    path.remove_prefix(slash + 1);
  }
  return path.substr(0, path.find('/'));
}

}  // namespace kesgemini
