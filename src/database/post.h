// One post as the store returns it, its two renderings, and the store operations on single posts.
// Records are plain values owned by the caller; the operations are safe to call from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "database/null_string.h"
#include "platform/error.h"

namespace database {

using platform::Error;

struct Post {
  int64_t ID = 0;
  std::string Title;           // column post_title
  std::string Date;            // column date, unchanged
  NullString GemtextContent;   // column gemtext_content
  std::string TitleSlug;       // column title_slug
  int64_t Year = 0;
  int64_t Month = 0;
  int64_t Day = 0;

  // "# " title "\n\n" body "\n\n" date; never fails.
  std::string GemtextPage() const;
  // The title and body converted to an HTML fragment ending with the editor link; never fails.
  std::string HTMLPage() const;
};

// The post with that number, or "sql: no rows in result set".
std::expected<Post, Error> GetPost(int64_t id);

// Sets p.TitleSlug to the slug of p.Title, then writes title, body, slug, year, month and day into
// the row p.ID. A number without a row is no error.
std::expected<void, Error> UpdatePost(Post& p);

// The newest post whose body is the empty text, or else a new post, inserted and read back.
std::expected<Post, Error> CreateNewPost();

// Lookups used by CreateNewPost.
std::expected<Post, Error> GetPostByRowid(int64_t i);
std::expected<Post, Error> GetLastPostWithEmptyContent();

}  // namespace database
