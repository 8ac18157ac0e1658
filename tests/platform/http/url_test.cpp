/*
 * Pins down the URL helpers with tables of input and expected output. Percent decoding refuses the
 * whole text on any incomplete or non-hex escape, and turns plus into space only when asked. Path
 * escaping keeps the path characters and writes every other byte as an upper-case hex escape. The
 * two path cleaners differ in the following ways: the lexical one gives "." for an empty relative
 * result. The request one always roots its result and keeps a trailing slash.
 */
#include "platform/http/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform::http {
namespace {

TEST(UrlTest, PercentDecodeResolvesEveryEscapeAndRefusesAnIncompleteOne) {
  struct Case {
    std::string text;
    bool plus_as_space;
    // nullopt means the whole decode is refused, with no partial result. For example, "/ok%41%"
    // fails even though its first escape is complete and valid.
    std::optional<std::string> decoded;
  } cases[] = {
      {"", false, ""},
      {"/static/pen.js", false, "/static/pen.js"},
      {"/static%2Fpen.js", false, "/static/pen.js"},
      {"/a%2fb", false, "/a/b"},
      {"/%C4%8Dlanak", false, "/\xC4\x8Dlanak"},
      {"/a+b", false, "/a+b"},
      {"a+b%2B", true, "a b+"},
      {"/%00", false, std::string("/\0", 2)},
      {"/%25", false, "/%"},
      {"%41%42", false, "AB"},
      {"sp ace\"<{\xC4\x8D", true, "sp ace\"<{\xC4\x8D"},
      {"/%", false, std::nullopt},
      {"%", true, std::nullopt},
      {"/%4", false, std::nullopt},
      {"/%zz/a", false, std::nullopt},
      {"/a%4g", false, std::nullopt},
      {"/ok%41%", false, std::nullopt},
      {"x%4", true, std::nullopt},
  };
  for (const Case& c : cases) {
    // The input is streamed on failure because an optional mismatch alone would not show which
    // case failed.
    EXPECT_EQ(PercentDecode(c.text, c.plus_as_space), c.decoded) << c.text;
  }
}

// Each byte of a multi-byte UTF-8 sequence is escaped on its own, and hex digits are upper case.
// For example, 0x7f becomes %7F, and the two bytes of č become %C4%8D.
TEST(UrlTest, EscapePathKeepsThePathCharactersAndEscapesTheRest) {
  struct Case {
    std::string path;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {"/p/5/any-words_x.y~z", "/p/5/any-words_x.y~z"},
      {"/$&+,/:;=@", "/$&+,/:;=@"},
      {"/a b", "/a%20b"},
      {"/a?b#c%d", "/a%3Fb%23c%25d"},
      {"/\"<>'", "/%22%3C%3E%27"},
      {"/\xC4\x8D", "/%C4%8D"},
      {std::string("/\0\x7f", 3), "/%00%7F"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapePath(c.path), c.escaped) << c.path;
}

// Works on the text alone: only exact "." and ".." segments are resolved, so "..." and "..b" stay.
// A ".." above the root is dropped in a rooted path but kept in a relative one. For example,
// "../a/../../b" gives "../../b".
TEST(UrlTest, CleanPathIsLexical) {
  struct Case {
    const char* path;
    const char* cleaned;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"/a/", "/a"},
      {"//a//b//", "/a/b"},
      {"/./a/./b/.", "/a/b"},
      {"/a/../b", "/b"},
      {"/a/b/..", "/a"},
      {"/..", "/"},
      {"/../../a", "/a"},
      {"/a/..", "/"},
      {"/a/.../b", "/a/.../b"},
      {"/a/..b/.c", "/a/..b/.c"},
      {"a/b", "a/b"},
      {"a/../..", ".."},
      {"../a/../../b", "../../b"},
      {"a/..", "."},
      {"./", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.path), c.cleaned) << c.path;
}

// Unlike CleanPath, the empty path becomes "/" and a trailing slash in the input survives. For
// example, "/a/./" gives "/a/" while "/a/.." gives "/". The root is never doubled, so "/..//"
// gives "/".
TEST(UrlTest, CleanRequestPathIsRootedAndKeepsTheTrailingSlash) {
  struct Case {
    const char* path;
    const char* cleaned;
  } cases[] = {
      {"", "/"},
      {"/", "/"},
      {"a/", "/a/"},
      {"pen.js", "/pen.js"},
      {"/a/./", "/a/"},
      {"//a/", "/a/"},
      {"/a/../", "/"},
      {"/a/..", "/"},
      {"/static//pen.js", "/static/pen.js"},
      {"/p/5/x/", "/p/5/x/"},
      {"/a//", "/a/"},
      {"/..//", "/"},
      {"/y/2023/./m/1/", "/y/2023/m/1/"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanRequestPath(c.path), c.cleaned) << c.path;
}

}  // namespace
}  // namespace platform::http
