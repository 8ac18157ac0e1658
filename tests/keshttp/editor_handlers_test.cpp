/*
 * Exercises the editor's edit and new handlers against a real SQLite store that SetUp seeds before
 * each test. Edit builds a request for /editor/e/{postID} with an optional query and an optional
 * urlencoded body, and runs editHandler through testing_support::Call; New calls newHandler
 * directly. Stored and ExpectUnchanged read the store back through database::GetPost. The tests
 * pin down which methods save, where a save redirects, how bad numbers and incomplete forms are
 * answered, and how the new-post redirect picks its target.
 */
#include "keshttp/editor_handlers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "database/post.h"
#include "keshttp/editor.h"
#include "platform/http/form.h"
#include "support/http_call.h"
#include "support/temp_dir.h"

namespace keshttp {
namespace {

using platform::http::Request;
using platform::http::ResponseWriter;

// A store in a temporary working directory with post 7 ("Stari naslov", body "Stari tekst") and
// post 8 with a NULL body.
class EditorHandlersTest : public ::testing::Test {
 protected:
  // Runs after dir_ is constructed, so the relative "kestrino.db" is created inside the temporary
  // directory; markdown_content is left NULL in both rows.
  void SetUp() override {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("kestrino.db", &db), SQLITE_OK);
    char* message = nullptr;
    int rc = sqlite3_exec(
        db,
        "CREATE TABLE posts(id INTEGER NOT NULL PRIMARY KEY, date DATETIME, year INTEGER,"
        " month INTEGER, day INTEGER, post_title TEXT, title_slug TEXT, markdown_content TEXT,"
        " gemtext_content TEXT);"
        "INSERT INTO posts (id, date, year, month, day, post_title, title_slug, gemtext_content)"
        " VALUES (7, '2023-11-27 21:05:03', 2023, 11, 27, 'Stari naslov', 'stari-naslov',"
        " 'Stari tekst'),"
        " (8, '2023-11-28 08:00:00', 2023, 11, 28, 'Bez teksta', 'bez-teksta', NULL)",
        nullptr, nullptr, &message);
    // EXPECT rather than ASSERT, so the message is still freed and the connection still closed
    // when the script fails.
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
  }

  // A request to "/editor/e/`postID`"; a body goes as application/x-www-form-urlencoded.
  static ResponseWriter Edit(std::string method, std::string postID, std::string query = "",
                             std::string body = "") {
    Request r;
    r.method = std::move(method);
    r.path = "/editor/e/" + postID;
    r.target = r.path;
    r.raw_query = std::move(query);
    // The Content-Type header is added only when there is a body, so query-only requests carry no
    // form body type.
    if (!body.empty()) r.headers.Add("Content-Type", "application/x-www-form-urlencoded");
    r.read_body = testing_support::FixedBody(std::move(body));
    // The handler reads the post number from the route variable, so the variable must match the
    // path.
    r.vars = {{"postID", std::move(postID)}};
    ResponseWriter w;
    testing_support::Call(editHandler, w, r);
    return w;
  }

  static ResponseWriter New(std::string method) {
    Request r;
    r.method = std::move(method);
    r.path = r.target = "/editor/n/";
    ResponseWriter w;
    newHandler(w, r);
    return w;
  }

  static database::Post Stored(int64_t id) {
    auto post = database::GetPost(id);
    // A failed lookup marks the test failed but returns a default Post, so the caller's field
    // checks also fail instead of crashing.
    EXPECT_TRUE(post) << post.error().text;
    return post.value_or(database::Post{});
  }

  static void ExpectUnchanged() {
    database::Post post = Stored(7);
    EXPECT_EQ(post.Title, "Stari naslov");
    EXPECT_EQ(post.GemtextContent.String, "Stari tekst");
    EXPECT_EQ(post.TitleSlug, "stari-naslov");
  }

