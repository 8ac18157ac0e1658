/*
 * Tests Router on a site-like route table: literal and {variable} patterns, a prefix route, a
 * sub-router under /editor/ with its own middleware, and the redirect for paths that are not
 * clean. RouterTest builds the table once per test. Each Named handler records its name in trace_
 * and writes it with the request's variables, and Serve runs one request through a copy of the
 * router. The RouterOrder tests build small routers of their own to pin match order, middleware
 * nesting and pattern checks.
 */
#include "platform/http/router.h"

#include <gtest/gtest.h>

#include "support/http_call.h"

#include <string>
#include <vector>

#include "platform/http/url.h"

namespace platform::http {
namespace {

// The site's route table; each handler writes its name and its variables.
class RouterTest : public testing::Test {
 protected:
  // Routes are tried in registration order (see FirstRegisteredRouteWins), so the order here is
  // part of what the tests rely on.
  RouterTest() {
    router_.HandlePrefix("/static/", Named("static"));
    router_.Handle("/p/{postID}/{slug}", Named("post"));
    router_.Handle("/", Named("index"));
    router_.Handle("/a/", Named("archive"));
    router_.Handle("/y/{year}/", Named("year"));
    router_.Handle("/y/{year}/m/{month}/", Named("month"));
    // PrefixRouter returns a sub-router held by router_. Its patterns are written after the
    // prefix, so "/e/{postID}" serves "/editor/e/12".
    Router& editor = router_.PrefixRouter("/editor/");
    // The middleware records "auth" before calling the handler it wraps, so trace_ shows whether
    // it ran and in what order.
    editor.Use([this](Handler next) -> Handler {
      return [this, next](ResponseWriter& w, Request& r) -> boost::asio::awaitable<void> {
        trace_.push_back("auth");
        co_await next(w, r);
      };
    });
    editor.Handle("/e/{postID}", Named("edit"));
    editor.Handle("/n/", Named("new"));
  }

  Handler Named(std::string name) {
    return Plain([this, name](ResponseWriter& w, Request& r) {
      trace_.push_back(name);
      std::string text = name;
      // Variables are appended in r.vars order; "post postID=5 slug=any-words" shows postID before
      // slug.
      for (const auto& [key, value] : r.vars) text += " " + key + "=" + value;
      w.Write(text);
    });
  }

  // Serves `raw_path` (with `query`) through a copy of the router, as the server would.
  ResponseWriter Serve(std::string raw_path, std::string query = "", std::string method = "GET") {
    Request r;
    r.method = std::move(method);
    // value() needs the path to decode, and every path these tests serve does.
    r.path = PercentDecode(raw_path, false).value();
    r.raw_query = std::move(query);
    Handler handler = router_;
    ResponseWriter w;
    testing_support::Call(handler, w, r);
    return w;
  }

  static std::string HeaderOf(const ResponseWriter& w, std::string_view name) {
    return std::string(w.sent_header().Find(name).value_or("<none>"));
  }

