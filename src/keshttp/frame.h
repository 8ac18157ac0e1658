// The pieces of page frame that the reader page template and the editor template share: the
// document's start, the title, the common style rules, the header band and the end. Constant texts;
// safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace keshttp::frame {

// From the page's first line feed to the charset meta element.
inline constexpr std::string_view kDocumentStart =
    "\n<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "\t<meta charset=\"utf-8\">\n";

// The title element with the site's name.
std::string Title();

// The style rules both pages begin with, one declaration a line.
inline constexpr std::string_view kCommonStyle =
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
    "\t\t}\n";

// From the end of the head to the content element's first div, the header's link home between.
std::string BodyStart();

// From the content element's end tag to the page's last line feed.
inline constexpr std::string_view kDocumentEnd =
    "</content>\n"
    "\n"
    "<footer>\n"
    "\t&nbsp;\n"
    "</footer>\n"
    "</body>\n"
    "</html>\n";

}  // namespace keshttp::frame
