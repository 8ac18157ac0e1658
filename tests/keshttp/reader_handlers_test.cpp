/*
 * Tests the reader handlers against a SQLite file in a temporary working directory, calling each
 * handler directly with route variables as a router would supply them. FillStore inserts four
 * posts spread over two years. ExpectPage compares a reply with html5Page wrapped around the
 * expected fragment, so each test states only the inner HTML. Lists are newest first, numbers in
 * the route may carry a plus sign or leading zeros, and every failure becomes a 500 plain-text
 * reply.
 */
#include "keshttp/reader_handlers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "database/link.h"
#include "database/post.h"
#include "keshttp/template.h"
#include "platform/http/handler.h"
#include "support/temp_dir.h"

namespace keshttp {
namespace {

using Handler = platform::http::PlainHandler;
using platform::http::Request;
using platform::http::ResponseWriter;

// IF NOT EXISTS lets every Exec call put the schema in front of its statements: the table is
// created on the first call and left alone after that.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS posts(id INTEGER NOT NULL PRIMARY KEY, date DATETIME, year INTEGER,"
    " month INTEGER, day INTEGER, post_title TEXT, title_slug TEXT, markdown_content TEXT,"
    " gemtext_content TEXT)";

// A store in a temporary working directory, filled through SQLite before the store opens it.
class ReaderHandlersTest : public ::testing::Test {
 protected:
  // Each call opens and closes its own connection, so the file is complete before a handler's
  // store reads it.
  void Exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("kestrino.db", &db), SQLITE_OK);
    char* message = nullptr;
    int rc =
        sqlite3_exec(db, (std::string(kSchema) + ";" + sql).c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
  }

  // Two posts in November 2023 (one of them still without a body), one in September 2023, one in
  // 2022 with a NULL body; titles and slugs carry markup, which no page escapes.
  void FillStore() {
    // Post 4's body is the empty string and post 1's is NULL, and the index and month pages treat
    // them differently.
    Exec(
        "INSERT INTO posts (id, date, year, month, day, post_title, title_slug, gemtext_content) "
        "VALUES"
        " (1, '2022-05-01 10:00:00', 2022, 5, 1, 'Old', 'old', NULL),"
        " (2, '2023-09-03 10:00:00', 2023, 9, 3, 'Moj članak', 'moj-clanak', 'Prvi red'),"
        " (3, '2023-11-27 21:05:03', 2023, 11, 27, '<em>Novo</em> & x', 'a\"b', '# Naslov\n*jaki* "
        "tekst'),"
        " (4, '2023-11-28 08:00:00', 2023, 11, 28, 'Novi Clanak', 'new-post', '')");
  }

  ResponseWriter Serve(const Handler& handler,
                       std::vector<std::pair<std::string, std::string>> vars) {
    Request r;
    r.method = "GET";
    r.vars = std::move(vars);
    ResponseWriter w;
    handler(w, r);
    return w;
  }

