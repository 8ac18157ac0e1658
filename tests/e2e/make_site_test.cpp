// The site script's refusals: what it must not make, replace or leave half-made, and the host name
// rule it shares with the configure step.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/kestrino_process.h"
#include "support/temp_dir.h"

namespace {

// The shell's exit status and what the command wrote, split apart by RunShell.
struct Outcome {
  int status;
  std::string output;  // standard output and error together
};

// Runs `command` through the shell in the working directory.
Outcome RunShell(const std::string& command) {
  // Both streams are merged and the shell's status is appended as a marker after them, so one pipe
  // read carries both.
  std::string output = e2e::Run(command + " 2>&1; echo \"[exit $?]\"");
  // rfind takes the last marker, so output that itself holds "[exit " is still split right; for
  // "bad\n[exit 1]\n" the status is 1 and the output "bad\n".
  const std::size_t mark = output.rfind("[exit ");
  return {std::atoi(output.c_str() + mark + 6), output.substr(0, mark)};
}

Outcome MakeSite(const std::string& arguments) {
  return RunShell(KESTRINO_SOURCE_DIR "/scripts/make-site " + arguments);
}

// The names in the working directory, hidden ones too, sorted.
std::vector<std::string> Names(const std::string& dir = ".") {
  std::vector<std::string> names;
  // directory_iterator skips . and .. and throws if the directory is missing, so a call on a name
  // that does not exist fails the test instead of returning nothing.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Content(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MakeSiteTest, ALoneKeyOrCertificateIsKeptAndNothingIsMade) {
  struct Case {
    const char* there;
    const char* missing;
  };
  // Each of the pair alone: the script must refuse, keep the file's bytes and create nothing next
  // to it.
  for (const Case& c : {Case{"server.key", "server.crt"}, Case{"server.crt", "server.key"}}) {
    SCOPED_TRACE(c.there);
    testing_support::TempDir dir;
    dir.WriteFile(c.there, "the capsule's own\n");
    const Outcome made = MakeSite(".");
    EXPECT_EQ(made.status, 1);
    EXPECT_NE(made.output.find(std::string("./") + c.there + " is there without ./" + c.missing +
                               "; nothing was changed"),
              std::string::npos)
        << made.output;
    EXPECT_NE(made.output.find("new identity"), std::string::npos) << made.output;
    EXPECT_EQ(Names(), std::vector<std::string>{c.there});
    EXPECT_EQ(Content(c.there), "the capsule's own\n");
  }
}

TEST(MakeSiteTest, ANameThatIsNoHostNameIsRefusedBeforeAnythingIsMade) {
  testing_support::TempDir dir;
  // Each name is refused before the site directory is created, so it stays absent across
  // iterations.
  for (const char* host : {"gemini://example.org/", "a/b", "a,b"}) {
    SCOPED_TRACE(host);
    const Outcome made = MakeSite(std::string("site '") + host + "'");
    EXPECT_EQ(made.status, 1);
    EXPECT_NE(made.output.find("make-site: \"" + std::string(host) + "\" is not a host name ("),
              std::string::npos)
        << made.output;
    EXPECT_FALSE(std::filesystem::exists("site"));
  }
}

// The rule make-site and the configure step share.
TEST(MakeSiteTest, HostNamesAreDnsNamesOfShortLabels) {
  const std::string label63(63, 'a');
  // Three 63-letter labels, 61 letters and three dots make 253 characters, the longest name
  // accepted; one more letter is refused.
  std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  struct Case {
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {"localhost", true},
      {"capsule.Example.org", true},
      {"xn--bcher-kva.example", true},
      {"1.2.3.example", true},
      {label63 + ".org", true},
      {name253, true},
      {name253 + "b", false},
      {label63 + "a.org", false},
      {"", false},
      {"example.org.", false},
      {".example.org", false},
      {"a..b", false},
      {"-a.org", false},
      {"a-.org", false},
      {"a b", false},
      {"caf\xc3\xa9.org", false},
      {"127.0.0.1", false},
      {"[::1]", false},
  };
  for (const Case& c : cases) {
    // The name goes to the shell in single quotes, so names with spaces and the empty name reach
    // host-name as one argument.
    const Outcome checked = RunShell(KESTRINO_SOURCE_DIR "/scripts/host-name '" + c.name + "'");
    EXPECT_EQ(checked.status, c.accepted ? 0 : 1) << c.name << ": " << checked.output;
    // An accepted name prints nothing; a refused one explains itself.
    EXPECT_EQ(checked.output.empty(), c.accepted) << c.name << ": " << checked.output;
  }
}

// A failure partway through once left a key without its certificate, which the next run replaced.
TEST(MakeSiteTest, AFailedOpensslShowsItsErrorAndLeavesNothingBehind) {
  testing_support::TempDir dir;
  std::filesystem::create_directory("bin");
  // A fake openssl found first on PATH: for req it writes a key file at the -keyout path, reports
  // an error and fails, and it hands any other command to the real one.
  dir.WriteFile("bin/openssl",
                "#!/bin/sh\n"
                "if [ \"$1\" = req ]; then\n"
                "  while [ $# -gt 0 ]; do [ \"$1\" = -keyout ] && echo key >\"$2\"; shift; done\n"
                "  echo 'req: out of entropy' >&2\n"
                "  exit 1\n"
                "fi\n"
                "exec /usr/bin/openssl \"$@\"\n");
  ASSERT_EQ(chmod("bin/openssl", 0755), 0);
  const Outcome made = RunShell("PATH=\"$PWD/bin:$PATH\" " KESTRINO_SOURCE_DIR "/scripts/make-site site");
  EXPECT_EQ(made.status, 1);
  EXPECT_NE(made.output.find("req: out of entropy\n"), std::string::npos) << made.output;
  // site must exist for the listing to succeed and must hold no files: neither the key the fake
  // wrote nor a certificate.
  EXPECT_EQ(Names("site"), std::vector<std::string>{});
}

}  // namespace
