/*
 * Tests ParseRequestTarget, which splits a request's target into a decoded path, the raw path and
 * the raw query for the origin, absolute, asterisk and authority forms, and refuses targets it
 * cannot accept.
 */
#include "platform/http/request_target.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

TEST(RequestTargetTest, SplitsAndDecodesTheTargetForms) {
  // In these cases raw_path stays empty when the path is spelled as its decoded form would be
  // escaped again (%20 for a space, upper-case escapes of high bytes). It holds the path as sent
  // otherwise, as with %41, %2F, a bare space or "#". An absolute-form target loses its scheme and
  // host.
  struct Case {
    const char* method;
    const char* target;
    const char* path;
    const char* raw_path;
    const char* raw_query;
  } cases[] = {
      {"GET", "/", "/", "", ""},
      {"GET", "/a/b?x=1&y=%41", "/a/b", "", "x=1&y=%41"},
      {"GET", "/?", "/", "", ""},
      {"GET", "/static%2Fpen.js", "/static/pen.js", "/static%2Fpen.js", ""},
      {"GET", "/c%20d", "/c d", "", ""},
      {"GET", "/c%41", "/cA", "/c%41", ""},
      {"GET", "/%C4%8Dlanak?q", "/\xC4\x8Dlanak", "", "q"},
      {"GET", "/a%2fb", "/a/b", "/a%2fb", ""},
      {"GET", "/sp ace", "/sp ace", "/sp ace", ""},
      {"GET", "/a#b", "/a#b", "/a#b", ""},
      {"GET", "http://example.test/p/5/x?y=2", "/p/5/x", "", "y=2"},
      {"GET", "http://example.test", "", "", ""},
      {"GET", "http://example.test?y", "", "", "y"},
      {"OPTIONS", "*", "*", "*", ""},
      {"CONNECT", "example.test:443", "", "", ""},
  };
  for (const Case& c : cases) {
    Request r;
    r.target = c.target;
    // ASSERT ends the test at the first refused target, since the field checks after it would have
    // nothing to compare.
    ASSERT_TRUE(ParseRequestTarget(c.method, r)) << c.target;
    EXPECT_EQ(r.path, c.path) << c.target;
    EXPECT_EQ(r.raw_path, c.raw_path) << c.target;
    EXPECT_EQ(r.raw_query, c.raw_query) << c.target;
  }
}

TEST(RequestTargetTest, RefusesTargetsWithoutAPathOrWithABadEscape) {
  struct Case {
    const char* method;
    const char* target;
  } cases[] = {
      {"GET", "/%zz"},
      {"GET", "/a%4"},
      {"GET", "http://example.test/%"},
      {"GET", "p/5"},
      {"GET", "example.test:443"},
      {"GET", "://x/"},
      {"CONNECT", ""},
  };
  // Refused here: a bad or cut escape, a path without a leading slash, an authority form outside
  // CONNECT, a target with no scheme before "://", and an empty CONNECT target.
  for (const Case& c : cases) {
    Request r;
    r.target = c.target;
    EXPECT_FALSE(ParseRequestTarget(c.method, r)) << c.target;
  }
}

}  // namespace
}  // namespace platform::http
