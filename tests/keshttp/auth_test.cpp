/*
 * Tests the editor side's password handling: the Basic-auth middleware, the editor routes behind
 * it, and the parsing and checking of bcrypt account lines. Middleware cases share one
 * PasswordChecks built from TestUsers and wrap a plain handler that records whether it ran. A
 * refusal must match ExpectRefused and leave the handler uncalled. Router tests run in a temporary
 * directory because the store creates kestrino.db on first use, so whether that file exists shows
 * whether a request got that far. Account tests feed text to ParseUsers or a file to LoadUsers,
 * then compare the accounts kept with the messages for skipped lines.
 */
#include "keshttp/auth.h"

#include <crypt.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "keshttp/accounts.h"
#include "keshttp/keshttp.h"
#include "keshttp/test_users.h"
#include "support/http_call.h"
#include "support/temp_dir.h"

namespace keshttp {
namespace {

using platform::http::Plain;
using platform::http::Request;
using platform::http::ResponseWriter;
using testing_users::BasicAuthorization;
using testing_users::kPiluPassword;
using testing_users::kQormPassword;
using testing_users::TestUsers;

// Drops base64 "=" padding from the end, so "Basic cTpw==" becomes "Basic cTpw".
std::string StripPadding(std::string text) {
  while (text.ends_with('=')) text.pop_back();
  return text;
}

// The name list must hold the spelling "Www-Authenticate", while Get finds the same header by
// "WWW-Authenticate", so lookup by name ignores case. The body and content headers must be exactly
// these.
void ExpectRefused(const ResponseWriter& w) {
  EXPECT_EQ(w.status(), 401);
  EXPECT_EQ(w.sent_header().Get("WWW-Authenticate"), "Basic realm=\"Restricted\"");
  std::vector<std::string_view> names;
  for (const platform::http::Fields::Field f : w.sent_header()) names.push_back(f.name);
  EXPECT_THAT(names, testing::Contains("Www-Authenticate"));
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.sent_header().Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(w.body(), "Unauthorized.\n");
}

TEST(BasicAuthMiddlewareTest, OnlyAnAccountWithItsOwnPasswordPasses) {
  const std::string qorm = BasicAuthorization("qorm", kQormPassword);
  const std::string pilu = BasicAuthorization("pilu7", kPiluPassword);
  // Both encodings must end in "=", so that the padding-stripped case really differs from a valid
  // one.
  ASSERT_TRUE(qorm.ends_with("=") && pilu.ends_with("="));
  // substr(6) drops the six characters "Basic ", so a case can put another scheme or different
  // spacing before the same credentials. Together the cases show that the scheme ignores case,
  // that exactly one blank must follow it, that padding is required, and that user names and
  // passwords must match byte for byte.
  struct Case {
    std::string authorization;  // empty: no header
    bool passes;
    const char* why;
  } cases[] = {
      {qorm, true, "qorm"},
      {pilu, true, "pilu7, whose password holds a colon"},
      {"basic " + qorm.substr(6), true, "scheme in lower case"},
      {"BASIC " + qorm.substr(6), true, "scheme in capitals"},
      {"", false, "no header"},
      {"Basic  " + qorm.substr(6), false, "two blanks after the scheme"},
      {StripPadding(qorm), false, "padding left off"},
      {"Bearer " + qorm.substr(6), false, "another scheme"},
      {BasicAuthorization("qorm", "wrong"), false, "wrong password"},
      {BasicAuthorization("qorm", ""), false, "empty password"},
      {BasicAuthorization("qorm", kPiluPassword), false, "the other account's password"},
      {BasicAuthorization("QORM", kQormPassword), false, "user name in capitals"},
      {BasicAuthorization("Qorm", kQormPassword), false, "user name capitalised"},
      {BasicAuthorization("nobody", ""), false, "no such account, empty password"},
      {BasicAuthorization("nobody", kQormPassword), false, "no such account, a real password"},
      {BasicAuthorization("", ""), false, "empty user and password"},
      {BasicAuthorization("qorm", std::string(kQormPassword) + ":"), false, "password and colon"},
      {BasicAuthorization("qorm", std::string(kQormPassword) + "x"), false, "password and more"},
      {BasicAuthorization("qorm", std::string(kQormPassword).substr(1)), false, "password less"},
      {BasicAuthorization("qorm", std::string(kQormPassword) + std::string("\0x", 2)), false,
       "password, NUL and more"},
  };
  auto checks = std::make_shared<PasswordChecks>(TestUsers());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    bool called = false;
    // A new middleware for each case lets called start false; checks is the only object shared
    // between cases.
    auto guarded = basicAuthMiddleware(checks, Plain([&](ResponseWriter& w, Request&) {
      called = true;
      w.Write("editor");
    }));
    Request r;
    r.method = "GET";
    if (!c.authorization.empty()) r.headers.Add("Authorization", c.authorization);
    ResponseWriter w;
    testing_support::Call(guarded, w, r);
    EXPECT_EQ(called, c.passes);
    // A passing request reaches the handler unchanged, and the middleware adds no headers of its
    // own.
    if (c.passes) {
      EXPECT_EQ(w.status(), 200);
      EXPECT_TRUE(w.sent_header().empty());
      EXPECT_EQ(w.body(), "editor");
    } else {
      ExpectRefused(w);
    }
  }
}

// With an empty user table, even an empty name and password are refused, and the handler never
// runs.
TEST(BasicAuthMiddlewareTest, WithoutAccountsEveryoneIsRefused) {
  bool called = false;
  auto guarded = basicAuthMiddleware(std::make_shared<PasswordChecks>(Users{}),
                                     Plain([&](ResponseWriter&, Request&) { called = true; }));
  for (const std::string& authorization :
       {BasicAuthorization("qorm", kQormPassword), BasicAuthorization("", "")}) {
    Request r;
    r.headers.Add("Authorization", authorization);
    ResponseWriter w;
    testing_support::Call(guarded, w, r);
    ExpectRefused(w);
  }
  EXPECT_FALSE(called);
}

// `method` `path` through `router` from "localhost:8018", with the Authorization and Origin values
// given unless they are empty.
ResponseWriter Serve(const platform::http::Router& router, const std::string& method,
                     const std::string& path, const std::string& authorization,
                     const std::string& origin = "") {
  // target and path both get the raw path. Authorization and Origin are added only when non-empty,
  // so "" means the header is absent.
  Request r;
  r.method = method;
  r.target = path;
  r.path = path;
  r.headers.Add("Host", "localhost:8018");
  if (!authorization.empty()) r.headers.Add("Authorization", authorization);
  if (!origin.empty()) r.headers.Add("Origin", origin);
  ResponseWriter w;
  testing_support::Call(router, w, r);
  return w;
}

ResponseWriter Get(const platform::http::Router& router, const std::string& path,
                   const std::string& authorization) {
  return Serve(router, "GET", path, authorization);
}

TEST(EditorRoutesTest, TheEditorRoutesAreGuardedAndOtherPathsUnderTheirPrefixAreNotFound) {
  testing_support::TempDir dir;
  const platform::http::Router router = NewRouter(TestUsers());
  const std::string qorm = BasicAuthorization("qorm", kQormPassword);

  // Requests with no credentials or a wrong password are refused before the route does any work.
  ExpectRefused(Get(router, "/editor/n/", ""));
  ExpectRefused(Get(router, "/editor/e/999", ""));
  ExpectRefused(Get(router, "/editor/e/999", BasicAuthorization("qorm", "wrong")));

  // In the empty store the first post gets id 1, and the redirect points to its editor page.
  ResponseWriter created = Get(router, "/editor/n/", qorm);
  EXPECT_EQ(created.status(), 303);
  EXPECT_EQ(created.sent_header().Get("Location"), "/editor/e/1");
  EXPECT_EQ(Get(router, "/editor/e/1", qorm).status(), 200);
  EXPECT_EQ(Get(router, "/editor/e/999", qorm).body(), "sql: no rows in result set\n");

  // Paths under the prefix that match no route get 404 with no challenge, so a failed route match
  // is answered before credentials are checked.
  for (const char* path : {"/editor/", "/editor/x", "/editor/n", "/editor/e/5/", "/editor/e/"}) {
    SCOPED_TRACE(path);
    ResponseWriter w = Get(router, path, qorm);
    EXPECT_EQ(w.status(), 404);
    EXPECT_EQ(w.sent_header().Count("WWW-Authenticate"), 0u);
  }
}

// A foreign Origin gets 403 with no challenge, for both methods, both routes, and with or without
// valid credentials.
TEST(EditorRoutesTest, ACrossSiteRequestIsRefusedBeforeItsCredentialsAreChecked) {
  testing_support::TempDir dir;
  const platform::http::Router router = NewRouter(TestUsers());
  const std::string qorm = BasicAuthorization("qorm", kQormPassword);
  for (const char* method : {"GET", "POST"}) {
    for (const char* path : {"/editor/n/", "/editor/e/1"}) {
      for (const std::string& authorization : {qorm, std::string()}) {
        SCOPED_TRACE(std::string(method) + " " + path + " " + authorization);
        ResponseWriter w = Serve(router, method, path, authorization, "http://evil.example");
        EXPECT_EQ(w.status(), 403);
        EXPECT_FALSE(w.sent_header().Has("WWW-Authenticate"));
      }
    }
  }
  // Nothing reached the store, which makes its file on first use.
  EXPECT_FALSE(std::filesystem::exists("kestrino.db"));
}

TEST(AccountsTest, OnlyWellFormedBcryptLinesWithANameGiveAccountsAndEveryOtherLineIsSkipped) {
  const std::string bad_hash = "not a bcrypt hash ($2a$, $2b$ or $2y$)";
  // The salt and digest of "b-password" at cost 4: 53 characters of bcrypt's alphabet.
  const std::string body = "a5iRxvpfS7JsQgjBQr0xOO2DdZXkCjEU//iRHCKwANa.0fn6peI/O";
  // Returns a copy of body with one character replaced, to probe the alphabet check at that
  // position.
  auto with = [&body](std::size_t at, char c) {
    std::string changed = body;
    changed[at] = c;
    return changed;
  };
  struct Line {
    std::string text;
    std::string skipped;  // why it is skipped; empty when it is not
  } lines[] = {
      {"qorm:" + TestUsers().at("qorm") + "\r", ""},
      {"", ""},
      {"b:$2b$04$" + body, ""},
      {"a:$2a$04$" + body, ""},
      {"c:$2y$31$" + body, ""},
      {"u:p", bad_hash},
      {"u:$apr1$yDi4nUKV$3wwCJjtMI3yqlvxolXlXT.", bad_hash},
      {"u:{SHA}UWuXg/ylF+7L0dBk2i0WUxCxl1k=", bad_hash},
      {"u:$2x$04$" + body, bad_hash},
      {"u:$2y$99$" + body, bad_hash},
      {"u:$2y$03$" + body, bad_hash},
      {"u:$2y$32$" + body, bad_hash},
      {"u:$2y$4$" + body + "x", bad_hash},
      {"u:$2y$04x" + body, bad_hash},
      {"u:$2y$04$" + with(52, '~'), bad_hash},
      {"u:$2y$04$" + with(20, '\0'), bad_hash},
      {"u:$2y$04$" + body + "x", bad_hash},
      {"u:$2y$04$" + body.substr(1), bad_hash},
      {":$2y$04$" + body, "empty user name"},
      {"pilu7", "no \":\""},
      {"qorm:" + TestUsers().at("pilu7"), ""},  // a name's first line counts
  };
  std::string text;
  std::vector<std::string> want_skipped;
  // Line numbers count from 1 and include the blank line, so each expected message names the
  // line's real position in the text.
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    text += lines[i].text + "\n";
    if (!lines[i].skipped.empty()) {
      want_skipped.push_back("line " + std::to_string(i + 1) + ": " + lines[i].skipped);
    }
  }
  // The first line ends in "\r" yet is kept, so lines ending in CRLF are read. Costs 04 and 31
  // pass while 03, 32, 99 and a one-digit cost fail, and "$2x$" is refused.
  const Accounts accounts = ParseUsers(text);
  std::vector<std::string> skipped;
  for (const platform::Error& e : accounts.skipped) skipped.push_back(e.text);
  EXPECT_EQ(skipped, want_skipped);
  std::vector<std::string> names;
  for (const auto& [name, hash] : accounts.users) names.push_back(name);
  // Names come out sorted ("a" before "b"), not in file order, and the second qorm line is dropped
  // without a message.
  EXPECT_THAT(names, testing::ElementsAre("a", "b", "c", "qorm"));
  EXPECT_TRUE(CheckPassword(accounts.users, "qorm", kQormPassword));
  EXPECT_TRUE(CheckPassword(accounts.users, "b", "b-password"));
  // "a" and "b" share one salt and digest under different prefixes, and both accept "b-password",
  // so $2a$ and $2b$ check alike.
  EXPECT_TRUE(CheckPassword(accounts.users, "a", "b-password"));
}

