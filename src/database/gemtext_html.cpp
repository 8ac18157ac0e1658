// Gemtext to HTML: one pass over the body's lines, each classified by its first bytes alone and turned
// into at most one output line, then one bold substitution over the whole fragment.
#include "database/gemtext_html.h"

#include <unicode/utf8.h>

#include <charconv>
#include <cstring>
#include <utility>

namespace database {

namespace {

// The Unicode White_Space set.
bool IsWhiteSpace(UChar32 c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Reads the UTF-8 character at s[pos], moving `pos` past it, and tells whether it is white space. A
// byte outside a valid sequence is read as a character that is not.
bool ReadWhiteSpace(std::string_view s, size_t& pos) {
  UChar32 c;
  U8_NEXT(s.data(), pos, s.size(), c);  // c < 0 for bytes outside valid UTF-8
  return IsWhiteSpace(c);
}

// Bytes from "!" to DEL are whole characters that are not white space.
bool IsPrintableAscii(char b) { return static_cast<unsigned char>(b - '!') < 0x80 - '!'; }

// The next field of `s` at or after `pos`: a maximal run of characters that are not white space.
// Moves `pos` past the field; empty when no field is left.
std::string_view NextField(std::string_view s, size_t& pos) {
  size_t start = pos;
  for (;;) {
    if (pos == s.size()) return {};
    start = pos;
    if (!ReadWhiteSpace(s, pos)) break;
  }
  for (;;) {
    while (pos < s.size() && IsPrintableAscii(s[pos])) ++pos;
    if (pos == s.size()) return s.substr(start);
    const size_t end = pos;
    if (ReadWhiteSpace(s, pos)) return s.substr(start, end - start);
  }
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

// The first "***" in `s` at or after `from`, or npos.
size_t FindStars(std::string_view s, size_t from) {
  while (from + 3 <= s.size()) {
    const void* star = std::memchr(s.data() + from, '*', s.size() - from - 2);
    if (star == nullptr) break;
    const size_t at = static_cast<const char*>(star) - s.data();
    if (s[at + 1] != '*') {
      from = at + 2;
    } else if (s[at + 2] != '*') {
      from = at + 3;
    } else {
      return at;
    }
  }
  return std::string_view::npos;
}

// Text between two runs of three asterisks on one line becomes "<strong> text </strong>". The
// leftmost opening run wins, with the nearest closing run behind it (the shortest text); the search
// goes on behind each match; asterisks without a partner stay. This is the substitution of
// "\*\*\*(.*?)\*\*\*" with "." any byte but the line feed, written out because a regular-expression
// engine spent three times as long on it as the rest of the conversion did on everything else.
void Embolden(std::string& html) {
  const std::string_view in = html;
  std::string out;
  size_t copied = 0;  // in[0, copied) is in `out`
  size_t from = 0;
  for (;;) {
    const size_t open = FindStars(in, from);
    if (open == std::string_view::npos) break;
    const size_t close = FindStars(in, open + 3);
    if (close == std::string_view::npos) break;
    const std::string_view text = in.substr(open + 3, close - open - 3);
    if (const size_t lineFeed = text.find('\n'); lineFeed != std::string_view::npos) {
      // No opening run on this line has a partner: go on with the next line.
      from = open + 3 + lineFeed + 1;
      continue;
    }
    if (copied == 0) out.reserve(in.size() + in.size() / 4);
    out.append(in.substr(copied, open - copied)).append("<strong> ").append(text).append(" </strong>");
    copied = from = close + 3;
  }
  if (copied == 0) return;
  out.append(in.substr(copied));
  html = std::move(out);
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
