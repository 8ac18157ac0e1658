// The built program on its real Gemini port, in a temporary working directory.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/certificate.h"
#include "support/temp_dir.h"

// The test's own environment, handed to posix_spawn so that the program sees the same variables,
// PATH among them.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// The program, started in the current directory with its output in the files "stdout" and "stderr";
// killed, if still running, on destruction.
class Program {
 public:
  // Standard input is an empty pipe held open, so a program that asked for input would wait.
  explicit Program(const char* binary = KESTRINO_BINARY) {
    // input_[0] becomes the child's standard input and input_[1] is closed in the child, so the
    // write end stays open only here and the program reads no end of file while this object lives.
    EXPECT_EQ(pipe(input_), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input_[0], 0);
    posix_spawn_file_actions_addclose(&actions, input_[1]);
    // Both paths are relative, so the files land in the test's working directory, where ReadFile
    // later finds them.
    posix_spawn_file_actions_addopen(&actions, 1, "stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* argv[] = {const_cast<char*>(binary), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, binary, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // A program that ExitStatus saw end is already reaped; any other is killed and waited for, so no
  // child outlives the test.
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(input_[0]);
    close(input_[1]);
  }

  // The exit status, waiting up to 30 seconds for the program to end; -1 if it did not.
  int ExitStatus() {
    // Polls every 10 ms without blocking, so a program that never ends costs at most 30 s, about
    // 3000 polls.
    for (auto waited = 0ms; waited < 30s; waited += 10ms) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // A program ended by a signal counts as -1, the same as one still running.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  // Whether 127.0.0.1:`port` accepts connections within 30 seconds.
  static bool WaitForPort(uint16_t port = 1965) {
    for (auto waited = 0ms; waited < 30s; waited += 20ms) {
      // Each attempt takes a fresh socket rather than retrying on one whose connect failed.
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(fd);
      if (connected) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int input_[2] = {-1, -1};
};

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// What `openssl s_client` receives for `request`, sent with the server name `host`.
std::string SClient(const std::string& request, const std::string& host = "localhost") {
  // The request sits in printf's format between single quotes, so the \\r\\n of the tests' C++
  // literals reaches printf as backslash escapes and is sent as CR LF; openssl's standard error is
  // dropped and timeout bounds a hung connection.
  std::string command =
      "printf '" + request + "' | timeout 30 openssl s_client -quiet -servername " + host +
      " -connect 127.0.0.1:1965 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(GeminiEndToEndTest, AnswersTheIndexOverTls) {
  testing_support::TempDir dir;
  auto pem = testing_support::MakeCertificate("localhost");
  dir.WriteFile("server.crt", pem.certificate);
  dir.WriteFile("server.key", pem.key);
  Program program;
  ASSERT_TRUE(Program::WaitForPort()) << ReadFile("stderr");

  // The index of an empty store: the headings are there, with no articles under them.
  EXPECT_EQ(SClient("gemini://localhost/\\r\\n"),
            "20 text/gemini; charset=utf-8\r\n"
            "# TolmaRivna\n\n## Najnoviji članci\n\n## Ostalo \n\n=> /a/ Arhiva\n\n");
  // A request that is only a path is still answered, and a post id absent from the fresh store
  // gives a 20 response whose body carries the query error.
  EXPECT_EQ(SClient("/p/1/x\\r\\n"), "20 text/gemini; charset=utf-8\r\nError: sql: no rows in result set");
  // The store file is created in the working directory when the program starts.
  EXPECT_TRUE(std::filesystem::exists("kestrino.db"));
  EXPECT_NE(ReadFile("stdout").find(R"("addr":"0.0.0.0:1965","level":"INFO","msg":"gemini: starting")"),
            std::string::npos);
}

TEST(GeminiEndToEndTest, EndsWithAFatalLineWithoutTheCertificate) {
  testing_support::TempDir dir;
  Program program;
  EXPECT_EQ(program.ExitStatus(), 1);
  // The fatal line may follow other output, hence (^|\n); it carries a timestamp and the error of
  // opening server.crt.
  std::regex fatal(R"((^|\n)\d{4}/\d\d/\d\d \d\d:\d\d:\d\d error creating domain handler A:)"
                   R"(open server\.crt: No such file or directory\n)");
  EXPECT_TRUE(std::regex_search(ReadFile("stderr"), fatal)) << ReadFile("stderr");
  EXPECT_EQ(ReadFile("stdout").find("gemini: starting"), std::string::npos);
}

TEST(GeminiEndToEndTest, EndsWithAFatalLineWhenThePortIsTaken) {
  testing_support::TempDir dir;
  auto pem = testing_support::MakeCertificate("localhost");
  dir.WriteFile("server.crt", pem.certificate);
  dir.WriteFile("server.key", pem.key);
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  // Connections of earlier tests may linger on the port in TIME_WAIT; a listener still takes it.
  const int on = 1;
  setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(1965);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);

  Program program;
  EXPECT_EQ(program.ExitStatus(), 1);
  // The listener stays until the program has exited, so the program's own bind is sure to find the
  // port in use.
  close(taken);
  // The starting line is written before the bind fails, so it is in standard output even though
  // the program ends.
  EXPECT_NE(ReadFile("stdout").find(R"("msg":"gemini: starting")"), std::string::npos);
  std::regex fatal(R"((^|\n)\d{4}/\d\d/\d\d \d\d:\d\d:\d\d error:listen tcp 0\.0\.0\.0:1965: bind: )"
                   R"(Address already in use\n)");
  EXPECT_TRUE(std::regex_search(ReadFile("stderr"), fatal)) << ReadFile("stderr");
}

TEST(GeminiEndToEndTest, EndsWithOnlyTheFatalLineWhenTheKeyNeedsAPassPhrase) {
  testing_support::TempDir dir;
  auto pem = testing_support::MakeCertificate("localhost");
  dir.WriteFile("server.crt", pem.certificate);
  dir.WriteFile("server.key", testing_support::EncryptKey(pem.key, "secret"));
  // One account: the web site starts without a word.
  dir.WriteFile("editors.htpasswd",
                "qorm:$2y$04$P7Buii3K6pklwMAKkYMOGeU76tUpyxBZplmRIefd3jmwjp3uh0W.i\n");
  Program program;
  EXPECT_EQ(program.ExitStatus(), 1);
  // No prompt before it: standard error holds the fatal line alone.
  std::regex fatal(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d error creating domain handler A:)"
                   R"(gemini: private key in server\.key needs a pass phrase\n)");
  // regex_match covers the whole file, unlike the regex_search above, so any prompt or other line
  // before or after fails the test.
  EXPECT_TRUE(std::regex_match(ReadFile("stderr"), fatal)) << ReadFile("stderr");
}

TEST(GeminiEndToEndTest, AProgramBuiltForAnotherHostNameAnswersThatNameAndLinksToIt) {
  testing_support::TempDir dir;
  auto pem = testing_support::MakeCertificate(KESTRINO_OTHER_HOST);
  dir.WriteFile("server.crt", pem.certificate);
  dir.WriteFile("server.key", pem.key);
  Program program(KESTRINO_OTHER_HOST_BINARY);
  ASSERT_TRUE(Program::WaitForPort()) << ReadFile("stderr");

  EXPECT_TRUE(SClient("/a/\\r\\n", KESTRINO_OTHER_HOST).starts_with("20 text/gemini")) << ReadFile("stdout");
  // For localhost the server has no certificate, so the handshake ends with nothing received and
  // the miss is logged to standard output.
  EXPECT_EQ(SClient("/a/\\r\\n", "localhost"), "");
  EXPECT_NE(ReadFile("stdout").find(R"(certificate not found for \"localhost\")"), std::string::npos);

  // The web site listens on 8018; its index should link to the Gemini capsule under the other host
  // name.
  ASSERT_TRUE(Program::WaitForPort(8018)) << ReadFile("stderr");
  std::FILE* curl = popen("curl -s --max-time 30 http://127.0.0.1:8018/", "r");
  std::string page;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, curl)) > 0;) page.append(buffer, n);
  pclose(curl);
  EXPECT_NE(page.find(R"(<a href="gemini://)" KESTRINO_OTHER_HOST R"(/">Gemini stranica</a>)"), std::string::npos)
      << page;
}

}  // namespace