  Router router_;
  // gtest makes a fresh fixture for each test, so trace_ starts empty and an empty trace_ at the
  // end proves no handler or middleware ran.
  std::vector<std::string> trace_;
};

TEST_F(RouterTest, RoutesInOrderWithDecodedVariables) {
  // Routes match the decoded path. "/p/5%2Fslug" arrives as "/p/5/slug" and so fills both postID
  // and slug, and "%C4%8D%20x" arrives with its bytes and space already decoded.
  struct Case {
    const char* method;
    const char* path;
    const char* body;
  } cases[] = {
      {"GET", "/", "index"},
      {"POST", "/", "index"},
      {"DELETE", "/a/", "archive"},
      {"GET", "/p/5/any-words", "post postID=5 slug=any-words"},
      {"GET", "/p/-7/x", "post postID=-7 slug=x"},
      {"GET", "/p/%C4%8D%20x/a%3Fb", "post postID=\xC4\x8D x slug=a?b"},
      {"GET", "/p/5%2Fslug", "post postID=5 slug=slug"},
      {"GET", "/y/2023/", "year year=2023"},
      {"GET", "/y/2023/m/11/", "month year=2023 month=11"},
      {"GET", "/y/2023%2Fm%2F11/", "month year=2023 month=11"},
      {"GET", "/static/", "static"},
      {"GET", "/static/pen.js", "static"},
      {"GET", "/static/a/b/", "static"},
      {"GET", "/static%2Fpen.js", "static"},
  };
  for (const Case& c : cases) {
    ResponseWriter w = Serve(c.path, "", c.method);
    EXPECT_EQ(w.status(), 200) << c.path;
    EXPECT_EQ(w.body(), c.body) << c.path;
  }
}

TEST_F(RouterTest, AnswersNotFoundWhenNoRouteMatches) {
  // Matching is exact and case-sensitive: a missing or extra trailing slash, "/A/", or an extra
  // segment falls through to the plain-text 404.
  for (const char* path : {"/a", "/A/", "/y/2023", "/p/5/", "/p/5", "/nothing", "/static",
                           "/y/2023/m/11", "/p/5/x/y", "/a/b"}) {
    ResponseWriter w = Serve(path);
    EXPECT_EQ(w.status(), 404) << path;
    EXPECT_EQ(HeaderOf(w, "Content-Type"), "text/plain; charset=utf-8") << path;
    EXPECT_EQ(HeaderOf(w, "X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(w.body(), "404 page not found\n") << path;
  }
  EXPECT_TRUE(trace_.empty());
}

TEST_F(RouterTest, RedirectsAPathThatIsNotCleanBeforeTryingRoutes) {
  // A path with "." or ".." segments or doubled slashes gets a 301 to its cleaned form with the
  // query kept, and the path is escaped again, so the space in "%C4%8D x" goes out as %20.
  // "/y/2023/m/.." cleans to "/y/2023" with no slash added.
  struct Case {
    const char* path;
    const char* query;
    const char* location;
  } cases[] = {
      {"/a/./", "", "/a/"},
      {"//a/", "", "/a/"},
      {"/a/../", "x=1", "/?x=1"},
      {"/static//pen.js", "", "/static/pen.js"},
      {"/static%2F%2Fpen.js", "", "/static/pen.js"},
      {"/p/5/../6/%C4%8D x", "a=%20", "/p/6/%C4%8D%20x?a=%20"},
      {"/editor/../editor/n/", "", "/editor/n/"},
      {"/y/2023/m/..", "", "/y/2023"},
  };
  for (const Case& c : cases) {
    ResponseWriter w = Serve(c.path, c.query);
    EXPECT_EQ(w.status(), 301) << c.path;
    EXPECT_EQ(HeaderOf(w, "Location"), c.location) << c.path;
    EXPECT_EQ(w.body(), "") << c.path;
  }
  EXPECT_TRUE(trace_.empty());
}

TEST_F(RouterTest, SubRouterMatchesOnlyThroughItsOwnRoutes) {
  // Paths under the /editor/ prefix that fit none of its routes get the same 404 as the parent
  // router gives, with no WWW-Authenticate header.
  for (const char* path : {"/editor/x", "/editor/", "/editor/n", "/editor/e/5/", "/editor/e/"}) {
    ResponseWriter w = Serve(path);
    EXPECT_EQ(w.status(), 404) << path;
    EXPECT_EQ(w.body(), "404 page not found\n") << path;
    EXPECT_EQ(HeaderOf(w, "WWW-Authenticate"), "<none>") << path;
  }
  EXPECT_TRUE(trace_.empty()) << "the middleware ran for a path no editor route matches";
}

TEST_F(RouterTest, SubRouterRunsItsMiddlewareAroundTheMatchedHandler) {
  ResponseWriter n = Serve("/editor/n/");
  EXPECT_EQ(n.body(), "new");
  ResponseWriter e = Serve("/editor/e/12", "", "POST");
  EXPECT_EQ(e.body(), "edit postID=12");
  // The sub-router's middleware runs once per matched request, right before that request's
  // handler.
  EXPECT_EQ(trace_, (std::vector<std::string>{"auth", "new", "auth", "edit"}));
}

TEST(RouterOrderTest, MiddlewareNestsFirstAddedOutermostAndParentsOutside) {
  std::string trace;
  auto mark = [&trace](std::string name) -> Middleware {
    return [&trace, name](Handler next) -> Handler {
      return [&trace, name, next](ResponseWriter& w, Request& r) -> boost::asio::awaitable<void> {
        trace += name;
        co_await next(w, r);
      };
    };
  };
  // Expected nesting: parent middleware 1 then 2, then the sub-router's 3 then 4, then the
  // handler, giving "1234h". A route on the parent sees only "12h".
  Router router;
  router.Use(mark("1"));
  router.Use(mark("2"));
  Router& sub = router.PrefixRouter("/s/");
  sub.Use(mark("3"));
  sub.Use(mark("4"));
  sub.Handle("/x", Plain([&trace](ResponseWriter&, Request&) { trace += "h"; }));
  router.Handle("/y", Plain([&trace](ResponseWriter&, Request&) { trace += "h"; }));

  Request r;
  r.path = "/s/x";
  ResponseWriter w;
  testing_support::Call(router, w, r);
  EXPECT_EQ(trace, "1234h");
  trace.clear();
  r.path = "/y";
  testing_support::Call(router, w, r);
  EXPECT_EQ(trace, "12h");
}

TEST(RouterOrderTest, FirstRegisteredRouteWins) {
  Router router;
  // Registered before the literal "/p/new", this variable route also takes "/p/new".
  router.Handle("/p/{id}", Plain([](ResponseWriter& w, Request&) { w.Write("variable"); }));
  router.Handle("/p/new", Plain([](ResponseWriter& w, Request&) { w.Write("literal"); }));
  // On "x-y-z" the split falls at the last hyphen, so a is "x-y" and b is "z".
  router.Handle("/q/{a}-{b}", Plain([](ResponseWriter& w, Request& r) {
    w.Write(std::string(r.Var("a")) + "|" + std::string(r.Var("b")));
  }));
  struct Case {
    const char* path;
    const char* body;
  } cases[] = {{"/p/new", "variable"}, {"/q/x-y-z", "x-y|z"}};
  for (const Case& c : cases) {
    Request r;
    r.path = c.path;
    ResponseWriter w;
    testing_support::Call(router, w, r);
    EXPECT_EQ(w.body(), c.body) << c.path;
  }
}

TEST(RouterOrderTest, RefusesMalformedPatterns) {
  Router router;
  // Unbalanced, empty or nested braces throw std::invalid_argument at registration, and a prefix
  // route may not hold a variable at all.
  for (const char* pattern : {"/p/{id", "/p/id}", "/p/{}", "/p/{a{b}}"}) {
    EXPECT_THROW(router.Handle(pattern, nullptr), std::invalid_argument) << pattern;
  }
  EXPECT_THROW(router.HandlePrefix("/s/{x}/", nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace platform::http
