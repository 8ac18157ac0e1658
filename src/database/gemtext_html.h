// Converts a post's Gemtext body to the HTML fragment of its web page: a title heading, one element per
// body line (headings, list items, quotes, links, text), the editor link, then ***bold*** runs turned
// into strong elements. Nothing is escaped. A pure function: safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace database {

// The fragment for post `id` with `title` and Gemtext `body` (bytes, not necessarily valid UTF-8).
std::string GemtextToHTML(int64_t id, std::string_view title, std::string_view body);

}  // namespace database
