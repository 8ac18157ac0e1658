// The built program's web site on port 8018, fetched with curl.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "e2e/kestrino_process.h"
#include "support/temp_dir.h"

namespace {

using e2e::KestrinoProcess;

// Holds one parsed curl reply. When the output has no blank line ending the headers, status stays
// 0 and head and body stay empty.
struct Reply {
  int status = 0;
  std::string head;  // status line and header lines, each ending in "\r\n"
  std::string body;

  // Requiring "\r\n" on both sides matches a whole header line. A shorter value such as
  // "Content-Type: text/html" therefore does not match "Content-Type: text/html; charset=utf-8",
  // and the status line, which has no "\r\n" before it, is never matched.
  bool HasHeader(const std::string& line) const {
    return head.find("\r\n" + line + "\r\n") != std::string::npos;
  }
};

// GET http://127.0.0.1:8018`path` with curl's extra `options`; the path is sent as written.
Reply Get(const std::string& path, const std::string& options = "") {
  // -i puts the headers in the output, and --path-as-is keeps "/../" so the server sees the
  // unclean path. The options are pasted in unquoted, so callers may pass several flags. The
  // single quotes stop the shell from acting on "?" or "&" in the path.
  std::string out = e2e::Run("curl -sS -i --path-as-is --max-time 10 " + options +
                             " 'http://127.0.0.1:8018" + path + "'");
  Reply reply;
  std::size_t end = out.find("\r\n\r\n");
  if (end == std::string::npos) return reply;
  // The head keeps the last header's "\r\n" so that HasHeader can match that header. For example,
  // "HTTP/1.1 200 OK\r\nA: b\r\n\r\nx" gives the head "HTTP/1.1 200 OK\r\nA: b\r\n" and the body
  // "x".
  reply.head = out.substr(0, end + 2);
  reply.body = out.substr(end + 4);
  // The status is the number after the first space of the status line, and atoi stops at the next
  // space, so "HTTP/1.1 404 Not Found" gives 404.
  reply.status = std::atoi(reply.head.substr(reply.head.find(' ') + 1).c_str());
  return reply;
}

class WebTest : public ::testing::Test {
 protected:
  // The sqlite3 tool creates the table and one post with id 1, holding gemtext but NULL markdown,
  // before the program starts. This way the program finds an existing database, and every test
  // waits until the web port answers.
  void SetUp() override {
    ASSERT_TRUE(e2e::WriteCertificate());
    e2e::WriteAccounts();
    ASSERT_EQ(
        std::system("sqlite3 kestrino.db \"CREATE TABLE posts(id INTEGER NOT NULL PRIMARY KEY,"
                    " date DATETIME, year INTEGER, month INTEGER, day INTEGER, post_title TEXT,"
                    " title_slug TEXT, markdown_content TEXT, gemtext_content TEXT);"
                    " INSERT INTO posts VALUES (1, '2023-11-27 21:05:03', 2023, 11, 27,"
                    " 'Prvi članak', 'prvi-clanak', NULL, 'Jedan red.');\""),
        0);
    // The optional delays starting the process until the certificate, accounts and database are in
    // place.
    program_.emplace();
    ASSERT_TRUE(program_->WaitForPort(8018)) << program_->Stderr();
  }

  // dir_ is declared before program_, so it is destroyed after the process and the directory
  // outlives the running program.
  testing_support::TempDir dir_;
  std::optional<KestrinoProcess> program_;
};

// Every reader page must be a full HTML document with the doctype first and "</html>" last, and
// must contain its own fragment. A post fetched with the wrong slug still renders and carries the
// editor link for post 1.
TEST_F(WebTest, ReaderPagesAreHTMLInThePageFrame) {
  const std::string post_line =
      "<p>&#8227; <a href=\"/p/1/prvi-clanak\">2023-11-27 - Prvi članak</a><br>\n</p>\n";
  struct Case {
    std::string path;
    std::string fragment;
  };
  const Case cases[] = {
      {"/", "<h1>TolmaRivna</h1>\n<h2>Najnoviji članci</h2>\n" + post_line},
      {"/p/1/any-slug", "/editor/e/1"},
      {"/a/", "<h1># Arhiva: </h1>\n<p> &#8227; <a href=\"/y/2023/\">Godina 2023.</a><br>\n</p>\n"},
      {"/y/2023/",
       "<h1># Arhiva za 2023\n\n</h1>\n<p>   &#8227; <a "
       "href=\"/y/2023/m/11/\">2023-11</a><br>\n</p>\n"},
      {"/y/2023/m/11/", "<h1># Arhiva za 2023-11\n\n</h1>\n" + post_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Reply reply = Get(c.path);
    EXPECT_EQ(reply.status, 200) << reply.head;
    EXPECT_TRUE(reply.HasHeader("Content-Type: text/html; charset=utf-8")) << reply.head;
    EXPECT_TRUE(reply.body.starts_with("\n<!DOCTYPE html>\n")) << reply.body;
    EXPECT_TRUE(reply.body.ends_with("</html>\n")) << reply.body;
    EXPECT_NE(reply.body.find(c.fragment), std::string::npos) << reply.body;
  }
  EXPECT_EQ(program_->Stderr(), "");
}

TEST_F(WebTest, UnknownPathsUncleanPathsAndBadNumbersGetTheirReplies) {
  // Unlike "/a/", "/a" gets the plain-text 404 on the web site.
  Reply missing = Get("/a");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.HasHeader("Content-Type: text/plain; charset=utf-8")) << missing.head;
  EXPECT_EQ(missing.body, "404 page not found\n");

  // A path containing ".." is answered with a permanent redirect to its cleaned form, and the
  // query string is kept.
  Reply moved = Get("/a/../?x=1");
  EXPECT_EQ(moved.status, 301);
  EXPECT_TRUE(moved.HasHeader("Location: /?x=1")) << moved.head;
  EXPECT_EQ(moved.body, "");

  // An unparsable year and a missing post both come back as status 500, with the error text as the
  // body.
  Reply bad = Get("/y/20x3/");
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(bad.body, "ParseNumber: parsing \"20x3\": invalid syntax\n");

  Reply gone = Get("/p/7/x");
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.body, "sql: no rows in result set\n");
}

