/*
 * Runs GetRecentLinks and the three archive queries against a store on a fresh temporary file that
 * RawDb fills with plain SQL. Each query returns either its links or an Error whose text names the
 * column index and name that held a NULL. Each Archive pairs its links with a gemtext heading
 * built from the query arguments, even when nothing matches.
 */
#include "database/link.h"

#include <gtest/gtest.h>

#include <functional>

#include "database/database.h"
#include "raw_db.h"
#include "support/temp_dir.h"

namespace database {
namespace {

class LinkTest : public testing::Test {
 protected:
  // Opens the store through GetDB before each test body, after dir_ and raw_ have been
  // constructed.
  void SetUp() override { GetDB(); }

  // Inserts a post of `year` and `month` with SQL values for its body and date.
  void Insert(int year, int month, const std::string& body, const std::string& date,
              const std::string& title = "'t'") {
    // Values are spliced into the SQL as given, so callers pass quoted literals, NULL or
    // expressions such as char(10). The slug is fixed at 's' and the day at 5, and ids follow the
    // order of insertion from 1.
    raw_.Exec("INSERT INTO posts (post_title, gemtext_content, date, title_slug, year, month, day) VALUES (" +
              title + ", " + body + ", " + date + ", 's', " + std::to_string(year) + ", " +
              std::to_string(month) + ", 5)");
  }

