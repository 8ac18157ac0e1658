// The site's documents, reached through routerA, against a store in a temporary directory.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "kesgemini/kesgemini.h"
#include "kesgemini/path_parts.h"
#include "support/temp_dir.h"

namespace kesgemini {
namespace {

// This is the header line of every successful answer, and also of error documents, which carry
// their text in the body.
const std::string kOk = "20 text/gemini; charset=utf-8\r\n";

// The answer of routerA to a request line.
std::string Get(const std::string& line) {
  // The router is built on the first call and reused by every later call and test.
  static const platform::gemini::Router routerA = newRouterA();
  auto url = platform::gemini::ParseUrl(line);
  EXPECT_TRUE(url.has_value()) << line;
  platform::gemini::Request request{.url = *url};
  platform::gemini::ResponseWriter w;
  // The router writes the whole answer, header line and body, into w, and output() returns it as
  // one string.
  routerA(w, request);
  return w.output();
}

class PagesTest : public testing::Test {
 protected:
  // Writes rows into ./kestrino.db before the store's first use.
  static void Exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("kestrino.db", &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // Four posts over two years. Post 3 has empty gemtext, post 7 has NULL gemtext, and post 1's
  // title contains "<&>", which must come out of the Gemini pages unescaped.
  void AddPosts() {
    Exec(R"(CREATE TABLE posts(id INTEGER NOT NULL PRIMARY KEY, date DATETIME, year INTEGER,
              month INTEGER, day INTEGER, post_title TEXT, title_slug TEXT, markdown_content TEXT,
              gemtext_content TEXT);
            INSERT INTO posts (id, date, year, month, day, post_title, title_slug, gemtext_content) VALUES
              (1, '2023-11-27 20:01:41', 2023, 11, 27, 'Prvi <&>', 'prvi', 'Tekst' || char(10) || '=> /a/ veza'),
              (2, '2023-11-05 08:00:00', 2023, 11, 5, 'Drugi', 'drugi', 'B'),
              (3, '2023-09-10 12:00:00', 2023, 9, 10, 'Treći', 'treci', ''),
              (7, '2022-01-02 10:00:00', 2022, 1, 2, 'Stari', 'stari', NULL);)");
  }

