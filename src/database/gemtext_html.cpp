// Gemtext to HTML: one pass over the body's lines, each classified by its first bytes alone and
// turned into at most one output line, with the bold substitution applied line by line as the lines
// are written. That equals one substitution over the whole fragment: a match never crosses a line
// feed. Each line is written through a pointer into room made for the longest output it can give.
#include "database/gemtext_html.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "database/byte_masks.h"

namespace database {

namespace {

using byte_masks::Equal;
using byte_masks::IsPrintableAscii;
using byte_masks::PrintableAscii;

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

// The first byte of `s` at or after `pos` that is not printable ASCII, or s.size(). Looks at 16
// bytes at a time; near the end of a text of at least 16 bytes at its last 16, shifting away the
// bits of bytes already seen; a shorter text byte by byte.
size_t SkipPrintableAscii(std::string_view s, size_t pos) {
  if (s.size() < 16) {
    while (pos < s.size() && IsPrintableAscii(s[pos])) ++pos;
    return pos;
  }
  for (;; pos += 16) {
    const size_t at = std::min(pos, s.size() - 16);
    const int printable = std::countr_one(PrintableAscii(s.data() + at) >> (pos - at));
    if (at != pos || printable < 16) return pos + printable;
  }
}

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
    pos = SkipPrintableAscii(s, pos);
    if (pos == s.size()) return s.substr(start);
    const size_t end = pos;
    if (ReadWhiteSpace(s, pos)) return s.substr(start, end - start);
  }
}

// Bit i is set where p[i] == c, for the 64 bytes from p.
uint64_t Equal64(const char* p, char c) {
  uint64_t bits = 0;
  for (int i = 0; i < 64; i += 16) bits |= uint64_t{Equal(p + i, c)} << i;
  return bits;
}

// Walks the line feeds of a text 64 bytes at a time, noting the runs of three asterisks on the way,
// which no line feed interrupts: one call to find a line's end costs a few instructions where a
// search call per line cost many, and lines without a run skip the bold substitution.
class LineFeeds {
 public:
  explicit LineFeeds(std::string_view text) : text_(text) { Load(); }

  // The index of the next line feed, or the text's size after the last one; `stars` tells whether
  // "***" lies between it and the previous line feed.
  size_t Next(bool& stars) {
    stars = false;
    while (lineFeeds_ == 0) {
      stars |= runEnds_ != 0;
      block_ += 64;
      if (block_ >= text_.size()) return text_.size();
      Load();
    }
    const int lineFeed = std::countr_zero(lineFeeds_);
    const uint64_t passed = lineFeeds_ ^ (lineFeeds_ - 1);  // bits 0 to `lineFeed`
    stars |= (runEnds_ & passed) != 0;
    runEnds_ &= ~passed;
    lineFeeds_ &= ~passed;
    return block_ + lineFeed;
  }

 private:
  // Takes the bits of the 64 bytes from `block_`, reading a short last block from zeroed room.
  void Load() {
    if (text_.size() - block_ >= 64) return Take(text_.data() + block_);
    char last[64] = {};
    text_.substr(block_).copy(last, sizeof last);
    Take(last);
  }

  void Take(const char* p) {
    lineFeeds_ = Equal64(p, '\n');
    const uint64_t stars = Equal64(p, '*');
    runEnds_ = stars & (stars << 1 | lastStars_ >> 63) & (stars << 2 | lastStars_ >> 62);
    lastStars_ = stars;
  }

  std::string_view text_;
  size_t block_ = 0;        // where the 64 bytes of the bits begin
  uint64_t lineFeeds_ = 0;  // bits of the bytes not yet passed
  uint64_t runEnds_ = 0;    // bits of the last asterisk of each "***" not yet passed
  uint64_t lastStars_ = 0;  // the asterisks of the block before
};

// Markup of at most 16 bytes, kept in 16 so that one copy of fixed size writes it.
struct Markup {
  char bytes[16];
  size_t size;
};

constexpr Markup Pad(std::string_view s) {
  Markup m{};
  s.copy(m.bytes, sizeof m.bytes);
  m.size = s.size();
  return m;
}

