// Gemtext to HTML: one pass over the body's lines, each classified by its first bytes alone and turned
// into at most one output line, then one bold substitution over the whole fragment.
#include "database/gemtext_html.h"

#include <re2/re2.h>
#include <unicode/utf8.h>

#include <charconv>

namespace database {

namespace {

// The Unicode White_Space set.
bool IsWhiteSpace(UChar32 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The next field of `s` at or after `pos`: a maximal run of characters that are not white space, read
// as UTF-8, where a byte outside a valid sequence counts as such a character. Moves `pos` past the
// field; empty when no field is left.
std::string_view NextField(std::string_view s, size_t& pos) {
  size_t start = 0;
  bool inField = false;
  while (pos < s.size()) {
    const size_t at = pos;
    UChar32 c;
    U8_NEXT(s.data(), pos, s.size(), c);  // c < 0 for a byte outside valid UTF-8
    const bool space = IsWhiteSpace(c);
    if (!inField && !space) {
      start = at;
      inField = true;
    } else if (inField && space) {
      return s.substr(start, at - start);
    }
  }
  return inField ? s.substr(start) : std::string_view{};
}

// A link line from `rest`, the line after "=>": the first field is the target, the others joined by
// single blanks are the words. Without a field the line adds nothing.
void AppendLink(std::string& html, std::string_view rest) {
  size_t pos = 0;
  const std::string_view url = NextField(rest, pos);
  if (url.empty()) return;
  std::string_view word = NextField(rest, pos);
  html.append(word.empty() ? "\n \t&#8227; <a href=\"" : "\n\t&#8227; <a href=\"");
  html.append(url).append(".html\">");
  if (word.empty()) {
    html.append(url);
  } else {
    html.append(word);
    while (!(word = NextField(rest, pos)).empty()) html.append(" ").append(word);
  }
  html.append("</a>");
}

void AppendElement(std::string& html, std::string_view open, std::string_view text,
                   std::string_view close) {
  html.append("\n").append(open).append(text).append(close);
}

// Tests in this order; a marker counts only at the very start of the line.
void AppendLine(std::string& html, std::string_view line) {
  if (line.starts_with("###")) {
    AppendElement(html, "<h3>", line.substr(3), "</h3>");
  } else if (line.starts_with("##")) {
    AppendElement(html, "<h2>", line.substr(2), "</h2>");
  } else if (line.starts_with("#")) {
    AppendElement(html, "<h1>", line.substr(1), "</h1>");
  } else if (line.starts_with("* ")) {
    AppendElement(html, "<ul><li>", line.substr(2), "</li></ul>");
  } else if (line.starts_with(">")) {
    AppendElement(html, "<blockquote>", line.substr(1), "</blockquote>");
  } else if (line.starts_with("=>")) {
    AppendLink(html, line.substr(2));
  } else {
    AppendElement(html, "<p>", line, "</p>");
  }
}

void AppendEditorLink(std::string& html, int64_t id) {
  char number[24];
  const auto end = std::to_chars(number, number + sizeof number, id).ptr;
  html.append("\n<a class=\"hidden_link\" href=\"/editor/e/")
      .append(number, end)
      .append("\">&bull;</a>");
}

// Text between two runs of three asterisks on one line becomes strong: leftmost match first, the
// shortest text inside, no overlap. Latin-1 mode makes "." any byte but the line feed, as the
// fragment is bytes and need not be valid UTF-8.
void Embolden(std::string& html) {
  static const RE2 bold(R"(\*\*\*(.*?)\*\*\*)", RE2::Latin1);
  RE2::GlobalReplace(&html, bold, "<strong> \\1 </strong>");
}

}  // namespace

std::string GemtextToHTML(int64_t id, std::string_view title, std::string_view body) {
  std::string html;
  html.reserve(title.size() + body.size() + body.size() / 2 + 128);
  html.append("<h1>").append(title).append("</h1>");
  for (size_t start = 0;;) {
    const size_t end = body.find('\n', start);
    if (end == std::string_view::npos) {
      AppendLine(html, body.substr(start));
      break;
    }
    AppendLine(html, body.substr(start, end - start));
    start = end + 1;
  }
  AppendEditorLink(html, id);
  Embolden(html);
  return html;
}

}  // namespace database
