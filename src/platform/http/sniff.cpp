#include "platform/http/sniff.h"

#include <algorithm>
#include <cstdint>

#include "platform/ascii.h"

namespace platform::http {
namespace {

using namespace std::literals;

constexpr std::string_view kHtml = "text/html; charset=utf-8";

bool IsWhitespace(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Binary data bytes: control bytes other than TAB, LF, FF, CR and ESC.
bool IsBinary(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

// An HTML signature: the tag, matched without regard to case, then a blank or ">".
constexpr std::string_view kHtmlTags[] = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD",  "<SCRIPT", "<IFRAME", "<H1",   "<DIV", "<FONT",
    "<TABLE",         "<A",    "<STYLE", "<TITLE",  "<B",      "<BODY", "<BR",  "<P",
    "<!--",
};

bool MatchesHtmlTag(std::string_view data, std::string_view tag) {
  if (data.size() <= tag.size()) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    if (AsciiUpper(data[i]) != tag[i]) return false;
  }
  const char after = data[tag.size()];
  return after == ' ' || after == '>';
}

// A byte pattern: data matches when (data[i] & mask[i]) == pattern[i] for every i; an empty mask
// is all 0xFF.
struct Signature {
  std::string_view pattern;
  std::string_view mask;
  std::string_view type;
};

// Four bytes, any four bytes, four bytes: the mask of the RIFF and IFF containers.
constexpr std::string_view kContainerMask = "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv;

constexpr Signature kSignatures[] = {
    {"%PDF-", "", "application/pdf"},
    {"%!PS-Adobe-", "", "application/postscript"},
    {"\xFE\xFF", "", "text/plain; charset=utf-16be"},
    {"\xFF\xFE", "", "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF", "", "text/plain; charset=utf-8"},
    {"\0\0\1\0"sv, "", "image/x-icon"},
    {"\0\0\2\0"sv, "", "image/x-icon"},
    {"BM", "", "image/bmp"},
    {"GIF87a", "", "image/gif"},
    {"GIF89a", "", "image/gif"},
    {"RIFF\0\0\0\0WEBPVP"sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    {"\x89PNG\r\n\x1A\n", "", "image/png"},
    {"\xFF\xD8\xFF", "", "image/jpeg"},
    {"FORM\0\0\0\0AIFF"sv, kContainerMask, "audio/aiff"},
    {"ID3", "", "audio/mpeg"},
    {"OggS\0"sv, "", "application/ogg"},
    {"MThd\0\0\0\x06"sv, "", "audio/midi"},
    {"RIFF\0\0\0\0AVI "sv, kContainerMask, "video/avi"},
    {"RIFF\0\0\0\0WAVE"sv, kContainerMask, "audio/wave"},
    {"\x1F\x8B\x08", "", "application/x-gzip"},
    {"PK\x03\x04", "", "application/zip"},
    {"Rar!\x1A\x07\0"sv, "", "application/x-rar-compressed"},
    {"Rar!\x1A\x07\1\0"sv, "", "application/x-rar-compressed"},
};

bool Matches(std::string_view data, const Signature& s) {
  if (data.size() < s.pattern.size()) return false;
  for (size_t i = 0; i < s.pattern.size(); ++i) {
    const unsigned char mask = s.mask.empty() ? 0xFF : static_cast<unsigned char>(s.mask[i]);
    if ((static_cast<unsigned char>(data[i]) & mask) != static_cast<unsigned char>(s.pattern[i])) {
      return false;
    }
  }
  return true;
}

uint32_t BigEndian32(std::string_view data) {
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(data[i]);
  return n;
}

// An "ftyp" box at the start whose major brand or one of whose compatible brands begins with "mp4".
bool IsMp4(std::string_view data) {
  if (data.size() < 12) return false;
  const uint32_t box_size = BigEndian32(data);
  if (data.size() < box_size || box_size % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  if (data.substr(8, 3) == "mp4") return true;
  for (size_t at = 16; at + 3 <= box_size; at += 4) {
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

// An EBML header whose DocType element (0x42 0x82, then its size as a variable-length integer)
// holds "webm".
bool IsWebm(std::string_view data) {
  if (data.size() < 4 || data.substr(0, 4) != "\x1A\x45\xDF\xA3") return false;
  for (size_t at = 4; at + 1 < data.size() && at < 38; ++at) {
    if (data[at] != '\x42' || data[at + 1] != '\x82') continue;
    at += 2;
    if (at >= data.size()) return false;
    size_t size_length = 1;
    for (unsigned mask = 0x80; size_length < 8 && at + size_length < data.size(); mask >>= 1) {
      if (static_cast<unsigned char>(data[at]) & mask) break;
      ++size_length;
    }
    at += size_length;
    return at + 4 <= data.size() && data.substr(at, 4) == "webm";
  }
  return false;
}

}  // namespace

std::string_view DetectContentType(std::string_view data) {
  data = data.substr(0, kSniffLength);

  std::string_view text = data;
  while (!text.empty() && IsWhitespace(text.front())) text.remove_prefix(1);
  for (std::string_view tag : kHtmlTags) {
    if (MatchesHtmlTag(text, tag)) return kHtml;
  }
  if (text.starts_with("<?xml")) return "text/xml; charset=utf-8";

  for (const Signature& s : kSignatures) {
    if (Matches(data, s)) return s.type;
  }
  if (IsMp4(data)) return "video/mp4";
  if (IsWebm(data)) return "video/webm";

  if (std::ranges::any_of(data, [](char c) { return IsBinary(static_cast<unsigned char>(c)); })) {
    return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace platform::http
