/*
 * Checks GemtextToHTML. It frames a converted body between a title heading and an editor link that
 * ends in the post number. Each body line becomes one HTML line, chosen by its first bytes:
 * heading, list item, quote, link or paragraph. Lines are never grouped, and text is copied
 * without escaping. Runs between triple asterisks become strong, with a space inside each tag.
 * BodyLines strips the fixed frame, so most tests state only the lines a body adds.
 */
#include "database/gemtext_html.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace database {
namespace {

// With number 0 and an empty title, the frame is exactly this heading and this link; BodyLines
// expects them around every body.
constexpr std::string_view kHead = "<h1></h1>";
constexpr std::string_view kFoot = "<a class=\"hidden_link\" href=\"/editor/e/0\">&bull;</a>";

// The lines a body adds between the title heading and the editor link; empty when it adds none.
std::string BodyLines(std::string_view body) {
  std::string html = GemtextToHTML(0, "", body);
  // A body that breaks the frame is reported and returned whole, so the failure shows the full
  // output.
  if (!html.starts_with(kHead) || !html.ends_with(kFoot)) {
    ADD_FAILURE() << "no title heading or editor link around: " << html;
    return html;
  }
  html = html.substr(kHead.size(), html.size() - kHead.size() - kFoot.size());
  // A body that adds no line, such as a lone empty link, leaves only the newline after the
  // heading. Otherwise the newline after the heading and the one before the link are cut: body "x"
  // leaves "\n<p>x</p>\n" and then "<p>x</p>".
  return html == "\n" ? "" : html.substr(1, html.size() - 2);
}

struct Case {
  std::string_view body;
  std::string_view html;
};

void ExpectBodies(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(BodyLines(c.body), c.html) << "body: \"" << c.body << "\"";
  }
}

// Only the very first bytes decide the kind: "#### Cetiri" is an h3 that keeps its fourth hash,
// and "* " needs its space to be a list item. A leading blank or text before a marker makes a
// paragraph. Headings and quotes keep the space after their marker, while list items drop it.
TEST(GemtextHtmlTest, ClassifiesEachLineByItsFirstBytes) {
  ExpectBodies({
      {"### Pod", "<h3> Pod</h3>"},
      {"## Dio", "<h2> Dio</h2>"},
      {"# Naslov", "<h1> Naslov</h1>"},
      {"#### Cetiri", "<h3># Cetiri</h3>"},
      {"#", "<h1></h1>"},
      {"* stavka", "<ul><li>stavka</li></ul>"},
      {"* ", "<ul><li></li></ul>"},
      {"*nije", "<p>*nije</p>"},
      {"*", "<p>*</p>"},
      {"** x", "<p>** x</p>"},
      {"> citat", "<blockquote> citat</blockquote>"},
      {">", "<blockquote></blockquote>"},
      {"", "<p></p>"},
      {" # x", "<p> # x</p>"},
      {"a # b", "<p>a # b</p>"},
      {"x => y", "<p>x => y</p>"},
      {"```", "<p>```</p>"},
      {"<b>x</b> & y", "<p><b>x</b> & y</p>"},
  });
}

// Every line gets its own element, including the empty one after a trailing newline. Only empty
// link lines vanish, and triple backticks are plain text, so the line between them is still a
// heading.
TEST(GemtextHtmlTest, KeepsEveryLineAndGroupsNone) {
  ExpectBodies({
      {"Tekst\n", "<p>Tekst</p>\n<p></p>"},
      {"* a\n* b", "<ul><li>a</li></ul>\n<ul><li>b</li></ul>"},
      {"> a\n> b", "<blockquote> a</blockquote>\n<blockquote> b</blockquote>"},
      {"a\n=>\nb", "<p>a</p>\n<p>b</p>"},
      {"=> /a\n=> /b B", " \t&#8227; <a href=\"/a.html\">/a</a>\n\t&#8227; <a href=\"/b.html\">B</a>"},
      {"```\n# x\n```", "<p>```</p>\n<h1> x</h1>\n<p>```</p>"},
      {"\n\n", "<p></p>\n<p></p>\n<p></p>"},
  });
}

