/*
 * Tests the reply helpers. ErrorReply and NotFound write a plain-text body under forced
 * Content-Type and nosniff headers. Redirect resolves a target against the request path, cleans
 * and escapes it, and for GET and HEAD sets an HTML type with a short body naming the status. Each
 * test writes into a ResponseWriter and reads back its status, sent headers and body.
 */
#include "platform/http/replies.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::http {
namespace {

std::string HeaderOf(const ResponseWriter& w, std::string_view name) {
  return std::string(w.sent_header().Find(name).value_or("<none>"));
}

TEST(RepliesTest, ErrorReplacesTheContentTypeAndWritesTheTextAndALineFeed) {
  ResponseWriter w;
  w.Header().Set("Content-Type", "text/html");
  w.Header().Set("X-Content-Type-Options", "other");
  // The text/html and the other X-Content-Type-Options set before must both be overwritten; the
  // Count check shows no second Content-Type is added next to them.
  ErrorReply(w, "Unauthorized.", 401);
  EXPECT_EQ(w.status(), 401);
  EXPECT_EQ(HeaderOf(w, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(HeaderOf(w, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(w.sent_header().Count("Content-Type"), 1u);
  EXPECT_EQ(w.body(), "Unauthorized.\n");
}

TEST(RepliesTest, NotFoundIsThe19ByteTextReply) {
  ResponseWriter w;
  NotFound(w);
  EXPECT_EQ(w.status(), 404);
  EXPECT_EQ(HeaderOf(w, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(HeaderOf(w, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(w.body(), "404 page not found\n");
  // "404 page not found" is 18 bytes, and the line feed makes 19.
  EXPECT_EQ(w.body().size(), 19u);
}

TEST(RepliesTest, RedirectResolvesCleansAndEscapesTheTarget) {
  struct Case {
    const char* method;
    const char* path;
    std::string target;
    std::string location;
    std::string content_type;
    std::string body;
  } cases[] = {
      {"GET", "/editor/n/", "/editor/e/7", "/editor/e/7", "text/html; charset=utf-8",
       "<a href=\"/editor/e/7\">See Other</a>.\n\n"},
      {"POST", "/editor/e/7", "/p/7/new-post", "/p/7/new-post", "<none>", ""},
      {"POST", "/editor/e/5", "/p/5/", "/p/5/", "<none>", ""},
      {"HEAD", "/editor/n/", "/editor/e/7", "/editor/e/7", "text/html; charset=utf-8", ""},
      {"GET", "/a/b/c", "d/../e?x=1&y=2", "/a/b/e?x=1&y=2", "text/html; charset=utf-8",
       "<a href=\"/a/b/e?x=1&amp;y=2\">See Other</a>.\n\n"},
      {"POST", "/a/b", "../../x/", "/x/", "<none>", ""},
      {"POST", "/a/b", "", "/a/", "<none>", ""},
      {"POST", "/a/b", "?q=/../", "/a/?q=/../", "<none>", ""},
      {"POST", "/a/", "x'y", "/a/x'y", "<none>", ""},
      {"GET", "/a/", "x'y", "/a/x'y", "text/html; charset=utf-8",
       "<a href=\"/a/x&#39;y\">See Other</a>.\n\n"},
      {"POST", "/a/", "//a/../b", "//a/../b", "<none>", ""},
      {"POST", "/a/", "///a/../b", "/b", "<none>", ""},
      {"POST", "/a/", "http://h/a/../b", "http://h/a/../b", "<none>", ""},
      // Not a URL reference: used as it is, only its high bytes escaped.
      {"POST", "/a/", "x/\xC4\x8D/../y", "x/%c4%8d/../y", "<none>", ""},
      {"GET", "/", "\"<>", "\"<>", "text/html; charset=utf-8",
       "<a href=\"&#34;&lt;&gt;\">See Other</a>.\n\n"},
  };
  // The cases resolve relative targets against the path's directory ("d/../e" from "/a/b/c" gives
  // "/a/b/e"). They keep ".." inside a query, keep "//" network paths and absolute URLs as given,
  // clean "///a/../b" to "/b", and escape &, ', ", < and > in the href.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " -> " + c.target);
    Request r;
    r.method = c.method;
    r.path = c.path;
    ResponseWriter w;
    // With 303 the HTML body reads See Other; RedirectBodyNamesTheStatus shows 301 giving Moved
    // Permanently.
    Redirect(w, r, c.target, 303);
    EXPECT_EQ(w.status(), 303);
    EXPECT_EQ(HeaderOf(w, "Location"), c.location);
    EXPECT_EQ(HeaderOf(w, "Content-Type"), c.content_type);
    EXPECT_EQ(w.body(), c.body);
  }
}

TEST(RepliesTest, RedirectKeepsAContentTypeSetBeforeAndThenWritesNoBody) {
  Request r;
  r.method = "GET";
  r.path = "/";
  ResponseWriter w;
  w.Header().Set("Content-Type", "text/plain");
  // Redirect leaves a Content-Type the writer already holds and then writes no HTML body, even for
  // GET.
  Redirect(w, r, "/a/", 301);
  EXPECT_EQ(w.status(), 301);
  EXPECT_EQ(HeaderOf(w, "Content-Type"), "text/plain");
  EXPECT_EQ(w.body(), "");
}

TEST(RepliesTest, RedirectBodyNamesTheStatus) {
  Request r;
  r.method = "GET";
  r.path = "/";
  ResponseWriter w;
  Redirect(w, r, "/a/", 301);
  EXPECT_EQ(w.body(), "<a href=\"/a/\">Moved Permanently</a>.\n\n");
}

}  // namespace
}  // namespace platform::http
