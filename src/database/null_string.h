// A text that may be NULL, as a nullable column holds it. A plain value; no shared state.
#pragma once

#include <string>

namespace database {

// Unset stands for NULL and carries the empty text; a set empty text is not NULL.
struct NullString {
  std::string String;
  bool Valid = false;
};

}  // namespace database
