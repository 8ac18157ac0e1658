// One entry of an index or archive list, its six line renderers, and the four list queries.
// Records are plain values owned by the caller; the queries are safe to call from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/error.h"

namespace database {

using platform::Error;

struct Link {
  int64_t ID = 0;
  std::string TitleSlug;  // column title_slug
  int64_t Year = 0;
  int64_t Month = 0;
  int64_t Day = 0;
  std::string Title;  // column post_title

  // Each renders one line ending with a line feed.
  std::string GemtextLink() const;
  std::string GemtextArchiveLink() const;
  std::string GemtextArchiveMonthLink() const;
  std::string HTMLLink() const;
  std::string HTMLArchiveLink() const;
  std::string HTMLArchiveMonthLink() const;
};

// An archive list and the Gemtext heading of its page.
struct Archive {
  std::vector<Link> Links;
  std::string Heading;
};

// At most ten posts whose body is neither NULL nor empty, newest first.
std::expected<std::vector<Link>, Error> GetRecentLinks();
// One entry per year, highest first; heading "# Arhiva: ".
std::expected<Archive, Error> GetAllYearLinks();
// One entry per month of the year, highest first; heading "# Arhiva za <year>\n\n".
std::expected<Archive, Error> GetMonthLinksByYear(int64_t year);
// The posts of that month, newest first; heading "# Arhiva za <year>-<month>\n\n".
std::expected<Archive, Error> GetLinksByMonth(int64_t year, int64_t month);

}  // namespace database