// Copies n bytes with a few fixed-size copies that may overlap: the pieces are short, and a call to
// memcpy cost more than the copying.
inline void Copy(char* to, const char* from, size_t n) {
  if (n >= 16) {
    for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Copies into room the caller has made: no capacity check per copy. Markup needs 16 bytes of room.
class Writer {
 public:
  explicit Writer(char* at) : at_(at) {}
  Writer& operator<<(std::string_view s) {
    Copy(at_, s.data(), s.size());
    at_ += s.size();
    return *this;
  }
  Writer& operator<<(const Markup& m) {
    std::memcpy(at_, m.bytes, sizeof m.bytes);
    at_ += m.size;
    return *this;
  }
  char* at() const { return at_; }

 private:
  char* at_;
};

// Appends what `write` puts into a Writer, at most `bound` bytes.
template <class Write>
void Append(std::string& s, size_t bound, Write write) {
  const size_t size = s.size();
  s.resize_and_overwrite(size + bound, [&](char* data, size_t) {
    Writer out(data + size);
    write(out);
    return out.at() - data;
  });
}

// Calls `found` with the index of each "***" in `s`, in order: a longer run of asterisks gives one
// for each asterisk with two behind it. Looks at 16 bytes at a time like SkipPrintableAscii, but
// steps by 14, so that a run cut by the end of one step lies whole in the next.
template <class Found>
void ForEachTripleStar(std::string_view s, Found found) {
  if (s.size() < 16) {
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
      if (s.substr(i, 3) == "***") found(i);
    }
    return;
  }
  for (size_t from = 0;; from += 14) {
    const size_t at = std::min(from, s.size() - 16);
    uint32_t stars = Equal(s.data() + at, '*') >> (from - at);
    for (stars &= stars >> 1 & stars >> 2; stars != 0; stars &= stars - 1) {
      found(from + std::countr_zero(stars));
    }
    if (at + 16 == s.size()) return;
  }
}

// The most that WriteEmboldened writes for `size` bytes: each match turns at least 6 bytes into 13
// more.
size_t EmboldenedBound(size_t size) { return size + size / 6 * 13; }

// Writes `line` (no line feed in it) with text between two runs of three asterisks turned into
// "<strong> text </strong>". The leftmost opening run wins, with the nearest closing run behind it
// (the shortest text); the search goes on behind each match; asterisks without a partner stay. This
// is the substitution of "\*\*\*(.*?)\*\*\*" with "." any byte but the line feed, written out
// because a regular-expression engine spent three times as long on it as the rest of the conversion
// did on everything else. Markup around `line` without asterisks or line feeds cannot change a
// match.
void WriteEmboldened(Writer& out, std::string_view line) {
  size_t copied = 0;  // line[0, copied) is written
  size_t open = std::string_view::npos;
  ForEachTripleStar(line, [&](size_t run) {
    if (run < copied) return;  // inside the last match
    if (open == std::string_view::npos) {
      open = run;
    } else if (run >= open + 3) {
      out << line.substr(copied, open - copied) << "<strong> "
          << line.substr(open + 3, run - open - 3) << " </strong>";
      copied = run + 3;
      open = std::string_view::npos;
    }
  });
  out << line.substr(copied);
}

// What a line other than a link line becomes: the marker bytes it loses and the markup around the
// rest.
struct Element {
  size_t marker;
  Markup open;
  Markup close;
};

constexpr Element kH3{3, Pad("\n<h3>"), Pad("</h3>")};
constexpr Element kH2{2, Pad("\n<h2>"), Pad("</h2>")};
constexpr Element kH1{1, Pad("\n<h1>"), Pad("</h1>")};
constexpr Element kListItem{2, Pad("\n<ul><li>"), Pad("</li></ul>")};
constexpr Element kQuote{1, Pad("\n<blockquote>"), Pad("</blockquote>")};
constexpr Element kParagraph{0, Pad("\n<p>"), Pad("</p>")};

// Appends the element around `text`; `stars` tells whether `text` may hold "***".
void AppendElement(std::string& html, const Element& element, std::string_view text, bool stars) {
  Append(html, EmboldenedBound(text.size()) + 2 * sizeof(Markup::bytes), [&](Writer& out) {
    out << element.open;
    if (stars) {
      WriteEmboldened(out, text);
    } else {
      out << text;
    }
    out << element.close;
  });
}

// A link line from `rest`, the line after "=>": the first field is the target, the others joined by
// single blanks are the words. Without a field the line adds nothing. A target may appear twice.
void WriteLink(Writer& out, std::string_view rest) {
  size_t pos = 0;
  const std::string_view url = NextField(rest, pos);
  if (url.empty()) return;
  std::string_view word = NextField(rest, pos);
  out << (word.empty() ? "\n \t&#8227; <a href=\"" : "\n\t&#8227; <a href=\"") << url << ".html\">";
  if (word.empty()) {
    out << url;
  } else {
    out << word;
    while (!(word = NextField(rest, pos)).empty()) out << " " << word;
  }
  out << "</a>";
}

// The link's markup may take part in a match, so a link with asterisks is written whole to
// `scratch` first and then substituted.
void AppendLink(std::string& html, std::string& scratch, std::string_view rest, bool stars) {
  const size_t bound = 2 * rest.size() + 32;
  const auto write = [rest](Writer& out) { WriteLink(out, rest); };
  if (!stars) return Append(html, bound, write);
  scratch.clear();
  Append(scratch, bound, write);
  Append(html, EmboldenedBound(scratch.size()),
         [&scratch](Writer& out) { WriteEmboldened(out, scratch); });
}

// Tests in this order; a marker counts only at the very start of the line.
void AppendLine(std::string& html, std::string& scratch, std::string_view line, bool stars) {
  const Element* element = &kParagraph;
  if (line.starts_with("###")) {
    element = &kH3;
  } else if (line.starts_with("##")) {
    element = &kH2;
  } else if (line.starts_with("#")) {
    element = &kH1;
  } else if (line.starts_with("* ")) {
    element = &kListItem;
  } else if (line.starts_with(">")) {
    element = &kQuote;
  } else if (line.starts_with("=>")) {
    return AppendLink(html, scratch, line.substr(2), stars);
  }
  AppendElement(html, *element, line.substr(element->marker), stars);
}

}  // namespace

