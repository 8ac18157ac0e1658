// The four list queries of the index and the archive.
#include "database/link.h"

#include <array>

#include "database/database.h"
#include "database/query.h"

namespace database {

namespace {

// One field table serves all four queries, including those whose SELECT lists only month and year,
// or only year; each entry ties a column name to the Link member it fills.
constexpr std::array<Field<Link>, 6> linkFields{{
    {"id", &Link::ID},
    {"title_slug", &Link::TitleSlug},
    {"year", &Link::Year},
    {"month", &Link::Month},
    {"day", &Link::Day},
    {"post_title", &Link::Title},
}};

// Skips posts whose body is NULL or the empty text, such as fresh posts from CreateNewPost, and
// keeps the ten newest by date.
constexpr std::string_view recentLinks =
    "SELECT id, title_slug, year, month, day, post_title FROM posts "
    "where not (gemtext_content is null or gemtext_content = '') ORDER BY date DESC LIMIT 10";
constexpr std::string_view linksByMonth =
    "SELECT id, title_slug, year, month, day, post_title FROM posts WHERE year = ? and month = ? "
    "ORDER BY date desc";
// The distinct pair gives one row per month of the given year.
constexpr std::string_view monthLinksByYear =
    "SELECT distinct month, year FROM posts WHERE year = ? ORDER BY month DESC";
constexpr std::string_view allYearLinks = "SELECT distinct year FROM posts ORDER BY year DESC";

// Pins the length of each query text, so any edit to a query must also update its count here.
static_assert(recentLinks.size() == 150 && linksByMonth.size() == 110 && monthLinksByYear.size() == 73 &&
              allYearLinks.size() == 50);

}  // namespace

std::expected<std::vector<Link>, Error> GetRecentLinks() {
  Pool& db = GetDB();
  return Select<Link>(db, recentLinks, linkFields);
}

std::expected<Archive, Error> GetAllYearLinks() {
  Pool& db = GetDB();
  auto links = Select<Link>(db, allYearLinks, linkFields);
  // A failed query passes its error on unchanged.
  if (!links) return std::unexpected(std::move(links.error()));
  return Archive{std::move(*links), "# Arhiva: "};
}

std::expected<Archive, Error> GetMonthLinksByYear(int64_t year) {
  Pool& db = GetDB();
  auto links = Select<Link>(db, monthLinksByYear, linkFields, {year});
  if (!links) return std::unexpected(std::move(links.error()));
  return Archive{std::move(*links), "# Arhiva za " + std::to_string(year) + "\n\n"};
}

std::expected<Archive, Error> GetLinksByMonth(int64_t year, int64_t month) {
  Pool& db = GetDB();
  auto links = Select<Link>(db, linksByMonth, linkFields, {year, month});
  if (!links) return std::unexpected(std::move(links.error()));
  // Numbers print without padding: year 2023 and month 4 give "# Arhiva za 2023-4\n\n".
  return Archive{std::move(*links),
                 "# Arhiva za " + std::to_string(year) + "-" + std::to_string(month) + "\n\n"};
}

}  // namespace database