// A link with a label is written as a tab, the triangle entity and an anchor. The anchor's text is
// the label, with its runs of white space joined into one space and its ends trimmed. Without a
// label the line starts with one more space and the target doubles as the text. .html is appended
// to every target, even one that already ends in it.
TEST(GemtextHtmlTest, WritesLinkLinesInTheirTwoFormats) {
  ExpectBodies({
      {"=> /p/3/x Drugi clanak", "\t&#8227; <a href=\"/p/3/x.html\">Drugi clanak</a>"},
      {"=>\t/p/2/y\t Naslov  dva ", "\t&#8227; <a href=\"/p/2/y.html\">Naslov dva</a>"},
      {"=>url", " \t&#8227; <a href=\"url.html\">url</a>"},
      {"=> a.html", " \t&#8227; <a href=\"a.html.html\">a.html</a>"},
      {"=> gemini://host/x Dalje", "\t&#8227; <a href=\"gemini://host/x.html\">Dalje</a>"},
      {"=>", ""},
      {"=>  \t ", ""},
      {"=> <i>x</i> a&b", "\t&#8227; <a href=\"<i>x</i>.html\">a&b</a>"},
  });
}

// Separators include no-break, em and ideographic spaces, among others. The zero-width space and
// U+180E stay inside a field, so the last case is one target with no label.
TEST(GemtextHtmlTest, SplitsLinkFieldsAtUnicodeWhiteSpace) {
  ExpectBodies({
      {"=>\u00A0/p/1/x\u00A0Moj\u00A0\u00A0naslov", "\t&#8227; <a href=\"/p/1/x.html\">Moj naslov</a>"},
      {"=>\u2003/p/1/x\u2003Moj\u2003naslov", "\t&#8227; <a href=\"/p/1/x.html\">Moj naslov</a>"},
      {"=>\u3000/p/1/x\u3000Moj\u3000naslov", "\t&#8227; <a href=\"/p/1/x.html\">Moj naslov</a>"},
      {"=> /x\v\f\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205Fy",
       "\t&#8227; <a href=\"/x.html\">y</a>"},
      {"=>\u00A0\u3000", ""},
      // Zero-width space and the Mongolian vowel separator are not white space.
      {"=> /x\u200By\u180Ez", " \t&#8227; <a href=\"/x\u200By\u180Ez.html\">/x\u200By\u180Ez</a>"},
  });
}

// Only well-formed UTF-8 sequences are tested for white space. A stray byte, or an overlong or
// surrogate encoding, is an ordinary byte of its field. In the fourth case the cut-short 0xE2 ends
// before 0xC2 0xA0, which still splits the fields.
TEST(GemtextHtmlTest, KeepsBytesOutsideValidUtf8InTheirLinkField) {
  ExpectBodies({
      // A lone continuation byte, a Latin-1 no-break space and next line are not white space.
      {"=> /a\xA0" "b \x85t", "\t&#8227; <a href=\"/a\xA0" "b.html\">\x85t</a>"},
      // Overlong forms of a blank, a surrogate, a lead byte cut short.
      {"=> /a\xC0\xA0" "b \xE0\x80\xA0", "\t&#8227; <a href=\"/a\xC0\xA0" "b.html\">\xE0\x80\xA0</a>"},
      {"=> /s\xED\xA0\x80 \xE2\x80 x\xC2",
       "\t&#8227; <a href=\"/s\xED\xA0\x80.html\">\xE2\x80 x\xC2</a>"},
      // A broken sequence before a no-break space leaves the space intact.
      {"=> /a\xE2\xC2\xA0z", "\t&#8227; <a href=\"/a\xE2.html\">z</a>"},
      {"\xFF\xFE", "<p>\xFF\xFE</p>"},
  });
}

// In text lines, a carriage return before the newline stays inside the element. In link lines it
// counts as trailing white space and is dropped, so "=>\r" is still an empty link and vanishes.
TEST(GemtextHtmlTest, KeepsCarriageReturnsInTextAndDropsThemFromLinks) {
  ExpectBodies({
      {"# A\r\nB\r\n", "<h1> A\r</h1>\n<p>B\r</p>\n<p></p>"},
      {"### x\r\n## y\r", "<h3> x\r</h3>\n<h2> y\r</h2>"},
      {"* x\r\n> q\r", "<ul><li>x\r</li></ul>\n<blockquote> q\r</blockquote>"},
      {"\r", "<p>\r</p>"},
      {"=> /x Naslov\r", "\t&#8227; <a href=\"/x.html\">Naslov</a>"},
      {"=> /y\r", " \t&#8227; <a href=\"/y.html\">/y</a>"},
      {"a\r\n=>\r\nb", "<p>a\r</p>\n<p>b</p>"},
  });
}

