#include "keshttp/template.h"

#include "database/site.h"

namespace keshttp {

namespace {

using database::GeminiHost;
using database::SiteName;

// The frame up to the insertion point; it ends with the content div's "<div>", a line feed and a
// tab.
std::string PageHead() {
  std::string s;
  s += "\n<!DOCTYPE html>\n"
       "<html lang=\"en\">\n"
       "<head>\n"
       "\t<meta charset=\"utf-8\">\n"
       "\t<meta name=\"viewport\" content=\"width=device-width\">\n"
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
       "\t\t.hidden_link {\n"
       "\t\t\tcolor: #f9f5c3;\n"
       "\t\t\ttext-decoration: none;\n"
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
       "\t";
  return s;
}

// The frame after the insertion point; it begins with a line feed and a tab before the content
// div's "</div>".
std::string PageTail() {
  std::string s;
  s += "\n\t</div>\n"
       "\t<div>\n"
       "\t\t<br><br>\n"
       "\t\t<h2>Ostalo</h2>\n"
       "\t\t<p><a href=\"/a/\">Arhiva</a></p>\n"
       "\t\t<p><a href=\"gemini://";
  s += GeminiHost;
  s += "/\">Gemini stranica</a></p>\n"
       "\t\t<p><a class=\"hidden_link\" href=\"/editor/n/\">&#127769;</a></p>\n"
       "\t</div>\n"
       "</content>\n"
       "\n"
       "<footer>\n"
       "\t&nbsp;\n"
       "</footer>\n"
       "</body>\n"
       "</html>\n";
  return s;
}

}  // namespace

std::string html5Page(std::string_view html) {
  static const std::string page_head = PageHead();
  static const std::string page_tail = PageTail();
  std::string page;
  page.reserve(page_head.size() + html.size() + page_tail.size());
  page += page_head;
  page += html;
  page += page_tail;
  return page;
}

}  // namespace keshttp
