// The built program run by an end-to-end test in the test's working directory, with helpers to give
// that directory a certificate and editor accounts, to wait for the program's ports and to talk to
// it with curl. One object per test; not for use from several threads.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace e2e {

// Makes a fresh self-signed ECDSA P-256 certificate and key for localhost in the working directory.
inline bool WriteCertificate() {
  return std::system(
             "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
             " -subj /CN=localhost -addext subjectAltName=DNS:localhost"
             " -keyout server.key -out server.crt 2>/dev/null") == 0;
}

// The lines of the editor accounts qorm and pilu7, whose passwords the curl options below carry,
// hashed at bcrypt cost 10 as make-site hashes them, so that checks take as long as a real site's.
inline constexpr const char* kQormAccount =
    "qorm:$2y$10$LB0CqYNFTNpItRHaRz6cJ.2pfiRNKfUtd4OMJbgYuJzi360yb0kge";
inline constexpr const char* kPiluAccount =
    "pilu7:$2y$10$.viYa4ckZ31rXb9fbzQxNeZm5DBmZ2x.dMB7kUOsuzQlo9YvQYnFa";
inline constexpr const char* kQormCredentials = "-u 'qorm:e2e qorm password'";
inline constexpr const char* kPiluCredentials = "-u 'pilu7:e2e pilu7 password'";

// Writes the two accounts to the editor accounts file of the working directory.
inline void WriteAccounts() {
  std::ofstream("editors.htpasswd") << kQormAccount << "\n" << kPiluAccount << "\n";
}

// Runs `command` through the shell and returns what it wrote to standard output.
inline std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  pclose(pipe);
  return out;
}

// The status code curl got for `arguments` (a URL and options).
inline int Status(const std::string& arguments) {
  return std::atoi(
      Run("curl -s -o /dev/null -w '%{http_code}' --max-time 30 " + arguments).c_str());
}

// True when something accepts TCP connections on 127.0.0.1:`port`.
inline bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

class KestrinoProcess {
 public:
  // Starts the program in the working directory; its standard output and error go to the files
  // "stdout.txt" and "stderr.txt" there.
  KestrinoProcess() {
    pid_ = fork();
    if (pid_ == 0) {
      int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      execl(KESTRINO_BINARY, KESTRINO_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  ~KestrinoProcess() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  KestrinoProcess(const KestrinoProcess&) = delete;
  KestrinoProcess& operator=(const KestrinoProcess&) = delete;

  // Waits until the program accepts on `port`; false if it ended first or did not within 10 s.
  bool WaitForPort(int port) {
    for (int i = 0; i < 500; ++i) {
      if (Ended()) return false;
      if (Accepts(port)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The program's exit status once it has ended by itself; nothing if it still runs after 10 s.
  std::optional<int> WaitForExit() {
    for (int i = 0; i < 500 && !Ended(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }

  std::string Stderr() const { return ReadFile("stderr.txt"); }
  pid_t pid() const { return pid_; }
  std::string Stdout() const { return ReadFile("stdout.txt"); }

 private:
  bool Ended() {
    if (status_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }

  static std::string ReadFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace e2e
