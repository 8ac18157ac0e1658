// Starting the built program: what ends it, and what it leaves alone until the first request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/kestrino_process.h"
#include "support/temp_dir.h"

namespace {

using e2e::KestrinoProcess;

// One entry of the standard logger: date, time, and `text` followed by anything up to the line's
// end.
std::regex LogLine(const std::string& text) {
  // The text is inserted as a regular expression, so callers escape its metacharacters. The
  // pattern must cover the whole output and allows exactly one trailing newline, so stderr holding
  // a second line fails the match.
  return std::regex("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d " + text + "[^\n]*\n$");
}

// Only the accounts file is written, with no certificate. Startup must end with status 1 and one
// log line, and no database file may exist afterwards, which shows the failure comes before
// anything touches the store.
TEST(StartupTest, WithoutACertificateTheGeminiSiteEndsTheProcess) {
  testing_support::TempDir dir;
  e2e::WriteAccounts();
  KestrinoProcess program;
  EXPECT_EQ(program.WaitForExit(), 1);
  EXPECT_TRUE(std::regex_match(program.Stderr(), LogLine("error creating domain handler A:")))
      << program.Stderr();
  EXPECT_FALSE(std::filesystem::exists("kestrino.db"));
}

TEST(StartupTest, WithTheWebPortTakenTheWebSiteEndsTheProcess) {
  testing_support::TempDir dir;
  ASSERT_TRUE(e2e::WriteCertificate());
  e2e::WriteAccounts();
  // Turning IPV6_V6ONLY off makes this IPv6 socket take the port for IPv4 as well, so the
  // program's own listen on 8018 fails whichever family it uses.
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  int off = 0;
  setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(8018);
  addr.sin6_addr = in6addr_any;
  // If the bind fails, something else already holds the port and the test could not show anything,
  // so it stops here.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << "port 8018 is busy";
  ASSERT_EQ(listen(fd, 1), 0);

  KestrinoProcess program;
  EXPECT_EQ(program.WaitForExit(), 1);
  // The socket is closed only after the program has exited, so the port stays taken for the
  // program's whole run.
  close(fd);
  EXPECT_TRUE(std::regex_match(program.Stderr(), LogLine("error:"))) << program.Stderr();
}

// Once both ports answer, startup is complete, so a missing database at that point shows that the
// store is opened later, on demand.
TEST(StartupTest, TheDatabaseIsCreatedByTheFirstRequestThatReachesTheStore) {
  testing_support::TempDir dir;
  ASSERT_TRUE(e2e::WriteCertificate());
  e2e::WriteAccounts();
  KestrinoProcess program;
  ASSERT_TRUE(program.WaitForPort(8018)) << program.Stderr();
  ASSERT_TRUE(program.WaitForPort(1965)) << program.Stderr();
  EXPECT_FALSE(std::filesystem::exists("kestrino.db"));

  // A static file is served without the store, so the database must still be absent after this
  // request.
  e2e::Run("curl -sS --max-time 10 -o /dev/null http://127.0.0.1:8018/static/pen.css");
  EXPECT_FALSE(std::filesystem::exists("kestrino.db"));

  // The index lists posts, so this request is the one that creates the file. Stderr stays empty,
  // and the gemini start message appears on stdout in JSON form.
  std::string page = e2e::Run("curl -sS --max-time 10 http://127.0.0.1:8018/");
  EXPECT_NE(page.find("<h1>TolmaRivna</h1>"), std::string::npos) << page;
  EXPECT_TRUE(std::filesystem::exists("kestrino.db"));
  EXPECT_EQ(program.Stderr(), "");
  EXPECT_NE(program.Stdout().find("\"msg\":\"gemini: starting\""), std::string::npos)
      << program.Stdout();
}

TEST(StartupTest, AnAccountsLineThatIsNoBcryptEntryIsSkippedWithOneLineAndTheOthersWork) {
  testing_support::TempDir dir;
  ASSERT_TRUE(e2e::WriteCertificate());
  std::ofstream("editors.htpasswd") << e2e::kQormAccount << "\npilu7:plain text\n";
  KestrinoProcess program;
  ASSERT_TRUE(program.WaitForPort(8018)) << program.Stderr();
  EXPECT_EQ(e2e::Status(std::string(e2e::kQormCredentials) + " http://127.0.0.1:8018/editor/n/"),
            303);
  EXPECT_TRUE(std::regex_match(
      program.Stderr(), LogLine("editor accounts: editors.htpasswd: line 2: not a bcrypt hash "
                                "\\(\\$2a\\$, \\$2b\\$ or \\$2y\\$\\); the line is skipped")))
      << program.Stderr();
}

// make-site writes into the temporary directory and prints each generated password once, on its
// own indented line; the two captured passwords must differ.
TEST(StartupTest, TheSiteScriptMakesAccountsWhosePasswordsItPrintsOnlyOnce) {
  testing_support::TempDir dir;
  const std::string made = e2e::Run(KESTRINO_SOURCE_DIR "/scripts/make-site . 2>&1");
  std::smatch qorm;
  std::smatch pilu;
  ASSERT_TRUE(std::regex_search(made, qorm, std::regex("\n  qorm +(\\S+)\n"))) << made;
  ASSERT_TRUE(std::regex_search(made, pilu, std::regex("\n  pilu7 +(\\S+)\n"))) << made;
  EXPECT_NE(qorm[1], pilu[1]);
  std::vector<std::string> names;
  // The listing is sorted before comparison, because directory_iterator gives no order. Only these
  // three files may exist, so the script creates no database.
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"editors.htpasswd", "server.crt", "server.key"}));

  // The file keeps only the hashes, at cost 10, for its owner's eyes.
  const std::string file = e2e::Run("cat editors.htpasswd");
  // After "$2y$10$" come 53 characters, the length of bcrypt's salt plus digest.
  EXPECT_TRUE(std::regex_match(
      file, std::regex("qorm:\\$2y\\$10\\$\\S{53}\npilu7:\\$2y\\$10\\$\\S{53}\n")))
      << file;
  EXPECT_EQ(std::filesystem::status("editors.htpasswd").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A second run prints nothing and leaves the hashes unchanged, so rerunning the script never
  // replaces passwords that were already handed out.
  EXPECT_EQ(e2e::Run(KESTRINO_SOURCE_DIR "/scripts/make-site . 2>&1"), "");
  EXPECT_EQ(e2e::Run("cat editors.htpasswd"), file);

  KestrinoProcess program;
  ASSERT_TRUE(program.WaitForPort(8018)) << program.Stderr();
  const std::string url = " http://127.0.0.1:8018/editor/n/";
  // Each printed password works for its own account. Using pilu7's password for qorm must be
  // refused with 401.
  EXPECT_EQ(e2e::Status("-u 'qorm:" + qorm[1].str() + "'" + url), 303);
  EXPECT_EQ(e2e::Status("-u 'pilu7:" + pilu[1].str() + "'" + url), 303);
  EXPECT_EQ(e2e::Status("-u 'qorm:" + pilu[1].str() + "'" + url), 401);
  EXPECT_EQ(program.Stderr(), "");
}

}  // namespace
