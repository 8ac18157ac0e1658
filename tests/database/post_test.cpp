/*
 * Exercises GetPost, GetPostByRowid, CreateNewPost and UpdatePost against a store on a fresh
 * temporary file, with a raw connection beside it for setup and inspection. Errors come back as an
 * Error whose text is a no-rows message, a scan error naming the column's index and name, or
 * SQLite's own message. CreateNewPost hands out the newest post whose body is empty text and
 * inserts one only when none can be read. UpdatePost recomputes the slug from the title and stores
 * it back into the Post it is given.
 */
#include "database/post.h"

#include <gtest/gtest.h>

#include <regex>

#include "database/database.h"
#include "raw_db.h"
#include "support/temp_dir.h"

namespace database {
namespace {

// A store on a fresh file, with direct access to it beside.
class PostTest : public testing::Test {
 protected:
  // Opens the store through GetDB before each test body, after dir_ and raw_ have been
  // constructed.
  void SetUp() override { GetDB(); }

  // Inserts a post with the given SQL values for title and body and the rest fixed.
  void Insert(const std::string& title, const std::string& body, const std::string& date = "'2023-01-01'") {
    // SQL literals are spliced in as given; the slug and calendar fields are fixed, so tests vary
    // only title, body and date.
    raw_.Exec("INSERT INTO posts (post_title, gemtext_content, date, title_slug, year, month, day) VALUES (" +
              title + ", " + body + ", " + date + ", 'slug', 2023, 1, 1)");
  }

  testing_support::TempDir dir_;
  RawDb raw_;
};

TEST_F(PostTest, GetPostOfMissingNumberIsNoRows) {
  auto post = GetPost(42);
  ASSERT_FALSE(post);
  // A missing id is an error, never an empty post.
  EXPECT_EQ(post.error().text, "sql: no rows in result set");
}

TEST_F(PostTest, GetPostGivesTheRowByteForByte) {
  // The title holds a two-byte character and a NUL byte, so the 11-byte expectation shows the text
  // is read at full length and not cut at the zero.
  raw_.Exec(
      "INSERT INTO posts (id, post_title, date, gemtext_content, title_slug, year, month, day) VALUES "
      "(7, 'Naslov ' || char(269) || x'00' || 'x', '2021-05-03 10:00:00', '', 'naslov', 2021, 5, 3)");
  auto post = GetPost(7);
  ASSERT_TRUE(post) << post.error().text;
  EXPECT_EQ(post->ID, 7);
  EXPECT_EQ(post->Title, std::string("Naslov \xc4\x8d\0x", 11));
  EXPECT_EQ(post->Date, "2021-05-03 10:00:00");
  // An empty body is valid, which is what tells it apart from a NULL one.
  EXPECT_TRUE(post->GemtextContent.Valid);
  EXPECT_EQ(post->GemtextContent.String, "");
  EXPECT_EQ(post->TitleSlug, "naslov");
  EXPECT_EQ(post->Year, 2021);
  EXPECT_EQ(post->Month, 5);
  EXPECT_EQ(post->Day, 3);
}

TEST_F(PostTest, GetPostTellsANullBodyFromAnEmptyOne) {
  Insert("'a'", "NULL");
  Insert("'b'", "''");
  auto null = GetPost(1);
  auto empty = GetPost(2);
  ASSERT_TRUE(null && empty);
  EXPECT_FALSE(null->GemtextContent.Valid);
  EXPECT_TRUE(empty->GemtextContent.Valid);
}

// The index in each message is the column's place in GetPost's select list: title at 1, date at 2,
// month at 6.
TEST_F(PostTest, NullInAPlainColumnIsAScanError) {
  const struct {
    std::string set;
    std::string error;
  } cases[] = {
      {"post_title = NULL",
       "sql: Scan error on column index 1, name \"post_title\": converting NULL to string is unsupported"},
      {"date = NULL",
       "sql: Scan error on column index 2, name \"date\": converting NULL to string is unsupported"},
      {"month = NULL",
       "sql: Scan error on column index 6, name \"month\": converting NULL to int is unsupported"},
  };
  for (const auto& c : cases) {
    // Emptying the table lets the next insert take id 1 again, because SQLite gives a new row one
    // more than the largest id present.
    raw_.Exec("DELETE FROM posts");
    Insert("'a'", "'b'");
    raw_.Exec("UPDATE posts SET " + c.set);
    auto post = GetPost(1);
    ASSERT_FALSE(post) << c.set;
    EXPECT_EQ(post.error().text, c.error);
  }
}

TEST_F(PostTest, CreateNewPostInsertsOnceThenHandsOutTheSamePost) {
  // The first call inserts a post with a fixed title and slug.
  auto created = CreateNewPost();
  ASSERT_TRUE(created) << created.error().text;
  EXPECT_EQ(created->ID, 1);
  EXPECT_EQ(created->Title, "Novi Clanak");
  EXPECT_EQ(created->TitleSlug, "new-post");
  EXPECT_TRUE(created->GemtextContent.Valid);
  EXPECT_EQ(created->GemtextContent.String, "");
  // typeof shows the new body as empty text and markdown_content as NULL.
  EXPECT_EQ(raw_.Text("SELECT typeof(gemtext_content) || typeof(markdown_content) FROM posts"), "textnull");

  // The date text and the calendar fields come from one reading of the clock.
  std::smatch m;
  // The date has the layout DateText writes: an optional fraction that never ends in zero, and
  // nine decimals after m=+. Its year, month and day must equal the stored calendar fields.
  ASSERT_TRUE(std::regex_match(created->Date, m,
                               std::regex(R"((\d{4})-(\d\d)-(\d\d) \d\d:\d\d:\d\d(\.\d*[1-9])? )"
                                          R"([+-]\d{4} \S+ m=\+\d+\.\d{9})")))
      << created->Date;
  EXPECT_EQ(std::stoll(m[1]), created->Year);
  EXPECT_EQ(std::stoll(m[2]), created->Month);
  EXPECT_EQ(std::stoll(m[3]), created->Day);

  auto again = CreateNewPost();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ID, 1);
  // The second call returns the existing empty post, so its first date is kept and no row is
  // added.
  EXPECT_EQ(again->Date, created->Date);
  EXPECT_EQ(raw_.Text("SELECT count(*) FROM posts"), "1");