  testing_support::TempDir dir_;
};

TEST_F(EditorHandlersTest, ShowingTheFormSavesNothing) {
  // Only the exact method "POST" saves. Lowercase and mixed-case spellings are treated like GET
  // and show the form, even when both the query and the body hold complete form values.
  for (const char* method : {"GET", "HEAD", "PUT", "post", "Post"}) {
    SCOPED_TRACE(method);
    ResponseWriter w = Edit(method, "7", "title=Q&editor=q", "title=B&editor=b");
    EXPECT_EQ(w.status(), 200);
    // The form page goes out with no header fields set.
    EXPECT_TRUE(w.sent_header().empty());
    EXPECT_EQ(w.body(), editorHtml5Page(Stored(7)));
    ExpectUnchanged();
  }
  // Post 8 has a NULL body, which shows as an empty textarea.
  EXPECT_NE(Edit("GET", "8").body().find("columns=\"80\"></textarea>"), std::string::npos);
}

TEST_F(EditorHandlersTest, APostSavesTheBodyValuesAndRedirectsToThePostAsTheNumberWasWritten) {
  ResponseWriter w =
      Edit("POST", "7", "title=Iz+upita", "title=Moj+%C4%8Dlanak&editor=Red+1%0D%0ARed+2&ID=8");
  EXPECT_EQ(w.status(), 303);
  EXPECT_EQ(w.sent_header().Get("Location"), "/p/7/moj-clanak");
  EXPECT_EQ(w.body(), "");
  database::Post post = Stored(7);
  EXPECT_EQ(post.Title, "Moj članak");
  EXPECT_EQ(post.GemtextContent.String, "Red 1\r\nRed 2");
  EXPECT_TRUE(post.GemtextContent.Valid);
  EXPECT_EQ(post.TitleSlug, "moj-clanak");
  // Post 8 is untouched, so the body's ID field did not pick the target.
  EXPECT_EQ(Stored(8).Title, "Bez teksta");

  // The Location reuses the number exactly as written in the path, so "007" redirects to
  // /p/007/drugi while post 7 is the one saved.
  for (const char* written : {"007", "+7", "+0007"}) {
    SCOPED_TRACE(written);
    EXPECT_EQ(Edit("POST", written, "", "title=Drugi&editor=x").sent_header().Get("Location"),
              std::string("/p/") + written + "/drugi");
  }
  // A title made only of punctuation gives an empty slug, so the Location ends in a slash.
  EXPECT_EQ(Edit("POST", "7", "", "title=%21%21%21&editor=x").sent_header().Get("Location"),
            "/p/7/");

  // A title too long for many HTTP libraries' header fields is stored and answered alike.
  const std::string long_title(70000, 'a');
  w = Edit("POST", "7", "", "title=" + long_title + "&editor=x");
  EXPECT_EQ(w.status(), 303);
  EXPECT_EQ(w.sent_header().Get("Location"), "/p/7/" + long_title);
  EXPECT_EQ(Stored(7).Title, long_title);
}

TEST_F(EditorHandlersTest, SavingAnEmptyBodyStoresTheEmptyText) {
  // An empty editor value is stored as a valid empty string, not as NULL.
  ASSERT_EQ(Edit("POST", "8", "", "title=Prazan&editor=").status(), 303);
  database::Post post = Stored(8);
  EXPECT_TRUE(post.GemtextContent.Valid);
  EXPECT_EQ(post.GemtextContent.String, "");
  // After this save post 8 holds empty text, and New sends the editor back to post 8 instead of
  // creating post 9.
  EXPECT_EQ(New("GET").sent_header().Get("Location"), "/editor/e/8");
}

// The 500 reply carries the error text plus a line feed, for GET and POST alike.
// "9223372036854775808" is one past the largest int64, so it is reported as out of range rather
// than as bad syntax.
TEST_F(EditorHandlersTest, BadNumbersAndMissingPostsAreAnswered500) {
  struct Case {
    std::string method, postID, body;
  } cases[] = {
      {"GET", "999", "sql: no rows in result set\n"},
      {"POST", "999", "sql: no rows in result set\n"},
      {"GET", "x", "ParseNumber: parsing \"x\": invalid syntax\n"},
      {"POST", "7x", "ParseNumber: parsing \"7x\": invalid syntax\n"},
      {"GET", "9223372036854775808",
       "ParseNumber: parsing \"9223372036854775808\": value out of range\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.postID);
    ResponseWriter w = Edit(c.method, c.postID, "", "title=T&editor=e");
    EXPECT_EQ(w.status(), 500);
    EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(w.body(), c.body);
  }
  // None of the failed POSTs touched post 7.
  ExpectUnchanged();
}

TEST_F(EditorHandlersTest, ASaveWithoutBothValuesOrWithARefusedBodyStoresNothing) {
  struct Case {
    std::string query, body, reply;
  } cases[] = {
      {"", "title=T", "missing form value \"editor\"\n"},
      {"", "editor=e", "missing form value \"title\"\n"},
      {"", "", "missing form value \"title\"\n"},
      {"title=T&editor=e",
       "title=B&editor=" + std::string(platform::http::kUrlEncodedFormLimit, 'x'),
       "form body larger than 10 MiB\n"},
  };
  // A missing title is reported before a missing editor value, so an empty body names the title.
  // The last case's body exceeds kUrlEncodedFormLimit by its prefix; it is refused with 400 even
  // though the query holds a complete form.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ResponseWriter w = Edit("POST", "7", c.query, c.body);
    EXPECT_EQ(w.status(), 400);
    EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(w.body(), c.reply);
  }
  ExpectUnchanged();
  // The query alone may carry a complete form.
  EXPECT_EQ(Edit("POST", "7", "title=Q&editor=q").status(), 303);
  EXPECT_EQ(Stored(7).Title, "Q");
}

TEST_F(EditorHandlersTest, NewRedirectsToTheSameEmptyPostUntilItIsSaved) {
  // The first call creates post 9, the next number after the seeded posts. Post 8 is not picked,
  // because its body is NULL rather than empty.
  ResponseWriter first = New("GET");
  EXPECT_EQ(first.status(), 303);
  EXPECT_EQ(first.sent_header().Get("Location"), "/editor/e/9");
  EXPECT_EQ(first.sent_header().Get("Content-Type"), "text/html; charset=utf-8");
  // A GET redirect carries a short HTML link to the target; the POST redirect below carries no
  // body.
  EXPECT_EQ(first.body(), "<a href=\"/editor/e/9\">See Other</a>.\n\n");

  ResponseWriter again = New("POST");
  EXPECT_EQ(again.status(), 303);
  EXPECT_EQ(again.sent_header().Get("Location"), "/editor/e/9");
  EXPECT_EQ(again.body(), "");
  // The placeholder post is stored with the title "Novi Clanak" before anything is typed.
  database::Post post = Stored(9);
  EXPECT_EQ(post.Title, "Novi Clanak");

  ASSERT_EQ(Edit("POST", "9", "", "title=Gotov&editor=Tekst").status(), 303);
  // Once post 9 holds text, the next New creates post 10.
  EXPECT_EQ(New("GET").sent_header().Get("Location"), "/editor/e/10");
}

}  // namespace
}  // namespace keshttp
