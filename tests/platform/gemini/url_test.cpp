/*
 * Tests ParseUrl and Url::String on gemini references. One table checks that lenient inputs parse,
 * giving the decoded path and the text that String writes back. A second table checks the exact
 * error text for bad escapes, control bytes, malformed hosts and ports. A randomized loop checks
 * that any text which parses writes out to text that parses again to the same path and authority
 * flag. Throughout, the path is expected decoded while String restores escapes, so "/%61/" has
 * path "/a/" but writes "/%61/".
 */
#include "platform/gemini/url.h"

#include <gtest/gtest.h>

#include <random>

namespace platform::gemini {
namespace {

TEST(UrlTest, AcceptsReferencesLeniently) {
  // path is the decoded path the parser must produce, string the exact output of String(), and why
  // names the case in each failure message.
  struct Case {
    std::string text;
    std::string path;    // decoded
    std::string string;  // written out again
    std::string why;
  } cases[] = {
      {"gemini://localhost/a/", "/a/", "gemini://localhost/a/", "absolute URL"},
      {"", "", "", "the empty reference"},
      {"gemini://localhost", "", "gemini://localhost", "a host alone"},
      {"a", "a", "a", "relative path"},
      {"y/2023", "y/2023", "y/2023", "relative path with segments"},
      {"/%61/", "/a/", "/%61/", "escapes are decoded in the path, kept when written"},
      {"/a%2Fb", "/a/b", "/a%2Fb", "an escaped slash decodes to a slash"},
      {"/a b/<{x}>", "/a b/<{x}>", "/a%20b/%3C%7Bx%7D%3E", "bytes a strict parser refuses"},
      {"/č", "/č", "/%C4%8D", "UTF-8 in the path"},
      {"//host/path", "/path", "//host/path", "network-path reference"},
      {"///x", "///x", "///x", "three slashes begin a path"},
      {":x", ":x", ":x", "a colon first is a path, not a missing scheme"},
      {"1a:b/c", "1a:b/c", "1a:b/c", "no scheme begins with a digit"},
      {"/a?%zz", "/a", "/a?%zz", "the query is neither decoded nor checked"},
      {"/a?", "/a", "/a?", "an empty query is kept"},
      {"/a#b%20c", "/a", "/a#b%20c", "fragment"},
      {"GEMINI://LocalHost/A", "/A", "gemini://LocalHost/A", "the scheme is lower-cased"},
      {"gemini://[::1]:1965/p", "/p", "gemini://[::1]:1965/p", "IPv6 literal and port"},
      {"gemini://user@host:/x", "/x", "gemini://user@host:/x", "userinfo and an empty port"},
      {"//@/x", "/x", "//@/x", "an empty userinfo is kept, or the text reads back as a path"},
  };
  // The error text streamed after ASSERT_TRUE is evaluated only when the assertion fails, so
  // error() is never read from a successful result.
  for (const Case& c : cases) {
    auto url = ParseUrl(c.text);
    ASSERT_TRUE(url.has_value()) << c.why << ": " << url.error().text;
    EXPECT_EQ(url->path, c.path) << c.why;
    EXPECT_EQ(url->String(), c.string) << c.why;
  }
}

// Each component lands in its own field, undecoded apart from the path, which here has no escapes.
TEST(UrlTest, SplitsTheParts) {
  auto url = ParseUrl("gemini://u@example.org:1965/p/5/x?q=1#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "gemini");
  EXPECT_EQ(url->userinfo, "u");
  EXPECT_EQ(url->host, "example.org");
  EXPECT_EQ(url->port, "1965");
  EXPECT_EQ(url->path, "/p/5/x");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "frag");

  // With no slashes after the scheme, everything after the colon goes to opaque and path stays
  // empty; String joins scheme and opaque again.
  auto opaque = ParseUrl("mailto:someone");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_EQ(opaque->opaque, "someone");
  EXPECT_EQ(opaque->path, "");
  EXPECT_EQ(opaque->String(), "mailto:someone");
}

// Every expected error reads parse "<input>": <reason>, with the input quoted so tab, NUL and DEL
// appear as \t, \x00 and \x7f.
TEST(UrlTest, RejectsBadEscapesControlCharactersAndMalformedHostsOrPorts) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"/%zz", R"(parse "/%zz": invalid URL escape "%zz")"},
      {"/a%4", R"(parse "/a%4": invalid URL escape "%4")"},
      {"/a#%g1", R"(parse "/a#%g1": invalid URL escape "%g1")"},
      {"gemini://h%zz/", R"(parse "gemini://h%zz/": invalid URL escape "%zz")"},
      {"/a\tb", R"(parse "/a\tb": invalid control character in URL)"},
      {std::string("/a\0b", 4), R"(parse "/a\x00b": invalid control character in URL)"},
      {"/\x7f", R"(parse "/\x7f": invalid control character in URL)"},
      {"gemini://localhost:x/", R"(parse "gemini://localhost:x/": invalid port ":x" after host)"},
      {"gemini://[::1/", R"(parse "gemini://[::1/": missing ']' in host)"},
      {"gemini://[::1]x/", R"(parse "gemini://[::1]x/": invalid port "x" after host)"},
      {"gemini://ho st/", R"(parse "gemini://ho st/": invalid character " " in host name)"},
      {"gemini://ho{st/", R"(parse "gemini://ho{st/": invalid character "{" in host name)"},
  };
  // ASSERT_FALSE stops at the first input that wrongly parses, before error() would be read from a
  // value.
  for (const Case& c : cases) {
    auto url = ParseUrl(c.text);
    ASSERT_FALSE(url.has_value()) << c.text;
    EXPECT_EQ(url.error().text, c.error);
  }
}

// Random short references over the bytes that delimit the parts: whatever parses must read back as
// the same reference when written out again.
TEST(UrlTest, WrittenOutAgainReadsBackTheSame) {
  // Part delimiters, the escape sign, brackets, a letter, a digit, a space, a dot, '<' and a
  // non-ASCII byte, so random texts reach both accepted and refused paths.
  static constexpr std::string_view kBytes = "/:@?#%[]a1 .<\x80";
  // A fixed seed yields the same 50,000 inputs on every run, so a failure can be reproduced.
  std::mt19937 random(1965);
  // Lengths run from 0 to 10 inclusive; 0 yields the empty reference.
  std::uniform_int_distribution<size_t> length(0, 10);
  std::uniform_int_distribution<size_t> pick(0, kBytes.size() - 1);
  for (int i = 0; i < 50'000; ++i) {
    std::string text;
    for (size_t n = length(random); n > 0; --n) text += kBytes[pick(random)];
    auto url = ParseUrl(text);
    // Texts the parser refuses are skipped; only parsed ones must round-trip.
    if (!url) continue;
    std::string written = url->String();
    auto again = ParseUrl(written);
    ASSERT_TRUE(again.has_value()) << text << " -> " << written;
    // Writing the reparsed URL must give the same text, so String's output is a fixed point.
    EXPECT_EQ(again->String(), written) << text;
    // Compared separately because the path alone can't show it: "//@/x" must keep its authority,
    // or it would read back as a path.
    EXPECT_EQ(again->has_authority, url->has_authority) << text << " -> " << written;
    // ASSERT stops the loop at the first mismatch instead of reporting every later input.
    ASSERT_EQ(again->path, url->path) << text << " -> " << written;
  }
}

}  // namespace
}  // namespace platform::gemini
