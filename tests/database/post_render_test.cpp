/*
 * Checks the two page renderings of a Post. GemtextPage writes a heading from the title, a blank
 * line, the body, a blank line and the date, with bytes copied unchanged. HTMLPage gives
 * GemtextToHTML's output for the title and body, with the post number in the editor link. A NULL
 * body renders exactly like an empty one on both pages.
 */
#include <gtest/gtest.h>

#include "database/post.h"

namespace database {
namespace {

Post Naslov(int64_t id, NullString body) {
  return Post{.ID = id, .Title = "Naslov", .Date = "2023-11-27 20:01:41", .GemtextContent = body};
}

TEST(PostRenderTest, GemtextPageFramesTheBodyWithTitleAndDate) {
  EXPECT_EQ(Naslov(1, {"Prvi red\nDrugi red", true}).GemtextPage(),
            "# Naslov\n\nPrvi red\nDrugi red\n\n2023-11-27 20:01:41");
  // An empty body still leaves both blank lines, so four newlines separate title and date.
  EXPECT_EQ(Naslov(1, {"", true}).GemtextPage(), "# Naslov\n\n\n\n2023-11-27 20:01:41");
  EXPECT_EQ(Naslov(1, {}).GemtextPage(), "# Naslov\n\n\n\n2023-11-27 20:01:41");
}

TEST(PostRenderTest, GemtextPageCopiesBytesUnchanged) {
  // Nothing in the body or title is interpreted, and an empty date leaves the page ending in the
  // two newlines after the body.
  Post post{.Title = "<b>\xFF</b>", .Date = "", .GemtextContent = {"***a***\r\n=> x", true}};
  EXPECT_EQ(post.GemtextPage(), "# <b>\xFF</b>\n\n***a***\r\n=> x\n\n");
}

TEST(PostRenderTest, HTMLPageConvertsTitleAndBody) {
  EXPECT_EQ(Naslov(12, {"# Uvod\nPrvi ***vazan*** red.\n=> /p/3/x Drugi clanak\n\n* stavka", true})
                .HTMLPage(),
            "<h1>Naslov</h1>\n<h1> Uvod</h1>\n<p>Prvi <strong> vazan </strong> red.</p>\n"
            "\t&#8227; <a href=\"/p/3/x.html\">Drugi clanak</a>\n<p></p>\n<ul><li>stavka</li></ul>\n"
            "<a class=\"hidden_link\" href=\"/editor/e/12\">&bull;</a>");
}

TEST(PostRenderTest, HTMLPageOfAnEmptyOrNullBodyHoldsOneEmptyParagraph) {
  const std::string expected =
      "<h1>Naslov</h1>\n<p></p>\n<a class=\"hidden_link\" href=\"/editor/e/7\">&bull;</a>";
  EXPECT_EQ(Naslov(7, {"", true}).HTMLPage(), expected);
  EXPECT_EQ(Naslov(7, {}).HTMLPage(), expected);
}

}  // namespace
}  // namespace database