  testing_support::TempDir dir_;
};

void ExpectPage(const ResponseWriter& w, const std::string& fragment) {
  EXPECT_EQ(w.status(), 200);
  // Successful pages set no Content-Type, unlike the failure replies.
  EXPECT_EQ(w.sent_header().Count("Content-Type"), 0u);
  EXPECT_EQ(w.body(), html5Page(fragment));
}

TEST_F(ReaderHandlersTest, IndexListsPostsWithABodyNewestFirst) {
  FillStore();
  // Posts 4 (empty body) and 1 (NULL body) are left out. Dates are written without zero padding,
  // as in "2023-9-3", and the title and slug go in unescaped.
  ExpectPage(Serve(indexHandler, {}),
             "<h1>TolmaRivna</h1>\n<h2>Najnoviji članci</h2>\n"
             "<p>&#8227; <a href=\"/p/3/a\"b\">2023-11-27 - <em>Novo</em> & x</a><br>\n</p>\n"
             "<p>&#8227; <a href=\"/p/2/moj-clanak\">2023-9-3 - Moj članak</a><br>\n</p>\n");
}

TEST_F(ReaderHandlersTest, IndexOfAnEmptyStoreHasTheHeadingsAlone) {
  ExpectPage(Serve(indexHandler, {}), "<h1>TolmaRivna</h1>\n<h2>Najnoviji članci</h2>\n");
}

TEST_F(ReaderHandlersTest, ArchiveListsTheYearsUnderTheStoreHeading) {
  FillStore();
  // Years are listed newest first, each linking to its year page.
  ExpectPage(Serve(archiveHandler, {}),
             "<h1># Arhiva: </h1>\n"
             "<p> &#8227; <a href=\"/y/2023/\">Godina 2023.</a><br>\n</p>\n"
             "<p> &#8227; <a href=\"/y/2022/\">Godina 2022.</a><br>\n</p>\n");
}

TEST_F(ReaderHandlersTest, YearListsItsMonthsInPlainDecimalHoweverTheYearIsWritten) {
  FillStore();
  const std::string fragment =
      "<h1># Arhiva za 2023\n\n</h1>\n"
      "<p>   &#8227; <a href=\"/y/2023/m/11/\">2023-11</a><br>\n</p>\n"
      "<p>   &#8227; <a href=\"/y/2023/m/9/\">2023-9</a><br>\n</p>\n";
  // All four spellings parse to 2023, and the heading and links print it plainly.
  for (const char* year : {"2023", "+2023", "02023", "+0002023"}) {
    SCOPED_TRACE(year);
    ExpectPage(Serve(yearHandler, {{"year", year}}), fragment);
  }
}

TEST_F(ReaderHandlersTest, MonthListsAllItsPostsAlsoThoseWithoutABody) {
  FillStore();
  const std::string fragment =
      "<h1># Arhiva za 2023-11\n\n</h1>\n"
      "<p>&#8227; <a href=\"/p/4/new-post\">2023-11-28 - Novi Clanak</a><br>\n</p>\n"
      "<p>&#8227; <a href=\"/p/3/a\"b\">2023-11-27 - <em>Novo</em> & x</a><br>\n</p>\n";
  // Post 4 is listed here although its body is empty, so the month page does not filter on the
  // body as the index does.
  ExpectPage(Serve(monthHandler, {{"year", "2023"}, {"month", "11"}}), fragment);
  // "+02023" and "011" reach the same page.
  ExpectPage(Serve(monthHandler, {{"year", "+02023"}, {"month", "011"}}), fragment);
}

TEST_F(ReaderHandlersTest, YearsAndMonthsWithoutPostsShowTheHeadingAlone) {
  FillStore();
  // Years and months are not range-checked: 0, -5 and month 13 parse and simply find no posts.
  ExpectPage(Serve(yearHandler, {{"year", "0"}}), "<h1># Arhiva za 0\n\n</h1>\n");
  ExpectPage(Serve(yearHandler, {{"year", "-5"}}), "<h1># Arhiva za -5\n\n</h1>\n");
  ExpectPage(Serve(monthHandler, {{"year", "2023"}, {"month", "13"}}),
             "<h1># Arhiva za 2023-13\n\n</h1>\n");
}

TEST_F(ReaderHandlersTest, PostShowsItsHTMLPageWhateverTheSlugOrNumberForm) {
  FillStore();
  auto post = database::GetPost(3);
  ASSERT_TRUE(post.has_value());
  // The expected fragment comes from the post's own HTMLPage, so the handler adds nothing around
  // it except the frame.
  const std::string fragment = post->HTMLPage();
  EXPECT_NE(fragment.find("<em>Novo</em> & x"), std::string::npos) << fragment;
  for (const char* id : {"3", "+3", "003"}) {
    SCOPED_TRACE(id);
    // The slug is ignored: "anything" still shows post 3.
    ExpectPage(Serve(postHandler, {{"postID", id}, {"slug", "anything"}}), fragment);
  }
}

// Every failure is a 500 plain-text reply with the error's text and a line feed.
TEST_F(ReaderHandlersTest, FailuresAnswer500WithTheErrorText) {
  FillStore();
  struct Case {
    Handler handler;
    std::vector<std::pair<std::string, std::string>> vars;
    std::string body;
  };
  // "9223372036854775808" is one past the largest int64 and "-99999999999999999999" lies below the
  // smallest, so both are reported as out of range. A lone "+" has no digits and is invalid
  // syntax. A quote in the input appears backslash-escaped inside the quoted value.
  const Case cases[] = {
      {postHandler, {{"postID", "99"}, {"slug", "x"}}, "sql: no rows in result set\n"},
      {postHandler,
       {{"postID", "abc"}, {"slug", "x"}},
       "ParseNumber: parsing \"abc\": invalid syntax\n"},
      {postHandler,
       {{"postID", "9223372036854775808"}, {"slug", "x"}},
       "ParseNumber: parsing \"9223372036854775808\": value out of range\n"},
      {yearHandler, {{"year", "2023x"}}, "ParseNumber: parsing \"2023x\": invalid syntax\n"},
      {yearHandler, {{"year", "+"}}, "ParseNumber: parsing \"+\": invalid syntax\n"},
      {monthHandler,
       {{"year", "y\"1"}, {"month", "m"}},
       "ParseNumber: parsing \"y\\\"1\": invalid syntax\n"},
      {monthHandler,
       {{"year", "2023"}, {"month", "-99999999999999999999"}},
       "ParseNumber: parsing \"-99999999999999999999\": value out of range\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ResponseWriter w = Serve(c.handler, c.vars);
    EXPECT_EQ(w.status(), 500);
    EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/plain; charset=utf-8");
    // Failure replies also set X-Content-Type-Options to nosniff.
    EXPECT_EQ(w.sent_header().Get("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(w.body(), c.body);
  }
}

TEST_F(ReaderHandlersTest, AStoreErrorOnAListReachesTheReaderUnchanged) {
  // A NULL year makes reading the year links fail, which gives a store error to compare with.
  Exec(
      "INSERT INTO posts (id, date, year, month, day, post_title, title_slug, gemtext_content)"
      " VALUES (1, 'd', NULL, 1, 1, 't', 's', 'b')");
  auto archive = database::GetAllYearLinks();
  ASSERT_FALSE(archive.has_value());
  ResponseWriter w = Serve(archiveHandler, {});
  EXPECT_EQ(w.status(), 500);
  // The reply body is the store's error text plus a line feed.
  EXPECT_EQ(w.body(), archive.error().text + "\n");
}

}  // namespace
}  // namespace keshttp
