#include "platform/http/url.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

TEST(UrlTest, DecodePathResolvesEveryEscape) {
  struct Case {
    std::string raw;
    std::string path;
  } cases[] = {
      {"", ""},
      {"/static/pen.js", "/static/pen.js"},
      {"/static%2Fpen.js", "/static/pen.js"},
      {"/a%2fb", "/a/b"},
      {"/%C4%8Dlanak", "/\xC4\x8Dlanak"},
      {"/a+b", "/a+b"},
      {"/%00", std::string("/\0", 2)},
      {"/%25", "/%"},
      {"%41%42", "AB"},
  };
  for (const Case& c : cases) {
    auto got = DecodePath(c.raw);
    ASSERT_TRUE(got.has_value()) << c.raw;
    EXPECT_EQ(*got, c.path) << c.raw;
  }
}

TEST(UrlTest, DecodePathRefusesAnIncompleteEscape) {
  struct Case {
    const char* raw;
    const char* error;
  } cases[] = {
      {"/%", "invalid URL escape \"%\""},
      {"/%4", "invalid URL escape \"%4\""},
      {"/%zz/a", "invalid URL escape \"%zz\""},
      {"/a%4g", "invalid URL escape \"%4g\""},
      {"/ok%41%", "invalid URL escape \"%\""},
  };
  for (const Case& c : cases) {
    auto got = DecodePath(c.raw);
    ASSERT_FALSE(got.has_value()) << c.raw;
    EXPECT_EQ(got.error().text, c.error) << c.raw;
  }
}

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
