/*
 * Checks DetectContentType against a table of leading bytes, each paired with the exact
 * content-type string it must return, including the charset on text types. The cases show that
 * HTML signatures match in any letter case after leading whitespace, and that other signatures
 * must start at the first byte. Text without certain control bytes falls back to text/plain.
 * Anything else falls back to application/octet-stream.
 */
#include "platform/http/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::http {
namespace {

using namespace std::literals;

TEST(SniffTest, DetectsTheTypeFromTheLeadingBytes) {
  struct Case {
    // Held as std::string so that literals with the s suffix keep their embedded zero bytes; a
    // plain literal converts through const char* and ends at its first zero byte.
    std::string data;
    // A string_view is enough here because every expected type is a string literal with static
    // storage.
    std::string_view type;
  } cases[] = {
      // The page templates begin with a line feed.
      {"\n<!DOCTYPE html>\n<html lang=\"sr\">", "text/html; charset=utf-8"},
      {" \t\r\n\f<html>", "text/html; charset=utf-8"},
      {"<HtMl><body>", "text/html; charset=utf-8"},
      {"<p class=x>", "text/html; charset=utf-8"},
      {"<!-- note -->", "text/html; charset=utf-8"},
      {"<b>bold</b>", "text/html; charset=utf-8"},
      // A tag must end in a blank or ">".
      {"<pre>x</pre>", "text/plain; charset=utf-8"},
      {"<html", "text/plain; charset=utf-8"},
      {"<htmlx>", "text/plain; charset=utf-8"},
      {"text <html>", "text/plain; charset=utf-8"},
      {"\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      // Only the markup signatures skip leading whitespace.
      {" %PDF-1.7", "text/plain; charset=utf-8"},
      {"\xFE\xFF\x00h", "text/plain; charset=utf-16be"},
      {"\xFF\xFEh\x00"s, "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBFhello", "text/plain; charset=utf-8"},
      {"GIF89a\x01\x00", "image/gif"},
      {"\x89PNG\r\n\x1A\n\x00\x00"s, "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"BM\x36\x00"s, "image/bmp"},
      {"\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
      {"RIFF\x24\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"RIFF\x24\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"RIFF\x24\0\0\0AVI LIST"s, "video/avi"},
      {"ID3\x03\x00"s, "audio/mpeg"},
      {"OggS\x00\x02"s, "application/ogg"},
      {"MThd\x00\x00\x00\x06\x00\x01"s, "audio/midi"},
      {"\0\0\0\030ftypmp42\0\0\0\0isommp41"s, "video/mp4"},
      {"\0\0\0\024ftypqt  \0\0\0\0qt  "s, "application/octet-stream"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"s, "video/webm"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska"s, "application/octet-stream"},
      {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"PK\x03\x04\x14\x00"s, "application/zip"},
      {"Rar!\x1A\x07\x00\xCF"s, "application/x-rar-compressed"},
      {"plain words\r\n\tand an escape \x1B", "text/plain; charset=utf-8"},
      {"\xC4\x8Dlanak", "text/plain; charset=utf-8"},
      {"abc\0def"s, "application/octet-stream"},
      {"abc\x7F", "text/plain; charset=utf-8"},
      {"abc\x0B", "application/octet-stream"},
      // Only the first 512 bytes count.
      {std::string(512, 'a') + '\x00', "text/plain; charset=utf-8"},
      {std::string(511, 'a') + '\x00', "application/octet-stream"},
  };
  // Some pairs share their opening bytes but expect different types, as in the two RIFF-style and
  // the two ftyp-style cases. So the detector has to look past the first few bytes to choose.
  for (const Case& c : cases) {
    // PrintToString shows control and zero bytes in the failure message, so the failing case can
    // be told apart from the others that look alike.
    EXPECT_EQ(DetectContentType(c.data), c.type) << testing::PrintToString(c.data);
  }
}

}  // namespace
}  // namespace platform::http
