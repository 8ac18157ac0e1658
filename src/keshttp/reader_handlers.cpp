/*
 * Serves the reader pages: each handler parses its path numbers, asks the post store for links or
 * a post, builds an HTML fragment and hands it to html5Page, which wraps it in the shared frame. A
 * parse or store failure stops the handler at once with a 500 carrying the error's text, and
 * nothing else is written. Handlers hold no state between calls.
 */
#include "keshttp/reader_handlers.h"

#include <string>
#include <string_view>
#include <vector>

#include "database/link.h"
#include "database/post.h"
#include "database/site.h"
#include "keshttp/template.h"
#include "platform/error.h"
#include "platform/http/replies.h"
#include "platform/number.h"

namespace keshttp {

namespace {

using database::Link;
using platform::http::Request;
using platform::http::ResponseWriter;

// A bad number in the path is also answered 500, not 404.
void replyError(ResponseWriter& w, const platform::Error& e) {
  platform::http::ErrorReply(w, e.text, 500);
}

// One paragraph per entry: "<p>", the entry's line as `render` gives it, "</p>\n".
void appendParagraphs(std::string& response, const std::vector<Link>& links,
                      std::string (Link::*render)() const) {
  // The caller picks the member function that renders each link, so the index, archive, year and
  // month pages share this loop; an empty list adds nothing, leaving the heading alone.
  for (const Link& link : links) {
    response += "<p>";
    response += (link.*render)();
    response += "</p>\n";
  }
}

// The heading of an archive list, unchanged, as a level-1 heading.
std::string headingFragment(std::string_view heading) {
  // The heading is inserted without escaping, so it must already be valid HTML text.
  std::string response = "<h1>";
  response += heading;
  response += "</h1>\n";
  return response;
}

// The whole page is built in memory and written in one call.
void writePage(ResponseWriter& w, std::string_view fragment) { w.Write(html5Page(fragment)); }

}  // namespace

void indexHandler(ResponseWriter& w, Request& r) {
  auto links = database::GetRecentLinks();
  if (!links) return replyError(w, links.error());
  // The site's name goes in unescaped, as in the frame's title and header.
  std::string response = "<h1>";
  response += database::SiteName;
  response += "</h1>\n<h2>Najnoviji članci</h2>\n";
  appendParagraphs(response, *links, &Link::HTMLLink);
  writePage(w, response);
}

void postHandler(ResponseWriter& w, Request& r) {
  // Only postID is parsed; any slug text reaches the same page, so "/p/12/x" and "/p/12/y" both
  // show post 12.
  auto id = platform::ParseNumber(r.Var("postID"));
  if (!id) return replyError(w, id.error());
  auto post = database::GetPost(*id);
  if (!post) return replyError(w, post.error());
  writePage(w, post->HTMLPage());
}

void archiveHandler(ResponseWriter& w, Request& r) {
  auto archive = database::GetAllYearLinks();
  if (!archive) return replyError(w, archive.error());
  std::string response = headingFragment(archive->Heading);
  appendParagraphs(response, archive->Links, &Link::HTMLArchiveLink);
  writePage(w, response);
}

void yearHandler(ResponseWriter& w, Request& r) {
  // The year is parsed before the store is asked, so a path such as "/y/abc/" gets a 500 without a
  // store call.
  auto year = platform::ParseNumber(r.Var("year"));
  if (!year) return replyError(w, year.error());
  auto archive = database::GetMonthLinksByYear(*year);
  if (!archive) return replyError(w, archive.error());
  std::string response = headingFragment(archive->Heading);
  appendParagraphs(response, archive->Links, &Link::HTMLArchiveMonthLink);
  writePage(w, response);
}

void monthHandler(ResponseWriter& w, Request& r) {
  auto year = platform::ParseNumber(r.Var("year"));
  if (!year) return replyError(w, year.error());
  // The year and month are each parsed, and a failure of either stops the handler; their ranges
  // are checked only where the store checks them.
  auto month = platform::ParseNumber(r.Var("month"));
  if (!month) return replyError(w, month.error());
  auto archive = database::GetLinksByMonth(*year, *month);
  if (!archive) return replyError(w, archive.error());
  std::string response = headingFragment(archive->Heading);
  // The month's posts use the same link form as the index, while the year list uses the month
  // form.
  appendParagraphs(response, archive->Links, &Link::HTMLLink);
  writePage(w, response);
}

}  // namespace keshttp
