/*
 * Checks the editor page builder and its helpers without a store. PostWith makes a post numbered
 * 42 with an optional body, and the tests compare editorHtml5Page output with fixed fragments.
 * FindInOrder checks the frame piece by piece, in order, ignoring the whitespace between pieces.
 * The title, the post number and the body all go through the same escaping, and editorBody trims
 * the stored body before it lands in the textarea.
 */
#include "keshttp/editor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace keshttp {
namespace {

database::Post PostWith(std::string title, std::optional<std::string> body) {
  database::Post post;
  post.ID = 42;
  post.Title = std::move(title);
  // With no body, GemtextContent stays default-constructed, which is the shape a NULL column takes
  // in these tests.
  if (body) post.GemtextContent = {*body, true};
  return post;
}

// The offsets of `pieces` in `page`, each found after the one before; npos once one is missing.
size_t FindInOrder(const std::string& page, std::initializer_list<std::string_view> pieces) {
  // Each search starts past the end of the previous match, so a piece that appears only earlier in
  // the page does not count.
  size_t at = 0;
  for (std::string_view piece : pieces) {
    at = page.find(piece, at);
    if (at == std::string::npos) return at;
    at += piece.size();
  }
  // On success the result is the offset just past the last piece.
  return at;
}

TEST(EditorPageTest, TheFormHoldsTheTitleNumberAndBodyInTheFixedFrame) {
  const std::string page = editorHtml5Page(PostWith("Naslov posta", "Prvi red\r\nDrugi red"));
  // The page begins with a line feed before the doctype.
  EXPECT_TRUE(page.starts_with("\n<!DOCTYPE html>\n<html lang=\"en\">\n")) << page;
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n")) << page;
  EXPECT_NE(FindInOrder(page, {"<head>",
                               "<meta charset=\"utf-8\">",
                               "<title>TolmaRivna</title>",
                               "<style>",
                               "html, body {",
                               "background-color: #171714;",
                               "color: #f9f5c3;",
                               "font-family: sans-serif;",
                               "justify-content: center;",
                               "header {",
                               "font-size: 3em;",
                               "background-color: #0f1115;",
                               "header div, content div {",
                               "max-width: 800px;",
                               "margin: auto;",
                               "a:link, a:visited {",
                               "header a:link {",
                               "text-decoration: none;",
                               "header a:visited {",
                               "h1 {",
                               "color: #e6fbfb;",
                               "textarea {",
                               "border:1px solid #999999;",
                               "width:98%;",
                               "margin:5px 0;",
                               "padding:1%;",
                               "#editorcontainer {",
                               "background-color: #ffffff;",
                               "</style>",
                               "</head>",
                               "<body>",
                               "<header>",
                               "<div>",
                               "<a href=\"/\">☙ TolmaRivna</a>",
                               "</div>",
                               "</header>",
                               "<content>",
                               "<div>",
                               "<form method=\"POST\">",
                               "<input type=\"text\" name=\"title\" placeholder=\"Naslov\" "
                               "value=\"Naslov posta\" />",
                               "<input name=\"ID\" type=\"hidden\" value=\"42\" />",
                               "<div id=\"editorcontainer\">",
                               "<textarea id=\"editor\" name=\"editor\" rows=\"40\" columns=\"80\">"
                               "Prvi red\r\nDrugi red</textarea>",
                               "</div>",
                               "<input type=\"submit\" value=\"Sačuvaj\" />",
                               "</form>",
                               "</div>",
                               "</content>",
                               "<footer>",
                               "&nbsp;",
                               "</footer>",
                               "</body>"}),
            std::string::npos)
      << page;
  // Unlike the shared html5Page frame, the editor page has no viewport meta tag, no hidden_link
  // style and no script.
  EXPECT_EQ(page.find("viewport"), std::string::npos);
  EXPECT_EQ(page.find("hidden_link"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(EditorPageTest, TheThreeValuesAreEscapedAlike) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL in the string; a plain literal would end there.
  const std::string raw = "a\"b&c'd+e<f>g\0h ž"s;
  // Quote, ampersand, apostrophe, plus, less-than and greater-than become character references,
  // NUL becomes U+FFFD, and non-ASCII letters pass through unchanged.
  const std::string escaped = "a&#34;b&amp;c&#39;d&#43;e&lt;f&gt;g\uFFFDh ž";
  EXPECT_EQ(escapeFormValue(raw), escaped);

  const std::string page = editorHtml5Page(PostWith(raw, "x</textarea><b>&amp;"));
  EXPECT_NE(page.find("placeholder=\"Naslov\" value=\"" + escaped + "\" />"), std::string::npos);
  // Body text is escaped, never decoded. An existing "&amp;" becomes "&amp;amp;", and a closing
  // textarea tag in the text cannot end the field.
  EXPECT_NE(page.find(">x&lt;/textarea&gt;&lt;b&gt;&amp;amp;</textarea>"), std::string::npos);

  database::Post negative = PostWith("", std::nullopt);
  // A negative post number keeps its minus sign in the hidden ID field.
  negative.ID = -7;
  EXPECT_NE(editorHtml5Page(negative).find("type=\"hidden\" value=\"-7\" />"), std::string::npos);
}

TEST(EditorPageTest, TheBodyLosesOneLeadingBraceAndOneTrailingTrue) {
  struct Case {
    std::optional<std::string> body;
    std::string shown;
  } cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"{text true}", "text "},
      {"text true}", "text "},
      {"{text}", "text}"},
      {"{{text", "{text"},
      {"texttrue}true}", "texttrue}"},
      {"{", ""},
      {"true}", ""},
      {"{true}", ""},
      {"text TRUE}", "text TRUE}"},
      {" {text true} ", " {text true} "},
  };
  // Traced cases: "{text true}" loses its leading "{" and its trailing "true}", leaving "text ".
  // "{text}" has no trailing "true}" and keeps its "}". "texttrue}true}" loses only one "true}".
  // "TRUE}" does not match because the match is case-sensitive. Surrounding spaces stop both
  // trims. A NULL body shows as empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.value_or("NULL"));
    database::Post post = PostWith("t", c.body);
    EXPECT_EQ(editorBody(post), c.shown);
    // The textarea in the full page holds exactly the trimmed text.
    EXPECT_NE(editorHtml5Page(post).find("columns=\"80\">" + c.shown + "</textarea>"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace keshttp
