/*
 * Checks Router, which calls the handler of the first added pattern that fits a request's decoded
 * path and answers 51 when none does. The cases show patterns compared segment by segment from the
 * last one, with a trailing slash ignored. Literal segments are compared by EqualFold, and {name}
 * segments fit any segment, even an empty one. Only as many trailing segments as the pattern has
 * are looked at.
 */
#include "platform/gemini/router.h"

#include <gtest/gtest.h>

namespace platform::gemini {
namespace {

// The site's five routes, each answering with its own name.
Router SiteRouter() {
  Router router;
  // Each handler captures a copy of its pattern, so the body names the route that answered.
  for (const char* pattern : {"/a/", "/y/{year}/", "/y/{year}/m/{month}/", "/p/{postID}/*", "/"}) {
    router.AddRoute(pattern,
                    [name = std::string(pattern)](ResponseWriter& w, const Request&) { w.Write(name); });
  }
  return router;
}

std::string Route(const Router& router, const std::string& line) {
  // ParseUrl's result is dereferenced unchecked, so every case line must parse.
  Request request{.url = *ParseUrl(line)};
  ResponseWriter w;
  router(w, request);
  return w.output();
}

TEST(RouterTest, MatchesSegmentsFromTheEnd) {
  const std::string ok = "20 text/gemini; charset=utf-8\r\n";
  const std::string not_found = "51 not found\r\n";
  struct Case {
    std::string line;
    std::string answer;
    std::string why;
  } cases[] = {
      {"/a/", ok + "/a/", "archive"},
      {"/a", ok + "/a/", "no trailing slash"},
      {"/A/", ok + "/a/", "literals ignore case"},
      {"/%61/", ok + "/a/", "the decoded path is matched"},
      {"a", ok + "/a/", "relative line"},
      {"/a/?x", ok + "/a/", "the query takes no part"},
      {"/p/5/a", ok + "/a/", "the archive route compares only the last segment"},
      {"/y/2023/", ok + "/y/{year}/", "year"},
      {"/y/2023", ok + "/y/{year}/", "year without trailing slash"},
      {"y/2023", ok + "/y/{year}/", "relative year"},
      {"/y//", ok + "/y/{year}/", "an empty variable segment"},
      {"/y/2023/m/11/", ok + "/y/{year}/m/{month}/", "month"},
      {"/Y/2023/M/5/", ok + "/y/{year}/m/{month}/", "month in capitals"},
      {"/p/5/slug", ok + "/p/{postID}/*", "post"},
      {"/P/5/x", ok + "/p/{postID}/*", "post in capitals"},
      {"/x/p/5/s", ok + "/p/{postID}/*", "leading segments are never compared"},
      {"/", ok + "/", "index"},
      {"//", ok + "/", "two slashes"},
      {"/x//", ok + "/", "empty last segment"},
      {"", ok + "/", "the empty line"},
      {"gemini://localhost", ok + "/", "a host alone"},
      {"/p/5", not_found, "the post route needs a third segment"},
      {"/p/5/", not_found, "nor does a trailing slash make one"},
      {"/p/5/a/b", not_found, "no route ends in a, b"},
  };
  Router router = SiteRouter();
  // By these cases a trailing slash is dropped before matching. So "/p/5/" has only the segments p
  // and 5 and misses the three-segment post route, while "/x//" keeps an empty last segment, which
  // the index pattern fits.
  for (const Case& c : cases) EXPECT_EQ(Route(router, c.line), c.answer) << c.why << ": " << c.line;
}

TEST(RouterTest, TriesRoutesInTheOrderTheyWereAdded) {
  Router router;
  router.AddRoute("/{any}/", [](ResponseWriter& w, const Request&) { w.Write("first"); });
  router.AddRoute("/a/", [](ResponseWriter& w, const Request&) { w.Write("second"); });
  // Both patterns fit "/a/" and the earlier wins although the later is a literal, so the order of
  // adding decides, not how specific a pattern is.
  EXPECT_EQ(Route(router, "/a/"), "20 text/gemini; charset=utf-8\r\nfirst");
}

// EqualFold maps one code point to one by simple folding, so ß never equals the two letters ss,
// and a byte that is not valid UTF-8 does not equal a letter.
TEST(RouterTest, ComparesWithSimpleCaseFolding) {
  EXPECT_TRUE(EqualFold("Arhiva", "aRHIVA"));
  EXPECT_TRUE(EqualFold("\u212A", "k"));         // KELVIN SIGN folds to k
  EXPECT_TRUE(EqualFold("\u017F", "S"));         // LONG S folds to s
  EXPECT_TRUE(EqualFold("Č\u03A3", "č\u03C2"));  // final sigma and capital sigma fold alike
  EXPECT_FALSE(EqualFold("ß", "ss"));            // full folding would equate them; simple does not
  EXPECT_FALSE(EqualFold("@", "`"));             // differ by the case bit but are no letters
  EXPECT_FALSE(EqualFold("a", "ab"));
  EXPECT_FALSE(EqualFold("\xff", "a"));
}

}  // namespace
}  // namespace platform::gemini
