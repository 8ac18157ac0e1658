/*
 * Checks the Link methods that each write one newline-ended line of gemtext or HTML, for a post, a
 * year archive or a month archive. Text fields are copied without escaping and numbers without
 * padding, so month 9 prints as 9 and extreme int64 values appear in full.
 */
#include <gtest/gtest.h>

#include "database/link.h"

namespace database {
namespace {

TEST(LinkRenderTest, RendersEveryLineKind) {
  Link post{.ID = 7, .TitleSlug = "moj-clanak", .Year = 2023, .Month = 11, .Day = 27,
            .Title = "Moj članak"};
  EXPECT_EQ(post.GemtextLink(), "=> /p/7/moj-clanak 2023-11-27 - Moj članak\n");
  // The HTML lines carry the same path and text as the gemtext ones. Year archive links are
  // indented by one space, month links by three, and post links not at all.
  EXPECT_EQ(post.HTMLLink(), "&#8227; <a href=\"/p/7/moj-clanak\">2023-11-27 - Moj članak</a><br>\n");

  Link year{.Year = 2023};
  EXPECT_EQ(year.GemtextArchiveLink(), "=> /y/2023/ Godina 2023.\n");
  EXPECT_EQ(year.HTMLArchiveLink(), " &#8227; <a href=\"/y/2023/\">Godina 2023.</a><br>\n");

  Link month{.Year = 2023, .Month = 9};
  EXPECT_EQ(month.GemtextArchiveMonthLink(), "=> /y/2023/m/9/ 2023-9\n");
  EXPECT_EQ(month.HTMLArchiveMonthLink(), "   &#8227; <a href=\"/y/2023/m/9/\">2023-9</a><br>\n");
}

TEST(LinkRenderTest, CopiesTextsUnchangedAndWritesNumbersInFull) {
  Link link{.ID = INT64_MIN, .TitleSlug = "", .Year = -1, .Month = 0, .Day = INT64_MAX,
            .Title = "<em>a</em> & \"b\"\nc"};
  EXPECT_EQ(link.GemtextLink(),
            "=> /p/-9223372036854775808/ -1-0-9223372036854775807 - <em>a</em> & \"b\"\nc\n");
  EXPECT_EQ(link.HTMLLink(),
            "&#8227; <a href=\"/p/-9223372036854775808/\">-1-0-9223372036854775807 - "
            "<em>a</em> & \"b\"\nc</a><br>\n");
  EXPECT_EQ(link.GemtextArchiveLink(), "=> /y/-1/ Godina -1.\n");
}

}  // namespace
}  // namespace database
