#include "keshttp/template.h"

#include "database/site.h"
#include "keshttp/frame.h"

namespace keshttp {

namespace {

// The frame up to the insertion point; it ends with the content div's "<div>", a line feed and a
// tab.
std::string PageHead() {
  std::string s(frame::kDocumentStart);
  s += "\t<meta name=\"viewport\" content=\"width=device-width\">\n";
  s += frame::Title();
  s += "\t<style>\n";
  s += frame::kCommonStyle;
  s += "\t\t.hidden_link {\n"
       "\t\t\tcolor: #f9f5c3;\n"
       "\t\t\ttext-decoration: none;\n"
       "\t\t}\n"
       "\t</style>\n";
  s += frame::BodyStart();
  s += "\t";
  return s;
}

// The frame after the insertion point; it begins with a line feed and a tab before the content
// div's "</div>".
std::string PageTail() {
  std::string s =
      "\n\t</div>\n"
      "\t<div>\n"
      "\t\t<br><br>\n"
      "\t\t<h2>Ostalo</h2>\n"
      "\t\t<p><a href=\"/a/\">Arhiva</a></p>\n"
      "\t\t<p><a href=\"gemini://";
  s += database::GeminiHost;
  s += "/\">Gemini stranica</a></p>\n"
       "\t\t<p><a class=\"hidden_link\" href=\"/editor/n/\">&#127769;</a></p>\n"
       "\t</div>\n";
  s += frame::kDocumentEnd;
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
