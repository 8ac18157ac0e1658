#include "keshttp/editor.h"

#include "database/site.h"

namespace keshttp {

namespace {

using database::SiteName;

// The page up to the title input's value.
std::string PageHead() {
  std::string s;
  s += "\n<!DOCTYPE html>\n"
       "<html lang=\"en\">\n"
       "<head>\n"
       "\t<meta charset=\"utf-8\">\n"
       "\t<title>";
  s += SiteName;
  s += "</title>\n"
       "\t<style>\n"
       "\t\thtml, body {\n"
       "\t\t\tbackground-color: #171714;\n"
       "\t\t\tcolor: #f9f5c3;\n"
       "\t\t\tfont-family: sans-serif;\n"
       "\t\t\tjustify-content: center;\n"
       "\t\t}\n"
       "\t\theader {\n"
       "\t\t\twidth: 100%;\n"
       "\t\t\tpadding-top: 0.5em;\n"
       "\t\t\tpadding-bottom: 0.5em;\n"
       "\t\t\tfont-family: sans-serif;\n"
       "\t\t\tfont-size: 3em;\n"
       "\t\t\tbackground-color: #0f1115;\n"
       "\t\t\tjustify-content: center;\n"
       "\t\t}\n"
       "\t\theader div, content div {\n"
       "\t\t\tmax-width: 800px;\n"
       "\t\t\tmargin: auto;\n"
       "\t\t}\n"
       "\t\ta:link, a:visited {\n"
       "\t\t\tcolor: #f9f5c3;\n"
       "\t\t}\n"
       "\t\theader a:link {\n"
       "\t\t\tcolor: #f9f5c3;\n"
       "\t\t\ttext-decoration: none;\n"
       "\t\t}\n"
       "\t\theader a:visited {\n"
       "\t\t\tcolor: #f9f5c3;\n"
       "\t\t\ttext-decoration: none;\n"
       "\t\t}\n"
       "\t\th1 {\n"
       "\t\t\tcolor: #e6fbfb;\n"
       "\t\t}\n"
       "\t\ttextarea {\n"
       "\t\t\tborder:1px solid #999999;\n"
       "\t\t\twidth:98%;\n"
       "\t\t\tmargin:5px 0;\n"
       "\t\t\tpadding:1%;\n"
       "\t\t}\n"
       "\t\t#editorcontainer {\n"
       "\t\t\tbackground-color: #ffffff;\n"
       "\t\t}\n"
       "\t</style>\n"
       "</head>\n"
       "\n"
       "<body>\n"
       "<header>\n"
       "\t<div>\n"
       "\t\t<a href=\"/\">\u2619 ";
  s += SiteName;
  s += "</a>\n"
       "\t</div>\n"
       "</header>\n"
       "\n"
       "<content>\n"
       "\t<div>\n"
       "\t\t<form method=\"POST\">\n"
       "\t\t\t<input type=\"text\" name=\"title\" placeholder=\"Naslov\" value=\"";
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

// After the body.
constexpr std::string_view kPageTail =
    "</textarea>\n"
    "\t\t\t</div>\n"
    "\t\t\t<input type=\"submit\" value=\"Sačuvaj\" />\n"
    "\t\t</form>\n"
    "\t</div>\n"
    "</content>\n"
    "\n"
    "<footer>\n"
    "\t&nbsp;\n"
    "</footer>\n"
    "</body>\n"
    "</html>\n";

}  // namespace

std::string escapeFormValue(std::string_view text) {
  std::string out;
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
  if (body.starts_with('{')) body.remove_prefix(1);
  if (body.ends_with("true}")) body.remove_suffix(5);
  return std::string(body);
}

std::string editorHtml5Page(const database::Post& post) {
  static const std::string page_head = PageHead();
  std::string page = page_head;
  page += escapeFormValue(post.Title);
  page += kAfterTitle;
  page += escapeFormValue(std::to_string(post.ID));
  page += kAfterID;
  page += escapeFormValue(editorBody(post));
  page += kPageTail;
  return page;
}

}  // namespace keshttp
