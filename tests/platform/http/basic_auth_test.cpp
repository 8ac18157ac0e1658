/*
 * Tests ParseBasicAuth, which turns an Authorization value into a user and password, and
 * ReadBasicAuth, which applies it to a request's headers. The table expects the scheme word in any
 * case, exactly one space, then padded standard base64 whose decoded bytes contain a colon. Any
 * other form yields no credentials.
 */
#include "platform/http/basic_auth.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform::http {
namespace {

TEST(BasicAuthTest, ReadsOnlyTheBasicSchemeWithPaddedStandardBase64) {
  struct Case {
    std::string header;
    // nullopt means the value must be refused; otherwise the expected user and password in that
    // order.
    std::optional<std::pair<std::string, std::string>> credentials;  // user, password
    const char* why;
  } cases[] = {
      {"Basic cW9ybTpwdw==", {{"qorm", "pw"}}, "two pad characters"},
      {"Basic YWJjOmQ=", {{"abc", "d"}}, "one pad character"},
      {"Basic YWI6Yw==", {{"ab", "c"}}, "no pad character needed"},
      {"basic cW9ybTpwdw==", {{"qorm", "pw"}}, "scheme in lower case"},
      {"BASIC cW9ybTpwdw==", {{"qorm", "pw"}}, "scheme in capitals"},
      {"bAsIc cW9ybTpwdw==", {{"qorm", "pw"}}, "scheme in mixed case"},
      {"Basic YTpiOmM=", {{"a", "b:c"}}, "split at the first colon"},
      {"Basic Og==", {{"", ""}}, "empty user and password"},
      {"Basic YTo=", {{"a", ""}}, "empty password"},
      {"Basic OnA=", {{"", "p"}}, "empty user"},
      {"Basic /zoAeA==", {{"\xff", std::string("\0x", 2)}}, "any bytes"},
      {"Basic  cW9ybTpwdw==", std::nullopt, "two blanks after the scheme"},
      {"Basic\tcW9ybTpwdw==", std::nullopt, "a tab for the blank"},
      {"Basic cW9ybTpwdw", std::nullopt, "pad characters left off"},
      {"Basic cW9ybTpwdw=", std::nullopt, "one pad character short"},
      {"Basic cW9ybTpwdw== ", std::nullopt, "trailing blank"},
      {"Basic cW9ybTpwdw===", std::nullopt, "a pad character too many"},
      {"Basic cW9y=Tpwdw==", std::nullopt, "pad character inside"},
      {"Basic cW9ybTpwdw-_", std::nullopt, "URL alphabet"},
      {"Basic Q===", std::nullopt, "one digit in the last group"},
      {"Basic dXNlcg==", std::nullopt, "no colon"},
      {"Basic ", std::nullopt, "nothing after the scheme"},
      {"Basic", std::nullopt, "the scheme alone"},
      {"Bearer cW9ybTpwdw==", std::nullopt, "another scheme"},
      {"Basicc W9ybTpwdw==", std::nullopt, "no blank after the scheme word"},
      {"", std::nullopt, "empty value"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE adds why to every failure in this iteration, the ASSERT included.
    SCOPED_TRACE(c.why);
    auto got = ParseBasicAuth(c.header);
    // Presence is compared first, so credentials-> is dereferenced only when both sides hold a
    // value.
    ASSERT_EQ(got.has_value(), c.credentials.has_value());
    if (got) {
      EXPECT_EQ(got->user, c.credentials->first);
      EXPECT_EQ(got->password, c.credentials->second);
    }
  }
}

TEST(BasicAuthTest, TheFirstAuthorizationHeaderCounts) {
  Request r;
  // A request without the header yields nothing.
  EXPECT_FALSE(ReadBasicAuth(r));
  // The lower-case name is still found, and with two headers the test expects the first one's
  // user.
  r.headers.Add("authorization", "Basic cW9ybTpwdw==");
  r.headers.Add("Authorization", "Basic YTpiOmM=");
  auto got = ReadBasicAuth(r);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->user, "qorm");

  Request bad_first;
  // A non-Basic first header leaves the result empty even though a valid Basic header follows:
  // only the first header is read, not the first that parses.
  bad_first.headers.Add("Authorization", "Bearer x");
  bad_first.headers.Add("Authorization", "Basic cW9ybTpwdw==");
  EXPECT_FALSE(ReadBasicAuth(bad_first));
}

}  // namespace
}  // namespace platform::http
