#include "database/database.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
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

constexpr int cannotSetUp = 4;

// Runs `setUp`, then `body`, in a child process, so that what `setUp` changes (the user, the mounts)
// ends with it, and returns the text `body` returned; "cannot set up" when `setUp` failed.
std::string ReportFromChild(bool (*setUp)(), std::string (*body)()) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (!setUp()) _exit(cannotSetUp);
    std::string report = body();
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
  if (WIFEXITED(status) && WEXITSTATUS(status) == cannotSetUp) return "cannot set up";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return report;
}

// Root may write any file whatever its mode: as root, give it up (to the user and group 65534).
bool DropRoot() { return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0); }

// Makes the working directory one that its owner may not write, then drops root.
bool EnterLockedFolder() { return chmod(".", 0555) == 0 && DropRoot(); }

// Mounts an empty read-only file system on the folder "ro", in a mount namespace of this process
// alone (a user namespace too when not root), and enters it.
bool EnterReadOnlyFileSystem() {
  if (mkdir("ro", 0755) != 0) return false;
  if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  // Mounts made here must not reach the rest of the machine.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", "ro", "tmpfs", MS_RDONLY, nullptr) == 0 && chdir("ro") == 0;
}

// One line per call: the post's title, then whether saving it and creating a post worked.
std::string ReadAndWriteReport() {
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
  return report;
}

std::string OpenFailure() {
  try {
    GetDB();
    return "opened";
  } catch (const OpenError& e) {
    return e.what();
  }
}

// SQLite tries a file it cannot create again read-only, which fails for a file that is not there;
// the text names the first cause, not the retry's "No such file or directory".
TEST(DatabaseTest, FileThatCannotBeCreatedInAFolderWithoutWritePermissionSaysSo) {
  testing_support::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string report = ReportFromChild(EnterLockedFolder, OpenFailure);
  if (report == "cannot set up") GTEST_SKIP() << "root can write any folder and cannot be given up here";
  EXPECT_EQ(report, "unable to open database file: Permission denied");
  EXPECT_FALSE(std::filesystem::exists("kestrino.db"));
}

TEST(DatabaseTest, FileThatCannotBeCreatedOnAReadOnlyFileSystemSaysSo) {
  testing_support::TempDir dir;
  std::string report = ReportFromChild(EnterReadOnlyFileSystem, OpenFailure);
  if (report == "cannot set up") GTEST_SKIP() << "no mount namespace may be made here";
  EXPECT_EQ(report, "unable to open database file: Read-only file system");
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
  std::string report = ReportFromChild(DropRoot, ReadAndWriteReport);
  if (report == "cannot set up") GTEST_SKIP() << "root can write any file and cannot be given up here";
  EXPECT_EQ(report,
            "Title\n"
            "attempt to write a readonly database\n"
            "attempt to write a readonly database\n");
  RawDb raw;
  EXPECT_EQ(raw.Text("SELECT post_title || ' ' || count(*) FROM posts"), "Title 1");
}

}  // namespace
}  // namespace database
