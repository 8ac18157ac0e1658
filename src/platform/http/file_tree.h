// A file built into the program: its slash-separated path inside the tree and its bytes.
// Immutable; safe to read from any thread.
#pragma once

#include <span>
#include <string_view>

namespace platform::http {

struct EmbeddedFile {
  std::string_view name;  // e.g. "static/pen.js"
  std::string_view data;
};

}  // namespace platform::http
