/*
 * Checks html5Page, the frame the reader pages are wrapped in. The fragment is placed verbatim
 * inside the content block. It comes after a fixed head with the site title, the viewport tag and
 * the style rules, and before a closing block of links and the footer.
 */
#include "keshttp/template.h"

#include <gtest/gtest.h>

#include <string>

namespace keshttp {
namespace {

// With an empty fragment, the content div holds a tab, a line feed and a tab; a fragment goes
// between the first tab and the line feed.
constexpr std::string_view kInsertionPoint = "<content>\n\t<div>\n\t\n\t</div>\n";

TEST(TemplateTest, EmptyFragmentGivesTheFrameAlone) {
  std::string page = html5Page("");
  EXPECT_TRUE(page.starts_with("\n<!DOCTYPE html>\n<html lang=\"en\">\n")) << page;
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n")) << page;
  EXPECT_NE(page.find(kInsertionPoint), std::string::npos) << page;
}

TEST(TemplateTest, FragmentIsInsertedUnchangedBetweenTabs) {
  std::string frame = html5Page("");
  // The insertion offset is just past "<content>\n\t<div>\n\t", so each expected page is the empty
  // frame split there with the fragment in between.
  std::size_t at = frame.find(kInsertionPoint) + std::string_view("<content>\n\t<div>\n\t").size();
  const std::string fragments[] = {
      "<h1>x</h1>\n<p>a & b</p>\n", "{{.}} {{template \"x\"}} </div><b",
      "&#8227; \"quoted\" <script>1 < 2</script>", std::string(5000, 'z')};
  for (const std::string& fragment : fragments) {
    std::string expected = frame.substr(0, at) + fragment + frame.substr(at);
    EXPECT_EQ(html5Page(fragment), expected) << fragment;
  }
}

TEST(TemplateTest, HeadCarriesTheSiteTitleAndTheStyleRulesInOrder) {
  std::string page = html5Page("<h1>Post title</h1>");
  EXPECT_NE(page.find("<head>\n\t<meta charset=\"utf-8\">\n"
                      "\t<meta name=\"viewport\" content=\"width=device-width\">\n"
                      "\t<title>TolmaRivna</title>\n"),
            std::string::npos);
  std::size_t at = 0;
  // Each rule is searched for after the end of the previous one, which fixes their order; the last
  // rule closes the style block.
  for (std::string_view rule :
       {"html, body {\n\t\t\tbackground-color: #171714;\n\t\t\tcolor: #f9f5c3;\n"
        "\t\t\tfont-family: sans-serif;\n\t\t\tjustify-content: center;\n\t\t}",
        "header {\n\t\t\twidth: 100%;\n\t\t\tpadding-top: 0.5em;\n\t\t\tpadding-bottom: 0.5em;\n"
        "\t\t\tfont-family: sans-serif;\n\t\t\tfont-size: 3em;\n\t\t\tbackground-color: #0f1115;\n"
        "\t\t\tjustify-content: center;\n\t\t}",
        "header div, content div {\n\t\t\tmax-width: 800px;\n\t\t\tmargin: auto;\n\t\t}",
        "a:link, a:visited {\n\t\t\tcolor: #f9f5c3;\n\t\t}",
        "header a:link {\n\t\t\tcolor: #f9f5c3;\n\t\t\ttext-decoration: none;\n\t\t}",
        "header a:visited {\n\t\t\tcolor: #f9f5c3;\n\t\t\ttext-decoration: none;\n\t\t}",
        "h1 {\n\t\t\tcolor: #e6fbfb;\n\t\t}",
        ".hidden_link {\n\t\t\tcolor: #f9f5c3;\n\t\t\ttext-decoration: none;\n\t\t}\n\t</style>"}) {
    std::size_t found = page.find(rule, at);
    ASSERT_NE(found, std::string::npos) << rule;
    at = found + rule.size();
  }
  EXPECT_NE(
      page.find("<header>\n\t<div>\n\t\t<a href=\"/\">\u2619 TolmaRivna</a>\n\t</div>\n</header>"),
      std::string::npos);
}

TEST(TemplateTest, ClosingBlockLinksTheArchiveTheCapsuleAndTheEditor) {
  std::string page = html5Page("x");
  // The fragment is followed by the close of its div, then a second div with the archive, Gemini
  // and editor links, then the closing content, footer, body and html tags.
  EXPECT_TRUE(
      page.ends_with("x\n\t</div>\n"
                     "\t<div>\n"
                     "\t\t<br><br>\n"
                     "\t\t<h2>Ostalo</h2>\n"
                     "\t\t<p><a href=\"/a/\">Arhiva</a></p>\n"
                     "\t\t<p><a href=\"gemini://localhost/\">Gemini stranica</a></p>\n"
                     "\t\t<p><a class=\"hidden_link\" href=\"/editor/n/\">&#127769;</a></p>\n"
                     "\t</div>\n"
                     "</content>\n"
                     "\n"
                     "<footer>\n"
                     "\t&nbsp;\n"
                     "</footer>\n"
                     "</body>\n"
                     "</html>\n"))
      << page;
}

}  // namespace
}  // namespace keshttp
