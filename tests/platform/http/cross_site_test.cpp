/*
 * Tests RefuseCrossSite, which wraps a handler, and IsCrossSite, which judges a request by its
 * Sec-Fetch-Site and Origin headers against its Host. Each case runs under both GET and POST, so
 * the method is expected not to change the outcome. A refused request must never reach the inner
 * handler and gets a 403 with a fixed body; a passed one gets the handler's 200 and body.
 */
#include "platform/http/cross_site.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/http_call.h"

namespace platform::http {
namespace {

TEST(CrossSiteTest, BrowserMarksOfAnotherSiteAreRefusedAndRequestsWithoutThemPass) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Headers headers;
    bool refused;
    const char* why;
  } cases[] = {
      {{{"Host", "localhost:8018"}}, false, "neither header"},
      {{{"Host", "localhost:8018"}, {"Sec-Fetch-Site", "same-origin"}}, false, "same origin"},
      {{{"Host", "localhost:8018"}, {"Sec-Fetch-Site", "none"}}, false, "typed by the user"},
      {{{"Host", "localhost:8018"}, {"Sec-Fetch-Site", "cross-site"}}, true, "another site"},
      {{{"Host", "localhost:8018"}, {"Sec-Fetch-Site", "same-site"}}, true, "a sibling host"},
      {{{"Host", "localhost:8018"}, {"Origin", "http://localhost:8018"}}, false, "same origin"},
      {{{"Host", "LocalHost:8018"}, {"Origin", "http://localhost:8018"}}, false, "any case"},
      {{{"Host", "example.org"}, {"Origin", "http://example.org"}}, false, "default ports"},
      {{{"Host", "example.org"}, {"Origin", "https://example.org"}}, false, "behind TLS"},
      {{{"Host", "example.org:80"}, {"Origin", "http://example.org"}}, false, "port written"},
      {{{"Host", "[::1]:8018"}, {"Origin", "http://[::1]:8018"}}, false, "IPv6 literal"},
      {{{"Host", "localhost:8018"}, {"Origin", "http://evil.example"}}, true, "another host"},
      {{{"Host", "localhost:8018"}, {"Origin", "http://localhost:8019"}}, true, "another port"},
      {{{"Host", "localhost:8018"}, {"Origin", "http://localhost"}}, true, "port 80"},
      {{{"Host", "localhost"}, {"Origin", "http://localhost:8018"}}, true, "Host on port 80"},
      {{{"Host", "localhost:8018"}, {"Origin", "null"}}, true, "an opaque origin"},
      {{{"Host", "localhost:8018"}, {"Origin", "ftp://localhost"}}, true, "no default port"},
      {{{"Origin", "http://localhost:8018"}}, true, "no Host to compare with"},
      {{{"Host", "localhost:8018"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Origin", "http://evil.example"}},
       true,
       "either mark refuses"},
  };
  for (const char* method : {"GET", "POST"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(method) + ": " + c.why);
      bool called = false;
      // The wrapped handler is made afresh for each case, so called belongs to this iteration.
      Handler guarded = RefuseCrossSite(Plain([&](ResponseWriter& w, Request&) {
        called = true;
        w.Write("editor");
      }));
      Request r;
      r.method = method;
      // Headers are added in the table's order to a fresh request.
      for (const auto& [name, value] : c.headers) r.headers.Add(name, value);
      ResponseWriter w;
      testing_support::Call(guarded, w, r);
      // IsCrossSite is checked directly as well as through the wrapper's effect on the handler,
      // status and body.
      EXPECT_EQ(IsCrossSite(r), c.refused);
      EXPECT_EQ(called, !c.refused);
      EXPECT_EQ(w.status(), c.refused ? 403 : 200);
      EXPECT_EQ(w.body(), c.refused ? "403 Forbidden: cross-site request\n" : "editor");
    }
  }
}

}  // namespace
}  // namespace platform::http
