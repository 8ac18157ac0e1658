// The store operations on single posts.
#include "database/post.h"

#include <array>

#include "database/database.h"
#include "database/date.h"
#include "database/query.h"
#include "database/slug.h"

namespace database {

namespace {

// The entries follow the column order of the SELECT queries below; GemtextContent is a NullString,
// so a NULL body stays apart from an empty one.
constexpr std::array<Field<Post>, 8> postFields{{
    {"id", &Post::ID},
    {"post_title", &Post::Title},
    {"date", &Post::Date},
    {"gemtext_content", &Post::GemtextContent},
    {"title_slug", &Post::TitleSlug},
    {"year", &Post::Year},
    {"month", &Post::Month},
    {"day", &Post::Day},
}};

constexpr std::string_view getPost =
    "SELECT id, post_title, date, gemtext_content, title_slug, year, month, day FROM posts WHERE id = ?";
constexpr std::string_view updatePost =
    "UPDATE posts SET post_title = ?, gemtext_content = ?, title_slug = ?, year = ?, month = ?, day = ? "
    "WHERE id = ?";
constexpr std::string_view createNewPost =
    "INSERT INTO posts (post_title, date, gemtext_content, title_slug, year, month, day) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
// ifnull turns a NULL date into the text 'nodate', so the Date field still gets a value.
constexpr std::string_view getPostByRowid =
    "SELECT ID, post_title, ifnull(date, 'nodate') as date, gemtext_content, title_slug, year, month, day "
    "FROM posts WHERE rowid = ?";
constexpr std::string_view getLastPostWithEmptyContent =
    "SELECT ID, post_title, date, gemtext_content, title_slug, year, month, day FROM posts "
    "WHERE gemtext_content = '' ORDER BY date DESC LIMIT 1";

// Pins the length of each query text, so any edit to a query must also update its count here.
static_assert(getPost.size() == 98 && updatePost.size() == 111 && createNewPost.size() == 112 &&
              getPostByRowid.size() == 127 && getLastPostWithEmptyContent.size() == 139);

}  // namespace

std::expected<Post, Error> GetPost(int64_t id) {
  Pool& db = GetDB();
  return Get<Post>(db, getPost, postFields, {id});
}

std::expected<void, Error> UpdatePost(Post& p) {
  Pool& db = GetDB();
  // The slug is always recomputed from the title, overwriting whatever the caller put in
  // TitleSlug; Date is never written.
  p.TitleSlug = Slug(p.Title);
  // The arguments follow the placeholders in order, with ID last for the WHERE clause.
  auto done = Exec(db, updatePost, {p.Title, p.GemtextContent, p.TitleSlug, p.Year, p.Month, p.Day, p.ID});
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

std::expected<Post, Error> CreateNewPost() {
  Pool& db = GetDB();
  Moment now = Now();
  // Any failure of the lookup counts as there being no such post.
  if (auto last = GetLastPostWithEmptyContent(); last) return last;
  // The body is inserted as the empty text, not NULL, so GetLastPostWithEmptyContent finds this
  // row on the next call; Exec returns the last inserted rowid, used to read the row back.
  auto rowid = Exec(db, createNewPost,
                    {"Novi Clanak", now.Text, "", "new-post", now.Year, now.Month, now.Day});
  if (!rowid) return std::unexpected(std::move(rowid.error()));
  return GetPostByRowid(*rowid);
}

std::expected<Post, Error> GetPostByRowid(int64_t i) {
  Pool& db = GetDB();
  return Get<Post>(db, getPostByRowid, postFields, {i});
}

std::expected<Post, Error> GetLastPostWithEmptyContent() {
  Pool& db = GetDB();
  // Takes no parameters; the empty-body post with the latest date wins.
  return Get<Post>(db, getLastPostWithEmptyContent, postFields);
}

}  // namespace database
