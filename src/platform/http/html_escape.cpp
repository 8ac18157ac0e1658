/*
 * Builds the escaped copy one character at a time; reserving the input's size avoids regrowth for
 * text with nothing to escape.
 */
#include "platform/http/html_escape.h"

namespace platform::http {

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&#34;"); break;
      case '\'': out.append("&#39;"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace platform::http