  testing_support::TempDir dir_;
  RawDb raw_;
};

// Lists the ids in result order, so a whole ordering is checked in one comparison.
std::vector<int64_t> Ids(const std::vector<Link>& links) {
  std::vector<int64_t> ids;
  for (const Link& l : links) ids.push_back(l.ID);
  return ids;
}

TEST_F(LinkTest, EmptyTableGivesEmptyListsAndTheirHeadings) {
  auto recent = GetRecentLinks();
  ASSERT_TRUE(recent);
  EXPECT_TRUE(recent->empty());
  // Headings come from the arguments alone, unchecked: month 13 and negative numbers print as
  // given, and the year-list heading has no trailing newlines.
  const struct {
    std::function<std::expected<Archive, Error>()> query;
    std::string heading;
  } cases[] = {
      {GetAllYearLinks, "# Arhiva: "},
      {[] { return GetMonthLinksByYear(2023); }, "# Arhiva za 2023\n\n"},
      {[] { return GetMonthLinksByYear(-1); }, "# Arhiva za -1\n\n"},
      {[] { return GetLinksByMonth(2023, 13); }, "# Arhiva za 2023-13\n\n"},
      {[] { return GetLinksByMonth(0, -9); }, "# Arhiva za 0--9\n\n"},
  };
  for (const auto& c : cases) {
    auto archive = c.query();
    ASSERT_TRUE(archive) << c.heading;
    EXPECT_TRUE(archive->Links.empty());
    EXPECT_EQ(archive->Heading, c.heading);
  }
}

TEST_F(LinkTest, RecentLinksAreTheTenNewestPostsWithABody) {
  // Posts 1 to 11 get seconds 11 to 21, so a higher id here means a newer post.
  for (int i = 1; i <= 11; ++i) Insert(2023, 1, "'x'", "'2023-01-01 00:00:" + std::to_string(10 + i) + "'");
  Insert(2023, 1, "''", "'2023-12-31'");
  Insert(2023, 1, "NULL", "'2023-12-31'");
  Insert(2023, 2, "' '", "'2023-06-01'");  // blanks are a body
  Insert(2023, 1, "char(10)", "NULL");     // so are line feeds; no date sorts last

  auto recent = GetRecentLinks();
  ASSERT_TRUE(recent) << recent.error().text;
  // Post 14, dated June, comes first, then 11 down to 3 by their seconds. Posts 12 and 13 are left
  // out for their empty and NULL bodies, while 15, with no date, and posts 1 and 2 fall past the
  // tenth place.
  EXPECT_EQ(Ids(*recent), (std::vector<int64_t>{14, 11, 10, 9, 8, 7, 6, 5, 4, 3}));
  // The first link carries every post column, with month 2 and the day 5 fixed by Insert.
  const Link& first = recent->front();
  EXPECT_EQ(first.Title, "t");
  EXPECT_EQ(first.TitleSlug, "s");
  EXPECT_EQ(first.Year, 2023);
  EXPECT_EQ(first.Month, 2);
  EXPECT_EQ(first.Day, 5);
}

TEST_F(LinkTest, ArchiveListsTakeEveryBodyAndFillOnlyTheirColumns) {
  Insert(2023, 9, "'x'", "'2023-09-02'");
  Insert(2023, 9, "''", "'2023-09-03'");
  Insert(2023, 9, "NULL", "NULL");
  Insert(2023, 9, "'x'", "'2023-09-01'");
  Insert(2023, 11, "'x'", "'2023-11-01'");
  Insert(2022, 1, "'x'", "'2022-01-01'");

  auto years = GetAllYearLinks();
  ASSERT_TRUE(years);
  // Each year appears once, newest first, and a year link leaves Month at zero.
  ASSERT_EQ(years->Links.size(), 2u);
  EXPECT_EQ(years->Links[0].Year, 2023);
  EXPECT_EQ(years->Links[1].Year, 2022);
  EXPECT_EQ(years->Links[0].Month, 0);

  auto months = GetMonthLinksByYear(2023);
  ASSERT_TRUE(months);
  ASSERT_EQ(months->Links.size(), 2u);
  EXPECT_EQ(months->Links[0].Month, 11);
  EXPECT_EQ(months->Links[1].Month, 9);
  // A month link fills only Year and Month; ID, Day and both texts keep their defaults.
  const Link& m = months->Links[1];
  EXPECT_EQ(m.Year, 2023);
  EXPECT_EQ(m.ID, 0);
  EXPECT_EQ(m.Day, 0);
  EXPECT_EQ(m.Title, "");
  EXPECT_EQ(m.TitleSlug, "");

  auto posts = GetLinksByMonth(2023, 9);
  ASSERT_TRUE(posts);
  // Newest date first: id 2 on the 3rd, 1 on the 2nd, 4 on the 1st, and 3 with no date last. The
  // empty and NULL bodies of 2 and 3 are kept.
  EXPECT_EQ(Ids(posts->Links), (std::vector<int64_t>{2, 1, 4, 3}));
  EXPECT_EQ(posts->Heading, "# Arhiva za 2023-9\n\n");
}

// A NULL in any selected column of any matching row fails the whole query, while a query whose
// rows hold no NULL succeeds.
TEST_F(LinkTest, NullInASelectedColumnFailsTheWholeList) {
  Insert(2023, 9, "'x'", "'2023-09-01'");
  Insert(2023, 9, "'x'", "'2023-09-02'", "NULL");
  Insert(2023, 10, "'x'", "'2023-10-01'");
  const std::string nullTitle =
      "sql: Scan error on column index 5, name \"post_title\": converting NULL to string is unsupported";
  auto month = GetLinksByMonth(2023, 9);
  ASSERT_FALSE(month);
  EXPECT_EQ(month.error().text, nullTitle);
  // October's only post has a title, so its query is unaffected by September's NULL.
  EXPECT_TRUE(GetLinksByMonth(2023, 10));
  auto recent = GetRecentLinks();
  ASSERT_FALSE(recent);
  EXPECT_EQ(recent.error().text, nullTitle);

  // The month list reads month as its only column, so one 2023 post with a NULL month fails it; a
  // NULL year fails the year list in the same way.
  raw_.Exec("UPDATE posts SET month = NULL WHERE id = 3");
  auto months = GetMonthLinksByYear(2023);
  ASSERT_FALSE(months);
  EXPECT_EQ(months.error().text,
            "sql: Scan error on column index 0, name \"month\": converting NULL to int is unsupported");

  raw_.Exec("UPDATE posts SET year = NULL WHERE id = 3");
  auto years = GetAllYearLinks();
  ASSERT_FALSE(years);
  EXPECT_EQ(years.error().text,
            "sql: Scan error on column index 0, name \"year\": converting NULL to int is unsupported");
}

}  // namespace
}  // namespace database
