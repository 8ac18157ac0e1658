/*
 * Checks that StripPrefix passes the next handler a copy of the request in which both the decoded
 * path and the raw path have lost the prefix. The caller's own request stays as it was, and route
 * variables and query are carried over. When the prefix is absent, the next handler never runs and
 * the standard 404 reply is written instead.
 */
#include "platform/http/strip_prefix.h"

#include <gtest/gtest.h>

#include "support/http_call.h"

#include <string>

namespace platform::http {
namespace {

TEST(StripPrefixTest, PassesOnACopyWithBothPathsShortened) {
  struct Case {
    const char* path;
    const char* raw_path;
    const char* seen_path;      // what the next handler sees, or nullptr for the not-found reply
    // An empty raw path stays empty in the copy. A non-empty one must carry the prefix literally:
    // an escaped slash or an escaped letter in it gives the not-found reply, even though the
    // decoded path matches.
    const char* seen_raw_path;
  } cases[] = {
      {"/static/pen.js", "", "pen.js", ""},
      {"/static/", "", "", ""},
      {"/static/a?b", "/static/a%3Fb", "a?b", "a%3Fb"},
      {"/static/a/b", "/static/a%2Fb", "a/b", "a%2Fb"},
      {"/static/pen.js", "/static%2Fpen.js", nullptr, nullptr},
      {"/static/pen.js", "/%73tatic/pen.js", nullptr, nullptr},
      {"/static", "", nullptr, nullptr},
      {"/other/static/", "", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + std::string(" ") + c.raw_path);
    // Sentinel kept when the next handler never runs; the not-found cases check that it survived.
    std::string seen_path = "<not called>";
    std::string seen_raw_path;
    Handler handler = StripPrefix("/static/", Plain([&](ResponseWriter& w, Request& r) {
      seen_path = r.path;
      seen_raw_path = r.raw_path;
      // Route variables and the query must reach the next handler unchanged, even though the copy
      // differs in both paths.
      EXPECT_EQ(r.Var("x"), "1");
      EXPECT_EQ(r.raw_query, "q=1");
    }));
    Request r;
    r.path = c.path;
    r.raw_path = c.raw_path;
    r.raw_query = "q=1";
    r.vars = {{"x", "1"}};
    ResponseWriter w;
    testing_support::Call(handler, w, r);
    // Checked after the call: the shortening must happen on a copy, so the caller's fields still
    // hold the case's original values.
    EXPECT_EQ(r.path, c.path) << "the request itself changed";
    EXPECT_EQ(r.raw_path, c.raw_path) << "the request itself changed";
    if (c.seen_path == nullptr) {
      EXPECT_EQ(seen_path, "<not called>");
      EXPECT_EQ(w.status(), 404);
      EXPECT_EQ(w.body(), "404 page not found\n");
    } else {
      EXPECT_EQ(seen_path, c.seen_path);
      EXPECT_EQ(seen_raw_path, c.seen_raw_path);
    }
  }
}

}  // namespace
}  // namespace platform::http
