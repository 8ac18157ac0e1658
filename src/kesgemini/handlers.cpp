/*
 * Each handler takes its numbers from the path, asks the post store once and builds the whole
 * Gemtext document in one string before a single Write.
 */
#include "kesgemini/handlers.h"

#include <string>

#include "database/link.h"
#include "database/post.h"
#include "database/site.h"
#include "kesgemini/path_parts.h"
#include "platform/number.h"

namespace kesgemini {

namespace {

// Handlers return this call's result at once, so an error page is the only text written for that
// request.
void writeError(ResponseWriter& w, const platform::Error& error) { w.Write("Error: " + error.text); }

// An archive page: the store's heading, two line feeds, one line per entry.
template <typename Render>
void writeArchive(ResponseWriter& w, const database::Archive& archive, Render render) {
  std::string response = archive.Heading;
  response += "\n\n";
  // `render` is a member function of Link, picked per page, for example GemtextArchiveLink for
  // "/a/". The links appear in the order of archive.Links.
  for (const database::Link& link : archive.Links) response += (link.*render)();
  w.Write(response);
}

}  // namespace

void indexHandler(ResponseWriter& w, const Request& r) {
  auto links = database::GetRecentLinks();
  if (!links) return writeError(w, links.error());
  std::string response = "# " + std::string(database::SiteName) + "\n\n";
  response += "## Najnoviji članci\n\n";
  for (const database::Link& link : *links) response += link.GemtextLink();
  response += "## Ostalo \n\n";
  response += "=> /a/ Arhiva\n\n";
  w.Write(response);
}

void postHandler(ResponseWriter& w, const Request& r) {
  // For "/p/42/naslov", part 2 is "42". A missing or non-numeric part gives ParseNumber's error
  // page.
  auto id = platform::ParseNumber(PathPart(r.url.path, 2));
  if (!id) return writeError(w, id.error());
  auto post = database::GetPost(*id);
  if (!post) return writeError(w, post.error());
  w.Write(post->GemtextPage());
}

void archiveHandler(ResponseWriter& w, const Request& r) {
  auto archive = database::GetAllYearLinks();
  if (!archive) return writeError(w, archive.error());
  writeArchive(w, *archive, &database::Link::GemtextArchiveLink);
}

void yearHandler(ResponseWriter& w, const Request& r) {
  auto year = platform::ParseNumber(PathPart(r.url.path, 2));
  if (!year) return writeError(w, year.error());
  auto archive = database::GetMonthLinksByYear(*year);
  if (!archive) return writeError(w, archive.error());
  writeArchive(w, *archive, &database::Link::GemtextArchiveMonthLink);
}

void monthHandler(ResponseWriter& w, const Request& r) {
  auto year = platform::ParseNumber(PathPart(r.url.path, 2));
  if (!year) return writeError(w, year.error());
  // For "/y/2023/m/11/", part 2 is "2023" and part 4 is "11". The year is parsed first, so a bad
  // year reports before a bad month.
  auto month = platform::ParseNumber(PathPart(r.url.path, 4));
  if (!month) return writeError(w, month.error());
  auto archive = database::GetLinksByMonth(*year, *month);
  if (!archive) return writeError(w, archive.error());
  writeArchive(w, *archive, &database::Link::GemtextLink);
}

}  // namespace kesgemini