std::string GemtextToHTML(int64_t id, std::string_view title, std::string_view body) {
  std::string html;
  // Markup makes a body of short lines half as long again; room for twice the body spares most
  // growth.
  html.reserve(title.size() + 2 * body.size() + 128);
  Append(html, EmboldenedBound(title.size()) + 9, [title](Writer& out) {
    out << "<h1>";
    // The title may hold line feeds; the substitution treats each of its lines apart.
    size_t start = 0;
    for (size_t lineFeed; (lineFeed = title.find('\n', start)) != std::string_view::npos;) {
      WriteEmboldened(out, title.substr(start, lineFeed - start));
      out << "\n";
      start = lineFeed + 1;
    }
    WriteEmboldened(out, title.substr(start));
    out << "</h1>";
  });

  std::string scratch;
  LineFeeds lineFeeds(body);
  for (size_t start = 0;;) {
    bool stars;
    const size_t end = lineFeeds.Next(stars);
    AppendLine(html, scratch, body.substr(start, end - start), stars);
    if (end == body.size()) break;
    start = end + 1;
  }

  // Static, so that the lambda below may use them without capturing them.
  static constexpr std::string_view kLinkOpen = "\n<a class=\"hidden_link\" href=\"/editor/e/";
  static constexpr std::string_view kLinkClose = "\">&bull;</a>";
  char number[24];
  const std::string_view digits(number, std::to_chars(number, number + sizeof number, id).ptr);
  Append(html, kLinkOpen.size() + digits.size() + kLinkClose.size(),
         [digits](Writer& out) { out << kLinkOpen << digits << kLinkClose; });
  return html;
}

}  // namespace database