  auto fetched = GetPost(1);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->Date, created->Date);
}

// Only a body of empty text counts. NULL and blank bodies do not, even when dated later, and among
// the empty ones the newest date wins.
TEST_F(PostTest, CreateNewPostHandsOutTheNewestEmptyBodyOnly) {
  Insert("'older'", "''", "'2023-01-01 10:00:00'");
  Insert("'newer'", "''", "'2023-01-02 10:00:00'");
  Insert("'null body'", "NULL", "'2024-01-01'");
  Insert("'blank body'", "' '", "'2024-01-01'");
  auto post = CreateNewPost();
  ASSERT_TRUE(post);
  EXPECT_EQ(post->Title, "newer");
  EXPECT_EQ(raw_.Text("SELECT count(*) FROM posts"), "4");
}

TEST_F(PostTest, CreateNewPostInsertsWhenNoEmptyBodyOrTheLookupFails) {
  Insert("'has body'", "'text'");
  auto second = CreateNewPost();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->ID, 2);

  // The newest empty post cannot be read: counts as none.
  raw_.Exec("UPDATE posts SET post_title = NULL WHERE id = 2");
  auto third = CreateNewPost();
  ASSERT_TRUE(third) << third.error().text;
  // Post 2 still exists with its NULL title, so the new post takes id 3.
  EXPECT_EQ(third->ID, 3);
}

TEST_F(PostTest, GetPostByRowidReadsANullDateAsNodate) {
  Insert("'a'", "''", "NULL");
  // GetPostByRowid reads a NULL date as the text nodate, where GetPost fails with a scan error.
  auto post = GetPostByRowid(1);
  ASSERT_TRUE(post) << post.error().text;
  EXPECT_EQ(post->Date, "nodate");
}

TEST_F(PostTest, UpdatePostWritesFieldsAndLeavesTheSlugInTheRecord) {
  // UpdatePost writes title, body and year, leaves the date alone, and sets the slug in both the
  // row and the passed Post.
  auto post = CreateNewPost();
  ASSERT_TRUE(post);
  // The slug is traced here: lower case, č becomes c, and the space becomes a hyphen, giving
  // moj-clanak.
  post->Title = "Moj članak";
  post->GemtextContent = {"# body", true};
  post->Year = 1999;
  ASSERT_TRUE(UpdatePost(*post));
  EXPECT_EQ(post->TitleSlug, "moj-clanak");
  auto stored = GetPost(post->ID);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Title, "Moj članak");
  EXPECT_EQ(stored->TitleSlug, "moj-clanak");
  EXPECT_EQ(stored->GemtextContent.String, "# body");
  EXPECT_EQ(stored->Year, 1999);
  EXPECT_EQ(stored->Date, post->Date);

  post->Title = "!!!";
  ASSERT_TRUE(UpdatePost(*post));
  // A title of punctuation only gives an empty slug, stored as empty text rather than NULL.
  EXPECT_EQ(post->TitleSlug, "");
  EXPECT_EQ(raw_.Text("SELECT typeof(title_slug) || ':' || title_slug FROM posts"), "text:");
}

TEST_F(PostTest, UpdatePostWithUnsetBodyStoresNull) {
  auto post = CreateNewPost();
  ASSERT_TRUE(post);
  post->GemtextContent = {};
  // An unset body is written as NULL, which CreateNewPost does not reuse, so the next call inserts
  // post 2.
  ASSERT_TRUE(UpdatePost(*post));
  EXPECT_EQ(raw_.Text("SELECT gemtext_content FROM posts"), "NULL");
  auto next = CreateNewPost();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->ID, 2);
}

TEST_F(PostTest, UpdatePostOfMissingNumberIsNoError) {
  Post post;
  post.ID = 99;
  post.Title = "Tom & Jerry";
  EXPECT_TRUE(UpdatePost(post));
  // Updating an id with no row still succeeds and still sets the slug, with & written as the word
  // and.
  EXPECT_EQ(post.TitleSlug, "tom-and-jerry");
  EXPECT_EQ(raw_.Text("SELECT count(*) FROM posts"), "0");
}

TEST_F(PostTest, MissingTableIsSQLitesError) {
  // With the table gone, every call returns SQLite's message as it is, without the sql: prefix of
  // the other errors.
  raw_.Exec("DROP TABLE posts");
  auto post = GetPost(1);
  ASSERT_FALSE(post);
  EXPECT_EQ(post.error().text, "no such table: posts");
  Post p;
  EXPECT_EQ(UpdatePost(p).error().text, "no such table: posts");
  EXPECT_EQ(CreateNewPost().error().text, "no such table: posts");
}

}  // namespace
}  // namespace database