  testing_support::TempDir dir_;
};

// Only posts 1 and 2 are listed, because post 3's body is empty and post 7's is NULL. Days are
// unpadded, as in "2023-11-5". Each listed request line, including the empty one and a bare host,
// leads to the index.
TEST_F(PagesTest, IndexListsTheNewestPostsWithABody) {
  AddPosts();
  const std::string index = kOk +
                            "# TolmaRivna\n\n"
                            "## Najnoviji članci\n\n"
                            "=> /p/1/prvi 2023-11-27 - Prvi <&>\n"
                            "=> /p/2/drugi 2023-11-5 - Drugi\n"
                            "## Ostalo \n\n"
                            "=> /a/ Arhiva\n\n";
  for (const char* line : {"/", "", "//", "/x//", "gemini://localhost"}) EXPECT_EQ(Get(line), index) << line;
}

// With no posts, the fixed headings still appear, and both pages answer even though no database
// file existed beforehand.
TEST_F(PagesTest, IndexOfAnEmptyStoreHoldsTheFixedPiecesAlone) {
  EXPECT_EQ(Get("/"), kOk + "# TolmaRivna\n\n## Najnoviji članci\n\n## Ostalo \n\n=> /a/ Arhiva\n\n");
  EXPECT_EQ(Get("/a/"), kOk + "# Arhiva: \n\n");
}

// A post is looked up by id alone: "+01" parses as 1, the route letter matches in either case, and
// the slug is ignored. Post 7, with NULL gemtext, shows an empty body between the title and the
// date.
TEST_F(PagesTest, PostShowsItsGemtextPageWhateverTheSlug) {
  AddPosts();
  const std::string first = kOk + "# Prvi <&>\n\nTekst\n=> /a/ veza\n\n2023-11-27 20:01:41";
  EXPECT_EQ(Get("/p/1/prvi"), first);
  EXPECT_EQ(Get("/p/+01/wrong-slug"), first);
  EXPECT_EQ(Get("/P/1/x"), first);
  // Here part 2 is "7", so this request shows post 7.
  EXPECT_EQ(Get("p/5/7"), kOk + "# Stari\n\n\n\n2022-01-02 10:00:00");  // parts shift without a leading "/"
  EXPECT_EQ(Get("/p/99/x"), kOk + "Error: sql: no rows in result set");
  EXPECT_EQ(Get("/x/p/5/s"), kOk + "Error: ParseNumber: parsing \"p\": invalid syntax");
  EXPECT_EQ(Get("p/5/some-slug"), kOk + "Error: ParseNumber: parsing \"some-slug\": invalid syntax");
  // The last segment "a" is matched by the archive route before the post route gets a chance.
  EXPECT_EQ(Get("/p/5/a"), Get("/a/"));  // the archive route is tried first
  // An empty last segment matches no route, which gives Gemini status 51.
  EXPECT_EQ(Get("/p/5/"), "51 not found\r\n");
}

TEST_F(PagesTest, ArchiveListsTheYearsHighestFirst) {
  AddPosts();
  const std::string archive = kOk + "# Arhiva: \n\n=> /y/2023/ Godina 2023.\n=> /y/2022/ Godina 2022.\n";
  // A trailing slash, the letter's case, a percent-encoded letter ("%61") and a query string all
  // reach the same archive page.
  for (const char* line : {"/a/", "/a", "/A/", "/%61/", "a", "/a/?x"}) EXPECT_EQ(Get(line), archive) << line;
}

TEST_F(PagesTest, YearListsItsMonthsUnderItsHeading) {
  AddPosts();
  // Months come highest first and unpadded, under the heading and two blank lines.
  const std::string year = kOk + "# Arhiva za 2023\n\n\n\n=> /y/2023/m/11/ 2023-11\n=> /y/2023/m/9/ 2023-9\n";
  // A leading plus sign and leading zeros both parse to 2023.
  for (const char* line : {"/y/2023/", "/y/2023", "/Y/2023/", "/y/+2023/", "/y/0002023/"}) {
    EXPECT_EQ(Get(line), year) << line;
  }
  EXPECT_EQ(Get("/y/1999/"), kOk + "# Arhiva za 1999\n\n\n\n");
  // A negative year parses and simply finds no months.
  EXPECT_EQ(Get("/y/-5/"), kOk + "# Arhiva za -5\n\n\n\n");
  EXPECT_EQ(Get("/y//"), kOk + "Error: ParseNumber: parsing \"\": invalid syntax");
  // Without a leading "/" the year route sees two parts: part [2] is missing and reads as empty.
  EXPECT_EQ(Get("y/2023"), kOk + "Error: ParseNumber: parsing \"\": invalid syntax");
  EXPECT_EQ(Get("/x/y/2023"), kOk + "Error: ParseNumber: parsing \"y\": invalid syntax");
  // One more than the largest signed 64-bit value is reported as out of range rather than wrapping
  // around.
  EXPECT_EQ(Get("/y/9223372036854775808/"),
            kOk + "Error: ParseNumber: parsing \"9223372036854775808\": value out of range");
}

TEST_F(PagesTest, MonthListsItsPostsNewestFirst) {
  AddPosts();
  // Posts within a month come newest first, so day 27 precedes day 5.
  EXPECT_EQ(Get("/y/2023/m/11/"), kOk +
                                      "# Arhiva za 2023-11\n\n\n\n"
                                      "=> /p/1/prvi 2023-11-27 - Prvi <&>\n"
                                      "=> /p/2/drugi 2023-11-5 - Drugi\n");
  EXPECT_EQ(Get("/Y/2023/M/9"), kOk + "# Arhiva za 2023-9\n\n\n\n=> /p/3/treci 2023-9-10 - Treći\n");
  // Month 13 is not rejected; it simply matches no posts.
  EXPECT_EQ(Get("/y/2023/m/13/"), kOk + "# Arhiva za 2023-13\n\n\n\n");
  EXPECT_EQ(Get("/y/x/m/y/"), kOk + "Error: ParseNumber: parsing \"x\": invalid syntax");  // the year first
  // The error text shows the raw byte escaped as \xff.
  EXPECT_EQ(Get("/y/2023/m/\xff/"), kOk + "Error: ParseNumber: parsing \"\\xff\": invalid syntax");
  // Without a leading "/", the month route reads part 4, "5", as the month, and part 2, "m", as
  // the year.
  EXPECT_EQ(Get("y/2023/m/5"), kOk + "Error: ParseNumber: parsing \"m\": invalid syntax");
  EXPECT_EQ(Get("/x/y/2023/m/5"), kOk + "Error: ParseNumber: parsing \"y\": invalid syntax");
}

// Parse errors are answered before the store is opened, so no database file appears.
TEST_F(PagesTest, UnreadableNumbersNeverReachTheStore) {
  EXPECT_EQ(Get("/p/x/s"), kOk + "Error: ParseNumber: parsing \"x\": invalid syntax");
  EXPECT_EQ(Get("/y/x/"), kOk + "Error: ParseNumber: parsing \"x\": invalid syntax");
  EXPECT_FALSE(std::filesystem::exists("kestrino.db"));
}

TEST_F(PagesTest, StoreErrorsBecomeTheErrorDocument) {
  // A database without the table: every query fails with SQLite's text.
  Exec("CREATE TABLE other(x)");
  // The store creates the table on its first use, so take it away behind its back afterwards.
  EXPECT_EQ(Get("/a/"), kOk + "# Arhiva: \n\n");
  Exec("DROP TABLE posts");
  // The store does not create the table again, so both the archive query and the post query return
  // SQLite's message inside the error document.
  EXPECT_EQ(Get("/a/"), kOk + "Error: no such table: posts");
  EXPECT_EQ(Get("/p/1/x"), kOk + "Error: no such table: posts");
}

TEST_F(PagesTest, AFailedOpenAbortsTheRequest) {
  // Opening the store fails on this file, and the failure escapes from the router as an exception
  // instead of becoming an error document.
  dir_.WriteFile("kestrino.db", "this is not a database, and long enough for SQLite to look at it\n");
  EXPECT_THROW(Get("/"), std::exception);
}

// Parts are numbered from 0. A leading slash makes part 0 empty, doubled slashes make empty parts,
// and an index past the end gives "".
TEST(PathPartsTest, SplitsAtEverySlash) {
  EXPECT_EQ(PathPart("/y/2023/m/11/", 0), "");
  EXPECT_EQ(PathPart("/y/2023/m/11/", 2), "2023");
  EXPECT_EQ(PathPart("/y/2023/m/11/", 4), "11");
  EXPECT_EQ(PathPart("/y/2023/m/11/", 5), "");
  EXPECT_EQ(PathPart("//x", 2), "x");
  EXPECT_EQ(PathPart("y/2023", 1), "2023");
  EXPECT_EQ(PathPart("y/2023", 2), "");
}

}  // namespace
}  // namespace kesgemini