TEST(AccountsTest, UnknownNamesAreCheckedAgainstTheHashOfTheHighestCost) {
  const std::string body = "a5iRxvpfS7JsQgjBQr0xOO2DdZXkCjEU//iRHCKwANa.0fn6peI/O";
  // Neither first nor last by name, so neither end of the table stands in by chance.
  const Users users{
      {"a", "$2y$05$" + body}, {"b", "$2b$04$" + body}, {"m", "$2a$12$" + body},
      {"x", "$2y$10$" + body}, {"z", "$2y$04$" + body},
  };
  // The costs are 05, 04, 12, 10 and 04; the highest is 12, held by "m", so that whole hash is
  // returned.
  EXPECT_EQ(StandInHash(users), "$2a$12$" + body);
}

TEST(AccountsTest, AFileThatCannotBeReadIsAnErrorAndSkippedLinesNameIt) {
  testing_support::TempDir dir;
  auto missing = LoadUsers("editors.htpasswd");
  ASSERT_FALSE(missing);
  // The error text gives the operation, the path and the system's message.
  EXPECT_EQ(missing.error().text, "open editors.htpasswd: No such file or directory");

  std::ofstream("editors.htpasswd") << "qorm:" << TestUsers().at("qorm") << "\nbroken\n";
  auto accounts = LoadUsers("editors.htpasswd");
  ASSERT_TRUE(accounts);
  EXPECT_TRUE(CheckPassword(accounts->users, "qorm", kQormPassword));
  ASSERT_EQ(accounts->skipped.size(), 1u);
  // Messages from LoadUsers are prefixed with the file name, which ParseUsers leaves out.
  EXPECT_EQ(accounts->skipped[0].text, "editors.htpasswd: line 2: no \":\"");
}

TEST(AccountsTest, APasswordLongerThanBcryptReadsNeverPasses) {
  // bcrypt reads 72 bytes: without a limit, any text after them would pass too.
  const std::string password(kPasswordLimit, 'p');
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  ASSERT_NE(crypt_gensalt_rn("$2y$", 4, nullptr, 0, salt, sizeof salt), nullptr);
  crypt_data data{};
  // The hash is made directly with libcrypt, so the accounts code plays no part in producing it;
  // data holds the result and must outlive hash.
  const char* hash = crypt_rn(password.c_str(), salt, &data, sizeof data);
  ASSERT_NE(hash, nullptr);
  const Users users{{"qorm", hash}};
  // A password of exactly kPasswordLimit bytes passes, so the limit allows that length and refuses
  // anything longer.
  EXPECT_TRUE(CheckPassword(users, "qorm", password));
  EXPECT_FALSE(CheckPassword(users, "qorm", password + "WRONG"));
  EXPECT_FALSE(CheckPassword(users, "qorm", password + "p"));
}

}  // namespace
}  // namespace keshttp
