/*
 * Builds the editor page as one string: a head made once from the shared frame pieces, then the
 * post's title, number and body, each escaped and placed between fixed markup, then the frame's
 * end. escapeFormValue works byte by byte, so bytes of multi-byte UTF-8 characters pass through
 * unchanged, since none of the escaped characters is such a byte.
 */
#include "keshttp/editor.h"

#include "keshttp/frame.h"

namespace keshttp {

namespace {

// The page up to the title input's value.
std::string PageHead() {
  std::string s(frame::kDocumentStart);
  s += frame::Title();
  s += "\t<style>\n";
  s += frame::kCommonStyle;
  s += "\t\ttextarea {\n"
       "\t\t\tborder:1px solid #999999;\n"
       "\t\t\twidth:98%;\n"
       "\t\t\tmargin:5px 0;\n"
       "\t\t\tpadding:1%;\n"
       "\t\t}\n"
       "\t\t#editorcontainer {\n"
       "\t\t\tbackground-color: #ffffff;\n"
       "\t\t}\n"
       "\t</style>\n";
  s += frame::BodyStart();
  s += "\t\t<form method=\"POST\">\n"
       "\t\t\t<input type=\"text\" name=\"title\" placeholder=\"Naslov\" value=\"";
  // The text ends inside the title input's open value attribute, so the caller must append the
  // escaped title and then kAfterTitle to close it.
  return s;
}

// Between the title and the number.
constexpr std::string_view kAfterTitle =
    "\" />\n"
    "\t\t\t<input name=\"ID\" type=\"hidden\" value=\"";

// Between the number and the body.
constexpr std::string_view kAfterID =
    "\" />\n"
    "\t\t\t<div id=\"editorcontainer\">\n"
    "\t\t\t\t<textarea id=\"editor\" name=\"editor\" rows=\"40\" columns=\"80\">";

// After the body, up to the content element's end tag.
constexpr std::string_view kAfterBody =
    "</textarea>\n"
    "\t\t\t</div>\n"
    "\t\t\t<input type=\"submit\" value=\"Sačuvaj\" />\n"
    "\t\t</form>\n"
    "\t</div>\n";

}  // namespace

std::string escapeFormValue(std::string_view text) {
  std::string out;
  // Only the input's size is reserved; each escape adds bytes, so the string may still grow.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\0':
        out.append("\uFFFD");
        break;
      case '"':
        out.append("&#34;");
        break;
      case '&':
        out.append("&amp;");
        break;
      case '\'':
        out.append("&#39;");
        break;
      case '+':
        out.append("&#43;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string editorBody(const database::Post& post) {
  if (!post.GemtextContent.Valid) return {};
  std::string_view body = post.GemtextContent.String;
  // The two cuts are independent: "{hello true}" loses "{" and then "true}", leaving "hello ";
  // "{x" becomes "x", and "xtrue}" becomes "x".
  if (body.starts_with('{')) body.remove_prefix(1);
  if (body.ends_with("true}")) body.remove_suffix(5);
  return std::string(body);
}

std::string editorHtml5Page(const database::Post& post) {
  // Built on the first call and reused by every later one; C++ runs a function-local static's
  // initializer once, even with concurrent first callers.
  static const std::string page_head = PageHead();
  std::string page = page_head;
  page += escapeFormValue(post.Title);
  page += kAfterTitle;
  page += escapeFormValue(std::to_string(post.ID));
  page += kAfterID;
  // Escaping keeps post text such as "</textarea>" from closing the textarea early, because its
  // "<" becomes "&lt;".
  page += escapeFormValue(editorBody(post));
  page += kAfterBody;
  page += frame::kDocumentEnd;
  return page;
}

}  // namespace keshttp
