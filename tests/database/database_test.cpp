#include "database/database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <thread>

#include "database/post.h"
#include "raw_db.h"
#include "support/temp_dir.h"

namespace database {
namespace {

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(DatabaseTest, SchemaTextHasItsExactLength) {
  EXPECT_EQ(postsTable.size(), 291u);
  EXPECT_EQ(std::count(postsTable.begin(), postsTable.end(), '\n'), 12);
  EXPECT_TRUE(postsTable.ends_with(");\n    "));
}

TEST(DatabaseTest, FirstCallCreatesTheFileWithTheTable) {
  testing_support::TempDir dir;
  ASSERT_FALSE(std::filesystem::exists("kestrino.db"));
  GetDB();
  ASSERT_TRUE(std::filesystem::exists("kestrino.db"));
  RawDb raw;
  EXPECT_EQ(raw.Text("SELECT group_concat(name || ' ' || type, ', ') FROM pragma_table_info('posts')"),
            "id INTEGER, date DATETIME, year INTEGER, month INTEGER, day INTEGER, post_title TEXT, "
            "title_slug TEXT, markdown_content TEXT, gemtext_content TEXT");
  EXPECT_EQ(raw.Text("SELECT count(*) FROM posts"), "0");
}

TEST(DatabaseTest, ExistingFileKeepsItsRowsAndGainsTheTable) {
  testing_support::TempDir dir;
  {
    RawDb raw;
    raw.Exec("CREATE TABLE other(x); INSERT INTO other VALUES (7);");
  }
  GetDB();
  RawDb raw;
  EXPECT_EQ(raw.Text("SELECT x FROM other"), "7");
  EXPECT_EQ(raw.Text("SELECT count(*) FROM posts"), "0");
}

TEST(DatabaseTest, FileThatIsNotADatabaseRaisesOnEveryCallAndStaysUnchanged) {
  testing_support::TempDir dir;
  const std::string content = "A text file, not a database.\n";
  dir.WriteFile("kestrino.db", content);
  try {
    GetPost(1);
    FAIL() << "no OpenError";
  } catch (const OpenError& e) {
    EXPECT_STREQ(e.what(), "file is not a database");
    EXPECT_FALSE(e.trace().empty());
  }
  // Each call tries the open again, and each fails the same way.
  try {
    GetDB();
    FAIL() << "no OpenError";
  } catch (const OpenError& e) {
    EXPECT_STREQ(e.what(), "file is not a database");
  }
  EXPECT_EQ(ReadFile("kestrino.db"), content);
  EXPECT_FALSE(std::filesystem::exists("kestrino.db-journal"));
}

TEST(DatabaseTest, FailedOpenNamesTheSystemErrorAndIsTriedAgainLater) {
  testing_support::TempDir dir;
  std::filesystem::create_directory("kestrino.db");
  try {
    GetDB();
    FAIL() << "no OpenError";
  } catch (const OpenError& e) {
    EXPECT_STREQ(e.what(), "unable to open database file: Is a directory");
  }
  std::filesystem::remove("kestrino.db");
  ASSERT_TRUE(CreateNewPost());
  RawDb raw;
  EXPECT_EQ(raw.Text("SELECT count(*) FROM posts"), "1");
}

// The failed open waits out SQLite's busy timeout (5 s) before it gives up.
TEST(DatabaseTest, OpenThatFoundTheFileLockedIsTriedAgainOnTheNextCall) {
  testing_support::TempDir dir;
  RawDb other;
  other.Exec("BEGIN EXCLUSIVE;" + std::string(createPosts) +
             "INSERT INTO posts (post_title, gemtext_content, title_slug, year, month, day, date) "
             "VALUES ('Title', 'body', 'title', 2023, 11, 27, '2023-11-27 21:05:03 +0000 UTC');");
  try {
    GetPost(1);
    FAIL() << "no OpenError";
  } catch (const OpenError& e) {
    EXPECT_STREQ(e.what(), "database is locked");
    EXPECT_FALSE(e.trace().empty());
  }
  other.Exec("COMMIT");
  auto post = GetPost(1);
  ASSERT_TRUE(post) << post.error().text;
  EXPECT_EQ(post->Title, "Title");
  EXPECT_EQ(&GetDB(), &GetDB());
}

TEST(DatabaseTest, TwoFirstCallersShareOneOpen) {
  testing_support::TempDir dir;
  std::latch start(2);
  Pool* handles[2] = {};
  std::thread first([&] {
    start.arrive_and_wait();
    handles[0] = &GetDB();
  });
  std::thread second([&] {
    start.arrive_and_wait();
    handles[1] = &GetDB();
  });
  first.join();
  second.join();
  EXPECT_EQ(handles[0], handles[1]);
  // Only the open opens a connection; a second open would have opened another.
  EXPECT_EQ(ConnectionsOpened(), 1);
}

TEST(DatabaseTest, SteadyStateOpensNoConnection) {
  testing_support::TempDir dir;
  ASSERT_TRUE(CreateNewPost());
  int64_t opened = ConnectionsOpened();
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(GetPost(1));
    ASSERT_TRUE(CreateNewPost());
  }
  EXPECT_EQ(ConnectionsOpened(), opened);

  // Two more threads need at most a connection each (this thread keeps the one it used), and each
  // keeps its own between calls.
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) EXPECT_TRUE(GetPost(1));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(ConnectionsOpened(), opened + 2);
}

constexpr int cannotDropRoot = 4;

// As root the process could write the file whatever its mode: the store runs in a child process that
// gives root up (to the user and group 65534). Reports one line per call.
std::string ReadOnlyReport() {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(cannotDropRoot);
    std::string report;
    auto post = GetPost(1);
    report += post ? post->Title : post.error().text;
    report += "\n";
    if (post) {
      post->Title = "Changed";
      auto updated = UpdatePost(*post);
      report += updated ? "updated" : updated.error().text;
      report += "\n";
    }
    auto created = CreateNewPost();
    report += created ? "created" : created.error().text;
    report += "\n";
    ssize_t written = write(fds[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 3);
  }
  close(fds[1]);
  std::string report;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == cannotDropRoot) return "cannot drop root";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return report;
}

TEST(DatabaseTest, ReadOnlyFileServesReadsAndRefusesWrites) {
  testing_support::TempDir dir;
  {
    RawDb raw;
    raw.Exec(std::string(createPosts) +
             "INSERT INTO posts (post_title, gemtext_content, title_slug, year, month, day, date) "
             "VALUES ('Title', 'body', 'title', 2023, 11, 27, '2023-11-27 21:05:03 +0000 UTC');");
  }
  ASSERT_EQ(chmod("kestrino.db", 0444), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string report = ReadOnlyReport();
  if (report == "cannot drop root") GTEST_SKIP() << "root can write any file and cannot be given up here";
  EXPECT_EQ(report,
            "Title\n"
            "attempt to write a readonly database\n"
            "attempt to write a readonly database\n");
  RawDb raw;
  EXPECT_EQ(raw.Text("SELECT post_title || ' ' || count(*) FROM posts"), "Title 1");
}

}  // namespace
}  // namespace database