TEST_F(WebTest, StaticFilesAreListedTypedAndServedByRange) {
  // The listing is HTML naming each file in alphabetical order, inside a pre block.
  Reply listing = Get("/static/");
  EXPECT_EQ(listing.status, 200);
  EXPECT_TRUE(listing.HasHeader("Content-Type: text/html; charset=utf-8")) << listing.head;
  EXPECT_EQ(listing.body,
            "<pre>\n<a href=\"markdown.js\">markdown.js</a>\n<a href=\"pen.css\">pen.css</a>\n"
            "<a href=\"pen.js\">pen.js</a>\n</pre>\n");

  Reply css = Get("/static/pen.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_TRUE(css.HasHeader("Content-Type: text/css; charset=utf-8")) << css.head;
  EXPECT_TRUE(css.HasHeader("Content-Length: " + std::to_string(css.body.size()))) << css.head;

  Reply js = Get("/static/pen.js");
  ASSERT_EQ(js.status, 200);
  // The body must have at least 10 bytes, so that the range 0-9 lies wholly inside the file.
  ASSERT_GE(js.body.size(), 10u);
  // The range request must give 206 and exactly the first ten bytes, and Content-Range must carry
  // the full length measured from the whole fetch above.
  Reply part = Get("/static/pen.js", "-r 0-9");
  EXPECT_EQ(part.status, 206);
  EXPECT_TRUE(part.HasHeader("Content-Range: bytes 0-9/" + std::to_string(js.body.size())))
      << part.head;
  EXPECT_EQ(part.body, js.body.substr(0, 10));
}

// A password one letter off is refused with the Basic challenge. The new post gets id 2 because id
// 1 already exists, and the other editor account can open it. A save is refused or accepted by its
// headers alone, and the accepted one redirects to the post's slug.
TEST_F(WebTest, EditorsCreateAndSaveAPost) {
  const std::string qorm = e2e::kQormCredentials;
  Reply refused = Get("/editor/n/", "-u 'qorm:e2e qorm passwore'");
  EXPECT_EQ(refused.status, 401);
  EXPECT_TRUE(refused.HasHeader("Www-Authenticate: Basic realm=\"Restricted\"")) << refused.head;
  EXPECT_EQ(refused.body, "Unauthorized.\n");

  Reply created = Get("/editor/n/", qorm);
  EXPECT_EQ(created.status, 303);
  ASSERT_TRUE(created.HasHeader("Location: /editor/e/2")) << created.head;

  Reply form = Get("/editor/e/2", e2e::kPiluCredentials);
  EXPECT_EQ(form.status, 200);
  EXPECT_TRUE(form.HasHeader("Content-Type: text/html; charset=utf-8")) << form.head;
  EXPECT_NE(form.body.find("value=\"Novi Clanak\""), std::string::npos) << form.body;

  // A browser's save from another site is refused; one from the editor's own page is stored.
  const std::string form_values =
      " --data-urlencode 'title=Drugi članak & više' --data-urlencode 'editor=Prvi red.'";
  // The credentials and form values are the same as in the accepted save below; only the headers
  // differ, so the 403 comes from the cross-site check.
  Reply foreign = Get("/editor/e/2", qorm + " -H 'Origin: http://evil.example'" + form_values);
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body, "403 Forbidden: cross-site request\n");
  Reply saved = Get("/editor/e/2", qorm + " -H 'Origin: http://127.0.0.1:8018'" +
                                       " -H 'Sec-Fetch-Site: same-origin'" + form_values);
  EXPECT_EQ(saved.status, 303);
  // The slug comes from the title: "Drugi članak & više" becomes "drugi-clanak-and-vise", so "&"
  // turns into "and" and letters lose their marks.
  ASSERT_TRUE(saved.HasHeader("Location: /p/2/drugi-clanak-and-vise")) << saved.head;
  EXPECT_EQ(saved.body, "");

  Reply page = Get("/p/2/drugi-clanak-and-vise");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Drugi članak & više"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("Prvi red."), std::string::npos) << page.body;
  EXPECT_EQ(program_->Stderr(), "");
}

}  // namespace