// Matching runs left to right, and each opener pairs with the nearest following triple. So
// "*******" gives one pair plus a spare asterisk, and in "****a***" the fourth asterisk becomes
// content. Pairs never cross lines, and any bytes between the triples count, invalid UTF-8
// included.
TEST(GemtextHtmlTest, MakesShortestRunsBetweenTripleAsterisksStrong) {
  ExpectBodies({
      {"a ***b*** c ***d***", "<p>a <strong> b </strong> c <strong> d </strong></p>"},
      {"***a***b***", "<p><strong> a </strong>b***</p>"},
      {"******", "<p><strong>  </strong></p>"},
      {"*******", "<p><strong>  </strong>*</p>"},
      {"****a***", "<p><strong> *a </strong></p>"},
      {"* ***a***", "<ul><li><strong> a </strong></li></ul>"},
      {"***a\nb***", "<p>***a</p>\n<p>b***</p>"},
      {"***a\nb ***c***", "<p>***a</p>\n<p>b <strong> c </strong></p>"},
      {"x***\n***b***", "<p>x***</p>\n<p><strong> b </strong></p>"},
      {"***a\r***", "<p><strong> a\r </strong></p>"},
      {"***\xFF\xC3***", "<p><strong> \xFF\xC3 </strong></p>"},
      {"**a** ***", "<p>**a** ***</p>"},
      // The substitution sees the markup of the conversion.
      {"=> ***a ***b", "\t&#8227; <a href=\"<strong> a.html\"> </strong>b</a>"},
  });
}

TEST(GemtextHtmlTest, MatchesRunsOfAsterisksAnywhereInALongLine) {
  // Runs that begin before and end after every multiple of 16 and 64 bytes, the widths in which the
  // body and its lines are looked at; with a pad of 63 both runs of the first line do.
  const std::string a(60, 'a');
  for (size_t pad = 0; pad < 70; ++pad) {
    const std::string x(pad, 'x');
    // On the second line "**b**" has too few asterisks. The "***" before c closes only at the
    // final triple, because "** " is not three in a row, which leaves "c** " as the content.
    EXPECT_EQ(BodyLines(x + "***" + a + "***\n" + x + "**b** ***c** ***"),
              "<p>" + x + "<strong> " + a + " </strong></p>\n<p>" + x +
                  "**b** <strong> c**  </strong></p>")
        << "pad " << pad;
  }
}

// The smallest int64 shows the number printed in full with its sign. The title is not escaped, so
// its markup and its newline pass through, while its triple asterisks still become strong.
TEST(GemtextHtmlTest, FramesTheBodyWithTitleAndEditorLink) {
  EXPECT_EQ(GemtextToHTML(12, "Naslov",
                          "# Uvod\nPrvi ***vazan*** red.\n=> /p/3/x Drugi clanak\n\n* stavka"),
            "<h1>Naslov</h1>\n<h1> Uvod</h1>\n<p>Prvi <strong> vazan </strong> red.</p>\n"
            "\t&#8227; <a href=\"/p/3/x.html\">Drugi clanak</a>\n<p></p>\n<ul><li>stavka</li></ul>\n"
            "<a class=\"hidden_link\" href=\"/editor/e/12\">&bull;</a>");
  EXPECT_EQ(GemtextToHTML(-9223372036854775807 - 1, "***Vijesti*** <i>\n</i>", "=>"),
            "<h1><strong> Vijesti </strong> <i>\n</i></h1>\n"
            "<a class=\"hidden_link\" href=\"/editor/e/-9223372036854775808\">&bull;</a>");
}

// Title lines are matched one by one, so an opener left at the end of one line does not pair with
// a triple on the next; the empty body still adds one empty paragraph.
TEST(GemtextHtmlTest, MakesRunsStrongOnEachLineOfTheTitle) {
  EXPECT_EQ(GemtextToHTML(1, "***a*** x***\n***b*** ***", ""),
            "<h1><strong> a </strong> x***\n<strong> b </strong> ***</h1>\n<p></p>\n"
            "<a class=\"hidden_link\" href=\"/editor/e/1\">&bull;</a>");
}

}  // namespace
}  // namespace database
