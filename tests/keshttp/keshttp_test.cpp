/*
 * Tests the server's wiring: NewRouter's routes and their replies on an empty store, the built-in
 * static files, how the editor account file is loaded and logged, and how Serve ends when its
 * address is taken. Get sends a bare GET through the router with testing_support::Call. StaticFile
 * reads the expected bytes straight from the compiled-in staticFiles table, so each served body
 * can be compared with it.
 */
#include "keshttp/keshttp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "keshttp/static_files.h"
#include "keshttp/test_users.h"
#include "support/http_call.h"
#include "support/temp_dir.h"

namespace keshttp {
namespace {

using platform::http::Request;
using platform::http::ResponseWriter;

ResponseWriter Get(const platform::http::Router& router, const std::string& path) {
  Request r;
  r.method = "GET";
  r.target = path;
  r.path = path;
  ResponseWriter w;
  testing_support::Call(router, w, r);
  return w;
}

std::string_view StaticFile(std::string_view name) {
  for (const auto& file : staticFiles) {
    if (file.name == name) return file.data;
  }
  // An unknown name gives an empty view, which the static test treats as a missing file.
  return {};
}

TEST(RoutesTest, EachPathReachesItsPageOrTheNotFoundReply) {
  // The temporary directory leaves the store empty, so lists show headings only and post 7 does
  // not exist.
  testing_support::TempDir dir;
  const platform::http::Router router = NewRouter();
  struct Case {
    std::string path;
    int status;
    std::string body_part;
  };
  // Routes match exactly: a missing or extra trailing slash, or a post path without its slug,
  // falls through to 404. The editor paths answer 401 rather than the store's 500 for the absent
  // post 7. "/y/x/m/y/" fails on the year "x" before the month is read.
  const Case cases[] = {
      {"/", 200, "<h1>TolmaRivna</h1>\n<h2>Najnoviji članci</h2>\n\n\t</div>"},
      {"/p/7/any-slug", 500, "sql: no rows in result set\n"},
      {"/a/", 200, "<h1># Arhiva: </h1>\n\n\t</div>"},
      {"/y/2023/", 200, "<h1># Arhiva za 2023\n\n</h1>\n\n\t</div>"},
      {"/y/2023/m/7/", 200, "<h1># Arhiva za 2023-7\n\n</h1>\n\n\t</div>"},
      {"/y/x/m/y/", 500, "ParseNumber: parsing \"x\": invalid syntax\n"},
      {"/a", 404, "404 page not found\n"},
      {"/p/7/", 404, "404 page not found\n"},
      {"/y/2023", 404, "404 page not found\n"},
      {"/static", 404, "404 page not found\n"},
      {"/static/nothing.js", 404, "404 page not found\n"},
      {"/editor/n/", 401, "Unauthorized.\n"},
      {"/editor/e/7", 401, "Unauthorized.\n"},
      {"/editor/n", 404, "404 page not found\n"},
      {"/editor/e/7/", 404, "404 page not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ResponseWriter w = Get(router, c.path);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_NE(w.body().find(c.body_part), std::string::npos) << w.body();
  }
}

TEST(RoutesTest, StaticFilesAreServedFromTheBuiltInTree) {
  const platform::http::Router router = NewRouter();
  for (std::string name : {"pen.js", "pen.css", "markdown.js"}) {
    SCOPED_TRACE(name);
    ResponseWriter w = Get(router, "/static/" + name);
    EXPECT_EQ(w.status(), 200);
    EXPECT_FALSE(StaticFile("static/" + name).empty());
    EXPECT_EQ(w.body(), StaticFile("static/" + name));
  }
  // The stylesheet is served with a text/css type carrying a UTF-8 charset.
  EXPECT_EQ(Get(router, "/static/pen.css").sent_header().Get("Content-Type"),
            "text/css; charset=utf-8");
}

TEST(EditorAccountsTest, EachSkippedLineAndAMissingOrEmptyTableGetOneLineOnStandardError) {
  // A well-formed account line for "qorm", built from the test users table.
  const std::string account = "qorm:" + testing_users::TestUsers().at("qorm") + "\n";
  const std::string none = "editor accounts: editors.htpasswd holds no account; "
                           "every editor request is refused";
  struct Case {
    std::optional<std::string> file;  // none: no file at all
    std::vector<std::string> lines;
    std::size_t accounts;
  } cases[] = {
      {std::nullopt,
       {"editor accounts: open editors.htpasswd: No such file or directory; every editor request "
        "is refused"},
       0},
      {"", {none}, 0},
      {"\n\r\n", {none}, 0},
      {"broken\n",
       {"editor accounts: editors.htpasswd: line 1: no \":\"; the line is skipped", none},
       0},
      {account, {}, 1},
      {"broken\n" + account,
       {"editor accounts: editors.htpasswd: line 1: no \":\"; the line is skipped"},
       1},
  };
  // Blank lines, including one holding only a carriage return, are skipped silently. A line
  // without ":" is logged with its number and skipped. Whenever no account remains, one more line
  // says every editor request is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.value_or("no file"));
    testing_support::TempDir dir;
    if (c.file) dir.WriteFile("editors.htpasswd", *c.file);
    testing::internal::CaptureStderr();
    const Users users = LoadEditorAccounts("editors.htpasswd");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(users.size(), c.accounts);
    std::vector<std::string> logged;
    std::istringstream entries(log);
    for (std::string entry; std::getline(entries, entry);) {
      // Each log line starts with a 19-character date and time plus a space; those 20 characters
      // are cut off before the message is compared.
      EXPECT_TRUE(std::regex_search(entry, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )")))
          << entry;
      logged.push_back(entry.substr(20));
    }
    EXPECT_EQ(logged, c.lines);
  }
}

TEST(ServeTest, APortInUseEndsTheProcessWithTheFatalLine) {
  // Binding port 0 on loopback lets the system pick a free port, which getsockname then reads
  // back. The socket keeps listening, so Serve's bind on the same address fails.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t size = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  const std::string address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  testing_support::TempDir dir;
  // With a valid account file the loader logs nothing, so the fatal listen line is the first thing
  // on standard error, as the anchored pattern requires.
  dir.WriteFile("editors.htpasswd", "qorm:" + testing_users::TestUsers().at("qorm") + "\n");

  // EXPECT_EXIT runs Serve in a child process, which must exit with code 1.
  EXPECT_EXIT(Serve(address), testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} error:listen tcp " + address +
                  ": bind: ");
  close(fd);
}

}  // namespace
}  // namespace keshttp
