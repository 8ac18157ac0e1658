/*
 * Makes the two frame pieces that hold the site's name, reading database::SiteName on each call;
 * the constant pieces are in the header.
 */
#include "keshttp/frame.h"

#include "database/site.h"

namespace keshttp::frame {

std::string Title() {
  std::string s = "\t<title>";
  s += database::SiteName;
  s += "</title>\n";
  return s;
}

std::string BodyStart() {
  std::string s =
      "</head>\n"
      "\n"
      "<body>\n"
      "<header>\n"
      "\t<div>\n"
      "\t\t<a href=\"/\">\u2619 ";
  s += database::SiteName;
  s += "</a>\n"
       "\t</div>\n"
       "</header>\n"
       "\n"
       "<content>\n"
       "\t<div>\n";
  return s;
}

}  // namespace keshttp::frame
