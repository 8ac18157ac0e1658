// The server over real TLS on a free loopback port, with an OpenSSL client.
#include "platform/gemini/server.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/loops.h"
#include "support/certificate.h"
#include "support/temp_dir.h"
#include "support/tls_client.h"

namespace platform::gemini {
namespace {

using testing_support::AfterRequest;
using testing_support::GeminiExchange;
using testing_support::MakeCertificate;
using testing_support::TcpClient;
using testing_support::TlsClientOptions;
using namespace std::chrono_literals;

// The 31-byte header of every success answer; tests compare whole answers as kOk plus the echoed
// body.
const std::string kOk = "20 text/gemini; charset=utf-8\r\n";

// Sends what is written to standard output or standard error (`fd` 1 or 2) to a file while it lives,
// then writes it to the real stream for the test's own output.
class StreamCapture {
 public:
  // Flushes every C stream first, so output buffered earlier goes to the real stream and not into
  // the file. The file name holds the process id and the descriptor, so the fixture's two captures
  // use separate files.
  explicit StreamCapture(int fd) : fd_(fd) {
    std::fflush(nullptr);
    path_ = std::filesystem::temp_directory_path() /
            ("kestrino-capture-" + std::to_string(getpid()) + "-" + std::to_string(fd));
    // A duplicate of the real descriptor, kept so the destructor can put it back.
    saved_ = dup(fd_);
    std::FILE* file = std::fopen(path_.c_str(), "w");
    // After dup2 the descriptor itself refers to the file, so closing the FILE below does not end
    // the capture.
    dup2(fileno(file), fd_);
    std::fclose(file);
  }
  // Flushes again so buffered lines reach the file before the real descriptor returns, then
  // replays the captured text there and removes the file. The (void)! form drops write's result
  // without an unused-result warning.
  ~StreamCapture() {
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    std::string text = Text();
    (void)!write(fd_, text.data(), text.size());
    std::filesystem::remove(path_);
  }

  std::string Text() const {
    std::ifstream in(path_);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // Whether `text` appears, waiting up to 30 seconds for it to be written.
  bool Contains(std::string_view text) const {
    // Polls every 10 ms; the 30-second bound counts sleeps, not time spent reading the file.
    for (auto waited = 0ms; waited < 30s; waited += 10ms) {
      if (Text().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // The first `count` log entries whose "msg" is `msg`, waiting up to 30 seconds for them to be
  // written; fewer if they are not.
  std::vector<nlohmann::json> Entries(std::string_view msg, size_t count) const {
    std::vector<nlohmann::json> entries;
    for (auto waited = 0ms; waited < 30s; waited += 10ms) {
      // Each poll rescans the whole file, so the list is cleared first to avoid counting entries
      // twice.
      entries.clear();
      std::istringstream lines(Text());
      for (std::string line; std::getline(lines, line) && entries.size() < count;) {
        // Parsing with exceptions off turns a line that is not JSON into a discarded value, which
        // is_object rejects, so other output on the stream is skipped.
        auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("msg", "") == msg) entries.push_back(entry);
      }
      // The inner loop stops at count, so equality means every wanted entry has been found.
      if (entries.size() == count) break;
      std::this_thread::sleep_for(10ms);
    }
    return entries;
  }

  // The first log entry whose "msg" is `msg`, waiting up to 30 seconds for it to be written.
  nlohmann::json Entry(std::string_view msg) const {
    auto entries = Entries(msg, 1);
    if (!entries.empty()) return entries[0];
    // The failure is recorded, but an empty object comes back, so the caller's lookups give null
    // and its own checks fail instead of the test stopping.
    ADD_FAILURE() << "no log entry " << msg;
    return nlohmann::json::object();
  }

 private:
  int fd_;
  int saved_;
  std::filesystem::path path_;
};

// Each test that calls Start makes a fresh self-signed certificate for localhost and writes it and
// its key into a temporary directory. It then builds the domain handler from them and serves
// loopback on a thread of its own until TearDown stops the server and joins the thread.
class ServerTest : public testing::Test {
 protected:
  void Start(Handler handler) {
    auto pem = MakeCertificate("localhost");
    dir_.WriteFile("server.crt", pem.certificate);
    dir_.WriteFile("server.key", pem.key);
    auto domain = MakeDomainHandler("localhost", "server.crt", "server.key", std::move(handler));
    ASSERT_TRUE(domain.has_value()) << domain.error().text;
    server_ = std::make_unique<Server>(std::move(*domain));
    // Port 0 has the system choose a free port, read back through port().
    auto listening = server_->Listen("127.0.0.1:0");
    ASSERT_TRUE(listening.has_value()) << listening.error().text;
    // Run serves until Stop is called, so it needs a thread of its own.
    thread_ = std::thread([this] { server_->Run(); });
  }
  // Answers every request with its decoded path.
  void StartEcho() {
    Start([](ResponseWriter& w, const Request& r) { w.Write(r.url.path); });
  }
  void TearDown() override {
    if (server_) {
      server_->Stop();
      thread_.join();
    }
  }
  uint16_t port() const { return server_->port(); }

  testing_support::TempDir dir_;
  // The captures are constructed before the server and destroyed after it, since members are
  // destroyed in reverse order, so every line the server logs lands in their files.
  StreamCapture out_{1};
  StreamCapture err_{2};
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

TEST_F(ServerTest, AnswersARequestAndLogsItBeforeAndAfterTheHandler) {
  StartEcho();
  // The logs keep the raw request with its escape and query, while path holds the decoded "/a b".
  auto exchange = GeminiExchange(port(), "gemini://localhost/a%20b?q\r\n");
  ASSERT_TRUE(exchange.handshake_ok) << exchange.error;
  EXPECT_EQ(exchange.response, kOk + "/a b");

  EXPECT_EQ(out_.Entry("gemini: received request")["request"], "gemini://localhost/a%20b?q");
  auto response = out_.Entry("gemini: response");
  EXPECT_EQ(response["level"], "INFO");
  EXPECT_EQ(response["url"], "gemini://localhost/a%20b?q");
  EXPECT_EQ(response["path"], "/a b");
  EXPECT_EQ(response["code"], "20");
  EXPECT_FALSE(response["handlerType"].get<std::string>().empty());
  // lenHeader is the 31 bytes of kOk, lenBody the 4 bytes of "/a b", and len their sum, 35.
  EXPECT_EQ(response["lenHeader"], 31);
  EXPECT_EQ(response["lenBody"], 4);
  EXPECT_EQ(response["len"], 35);
  EXPECT_TRUE(response["ms"].is_number_integer());
  EXPECT_TRUE(response["us"].is_number_integer());
}

TEST_F(ServerTest, LimitsTheRequestLineTo1024UrlBytes) {
  StartEcho();
  // 1024 URL bytes (a slash and 1023 'a') are still accepted and echoed.
  std::string url_1024 = "/" + std::string(1023, 'a');
  EXPECT_EQ(GeminiExchange(port(), url_1024 + "\r\n").response, kOk + url_1024);

  EXPECT_EQ(GeminiExchange(port(), url_1024 + "a\r\n").response, "59 request too long or malformed\r\n");
  // The logged request holds what was read before the LF: all 1025 URL bytes and the CR.
  EXPECT_EQ(out_.Entry("gemini: request too long or malformed")["request"], url_1024 + "a\r");
}

TEST_F(ServerTest, TakesOnlyCrLfAsTheLineEnd) {
  StartEcho();
  // A lone LF is an ordinary byte; a CR is trimmed with the other white space.
  EXPECT_EQ(GeminiExchange(port(), "/a\nb\r\n").response, "59 request malformed\r\n");
  EXPECT_EQ(GeminiExchange(port(), " /a \r\r\n").response, kOk + "/a");
  // Bytes after the line are never used.
  EXPECT_EQ(GeminiExchange(port(), "/a\r\n/b\r\n").response, kOk + "/a");
}

TEST_F(ServerTest, AnswersALineWithoutCrLfWhenTheReadLimitPasses) {
  StartEcho();
  // No CRLF ever comes, so the server answers only when its read limit ends the wait, and it logs
  // the timeout as the reason.
  auto exchange = GeminiExchange(port(), "/a\n");
  EXPECT_TRUE(exchange.response.starts_with("59 error reading request: ")) << exchange.response;
  EXPECT_TRUE(exchange.response.ends_with("\r\n"));
  EXPECT_EQ(out_.Entry("gemini: failed to parse request")["reason"], "i/o timeout");
}

TEST_F(ServerTest, AnswersAClientThatEndsItsInputBeforeTheLineEnd) {
  StartEcho();
  // With close_notify or without, the end of the input is the end of the stream.
  for (AfterRequest end : {AfterRequest::kCloseNotifyAndFin, AfterRequest::kFin}) {
    TlsClientOptions options;
    options.after_request = end;
    auto exchange = GeminiExchange(port(), "/a", options);
    EXPECT_EQ(exchange.response, "59 request too long or malformed\r\n") << static_cast<int>(end);
    EXPECT_TRUE(exchange.close_notify);
  }
  // One pass logs each message once, so two of each are awaited; both passes giving the same
  // reason shows the two endings are handled alike.
  auto cut = out_.Entries("gemini: request too long or malformed", 2);
  auto failed = out_.Entries("gemini: failed to parse request", 2);
  ASSERT_EQ(cut.size(), 2u);
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(cut[1]["request"], "/a");
  EXPECT_FALSE(failed[0]["reason"].get<std::string>().empty());
  EXPECT_EQ(failed[1]["reason"], failed[0]["reason"]);
}

TEST_F(ServerTest, DeliversTheWholeAnswerToAClientThatSendsMoreAfterItsRequest) {
  // The body is 256 KiB against a 4096-byte client receive buffer read every 2 ms, so it arrives
  // over many slow reads.
  const std::string body(256 * 1024, 'x');
  Start([&body](ResponseWriter& w, const Request&) { w.Write(body); });
  // The client's records arrive after the line has been read and stay unread; the client reads
  // slowly, so the answer is still on its way when the server is done with it.
  for (AfterRequest after : {AfterRequest::kCloseNotify, AfterRequest::kCloseNotifyAndFin, AfterRequest::kKeyUpdate}) {
    TlsClientOptions options;
    options.after_request = after;
    options.record_pause = 50ms;
    options.receive_buffer = 4096;
    options.read_pause = 2ms;
    auto exchange = GeminiExchange(port(), "/\r\n", options);
    // The size is checked apart from the content, so a failure prints two numbers instead of two
    // 256 KiB strings.
    EXPECT_EQ(exchange.response.size(), kOk.size() + body.size()) << static_cast<int>(after);
    EXPECT_TRUE(exchange.response == kOk + body) << static_cast<int>(after);
    EXPECT_TRUE(exchange.close_notify) << static_cast<int>(after);
  }
}

TEST_F(ServerTest, AnswersAnOverlongLineSentSlowlyWithoutAReset) {
  StartEcho();
  // The client still sends its line after the answer; the server takes it, so the client's writes
  // succeed and the answer and close_notify arrive.
  TlsClientOptions slow;
  slow.record_size = 20;
  slow.record_pause = 1ms;
  // 2000 bytes go in 100 records of 20 bytes, 1 ms apart, so the 1024-byte limit passes long
  // before the last record is sent.
  auto exchange = GeminiExchange(port(), std::string(2000, 'a'), slow);
  EXPECT_EQ(exchange.error, "");
  EXPECT_EQ(exchange.response, "59 request too long or malformed\r\n");
  EXPECT_TRUE(exchange.close_notify);
}

TEST_F(ServerTest, AnswersAMalformedUrl) {
  StartEcho();
  EXPECT_EQ(GeminiExchange(port(), "/%zz\r\n").response, "59 request malformed\r\n");
  // The logged request keeps the CR, while the reason quotes the URL with the CR trimmed.
  EXPECT_EQ(out_.Entry("gemini: malformed request")["request"], "/%zz\r");
  EXPECT_EQ(out_.Entry("gemini: failed to parse request")["reason"],
            "parse \"/%zz\": invalid URL escape \"%zz\"");
}

TEST_F(ServerTest, GivesTheCertificateOnlyForTheSiteName) {
  StartEcho();
  struct Case {
    std::string server_name;
    bool accepted;
    std::string reason;
  } cases[] = {
      {"localhost", true, ""},
      {"LocalHost", true, ""},
      {"", false, "gemini: certificate not found for \"\""},
      {"other.example", false, "gemini: certificate not found for \"other.example\""},
  };
  for (const Case& c : cases) {
    TlsClientOptions options;
    options.server_name = c.server_name;
    auto exchange = GeminiExchange(port(), "/\r\n", options);
    EXPECT_EQ(exchange.handshake_ok, c.accepted) << c.server_name;
    if (c.accepted) {
      EXPECT_EQ(exchange.response, kOk + "/");
    } else {
      // A refused name shows on the client as a TLS internal error alert.
      EXPECT_NE(exchange.error.find("alert internal error"), std::string::npos) << exchange.error;
    }
  }
  // Cases run in order, so the first failed handshake logged is the one with no name; the later
  // one is found by Contains, whose quotes are escaped as JSON writes them.
  auto entry = out_.Entry("gemini: failed TLS handshake");
  EXPECT_EQ(entry["reason"], "gemini: certificate not found for \"\"");
  EXPECT_TRUE(entry["remote"].get<std::string>().starts_with("127.0.0.1:"));
  EXPECT_TRUE(out_.Contains(R"("reason":"gemini: certificate not found for \"other.example\"")"));
}

TEST_F(ServerTest, ResumesASessionOnlyForTheSiteName) {
  StartEcho();
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    // Each session is made for localhost; the name offered with it is the one checked.
    for (std::string name : {"localhost", "other.example", ""}) {
      TlsClientOptions options;
      options.max_version = version;
      auto made = GeminiExchange(port(), "/\r\n", options);
      // Each session is made with the default name and checked as resumable before it is offered
      // again.
      ASSERT_TRUE(made.session && SSL_SESSION_is_resumable(made.session.get())) << version << made.error;
      options.session = made.session.get();
      options.server_name = name;
      auto exchange = GeminiExchange(port(), "/again\r\n", options);
      if (name == "localhost") {
        EXPECT_TRUE(exchange.resumed) << version;
        EXPECT_EQ(exchange.response, kOk + "/again");
        continue;
      }
      EXPECT_FALSE(exchange.handshake_ok) << version << " " << name;
      EXPECT_NE(exchange.error.find("alert internal error"), std::string::npos) << exchange.error;
      // The quotes appear escaped because the reason sits inside a JSON string.
      EXPECT_TRUE(out_.Contains("certificate not found for \\\"" + name + "\\\""));
    }
  }
}

TEST_F(ServerTest, ResumedSessionsStillCarryTheClientCertificate) {
  // The handler answers from r.client_certificate, so the second exchange shows whether a resumed
  // session still holds the certificate sent in the first.
  Start([](ResponseWriter& w, const Request& r) { w.Write(r.client_certificate ? "certificate" : "none"); });
  auto certificate = MakeCertificate("client");
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    TlsClientOptions options;
    options.max_version = version;
    options.certificate = &certificate;
    auto made = GeminiExchange(port(), "/\r\n", options);
    ASSERT_EQ(made.response, kOk + "certificate") << version << made.error;
    ASSERT_TRUE(made.session) << version;
    options.session = made.session.get();
    auto resumed = GeminiExchange(port(), "/\r\n", options);
    EXPECT_TRUE(resumed.resumed) << version;
    EXPECT_EQ(resumed.response, kOk + "certificate") << version;
  }
}

TEST_F(ServerTest, LogsTheAddressOfAClientThatResetsItsHandshake) {
  StartEcho();
  TcpClient client(port());
  // The client's own port is read before the reset, since the server logs the remote address as
  // host and port.
  const std::string remote = "127.0.0.1:" + std::to_string(client.LocalPort());
  client.Send("\x16\x03\x01");  // the first bytes of a ClientHello
  client.Reset();
  auto entry = out_.Entry("gemini: failed TLS handshake");
  EXPECT_EQ(entry["remote"], remote);
  EXPECT_FALSE(entry["reason"].get<std::string>().empty());
}

TEST_F(ServerTest, RefusesClientsOfTls11AndOlder) {
  StartEcho();
  TlsClientOptions options;
  // Capping the client at TLS 1.1 makes the handshake fail, and the failure is logged with a
  // reason.
  options.max_version = TLS1_1_VERSION;
  auto exchange = GeminiExchange(port(), "/\r\n", options);
  EXPECT_FALSE(exchange.handshake_ok);
  EXPECT_FALSE(out_.Entry("gemini: failed TLS handshake")["reason"].get<std::string>().empty());
}

TEST_F(ServerTest, ChecksOnlyTheValidityPeriodOfAClientCertificate) {
  StartEcho();
  struct Case {
    testing_support::KeyPairPem certificate;
    std::string response;
  } cases[] = {
      {MakeCertificate("client"), kOk + "/p"},
      {MakeCertificate("client", -48h, -24h), "62 certificate expired\r\n"},
      {MakeCertificate("client", 24h, 48h), "62 certificate not yet valid\r\n"},
      {MakeCertificate("client", 24h, -24h), "62 certificate expired\r\n"},
  };
  // Every handshake succeeds; validity is judged afterwards and answered with 62. The last window
  // starts a day ahead and ended a day back, and its answer is expired, so expiry is reported when
  // both checks fail.
  for (const Case& c : cases) {
    TlsClientOptions options;
    options.certificate = &c.certificate;
    auto exchange = GeminiExchange(port(), "/p\r\n", options);
    ASSERT_TRUE(exchange.handshake_ok) << exchange.error;
    EXPECT_EQ(exchange.response, c.response);
  }
}

TEST_F(ServerTest, AnswersFailedAndSilentHandlers) {
  Start([](ResponseWriter& w, const Request& r) {
    if (r.url.path == "/throw") throw std::runtime_error("boom");
    if (r.url.path == "/late") {
      w.Write("partial");
      throw std::runtime_error("late boom");
    }
  });
  // An exception thrown before any byte is written becomes 42 internal error, logged on standard
  // error with the exception's message under recover.
  EXPECT_EQ(GeminiExchange(port(), "/throw\r\n").response, "42 internal error\r\n");
  auto failure = err_.Entry("gemini: server error");
  EXPECT_EQ(failure["level"], "ERROR");
  EXPECT_EQ(failure["url"], "/throw");
  EXPECT_EQ(failure["recover"], "boom");

  // Once the header is out, a later exception cannot change the status, so the client gets the
  // partial body.
  EXPECT_EQ(GeminiExchange(port(), "/late\r\n").response, kOk + "partial");

  // A handler that writes nothing yields 42 empty response.
  EXPECT_EQ(GeminiExchange(port(), "/silent\r\n").response, "42 empty response\r\n");
  auto empty = err_.Entry("gemini: handler resulted in empty response");
  EXPECT_EQ(empty["url"], "/silent");
  EXPECT_FALSE(empty["handlerType"].get<std::string>().empty());
  // Entry finds the first response logged, the one for /throw, which records the 42 that was sent.
  EXPECT_EQ(out_.Entry("gemini: response")["code"], "42");
}

TEST_F(ServerTest, MisbehavingClientsNeitherStopNorBlockOthers) {
  StartEcho();
  // None of these clients finishes a request, and the server must still serve others while they
  // hang.
  TcpClient silent(port());  // connects and never starts the handshake
  TcpClient partial(port());
  partial.Send("\x16\x03\x01");  // the first bytes of a ClientHello, then nothing
  TcpClient garbage(port());
  garbage.Send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
  // Completes the handshake, then sends nothing.
  std::thread stalled([this] {
    // An empty string sends no line at all after the handshake, so this exchange waits for the
    // server's read limit on its own thread.
    auto exchange = GeminiExchange(port(), "");
    EXPECT_TRUE(exchange.response.starts_with("59 error reading request: ")) << exchange.response;
  });
  TlsClientOptions half_close;
  half_close.after_request = testing_support::AfterRequest::kCloseNotifyAndFin;
  EXPECT_EQ(GeminiExchange(port(), "/x", half_close).response, "59 request too long or malformed\r\n");

  EXPECT_EQ(GeminiExchange(port(), "/served\r\n").response, kOk + "/served");

  // Every misbehaving connection is closed by the server in the end.
  for (TcpClient* client : {&garbage, &silent, &partial}) {
    bool closed = false;
    client->ReadUntilClosed(closed);
    EXPECT_TRUE(closed);
  }
  stalled.join();
  EXPECT_EQ(GeminiExchange(port(), "/still-served\r\n").response, kOk + "/still-served");
}

TEST_F(ServerTest, ServesOthersThroughAFloodOfAbandonedConnectionsAndHandOffs) {
  Start([](ResponseWriter& w, const Request& r) {
    if (r.url.path == "/block") {
      platform::BlockingCall blocking;  // long enough for the loop to be handed to another thread
      std::this_thread::sleep_for(5ms);
    }
    w.Write(r.url.path);
  });
  std::vector<std::thread> flood;
  // Four threads each make 100 rounds of an abandoned connection, a refused handshake and a /block
  // request whose handler holds a BlockingCall for 5 ms. Meanwhile the main thread sends 100
  // ordinary requests that must all be answered.
  for (int t = 0; t < 4; ++t) {
    flood.emplace_back([this] {
      TlsClientOptions refused;
      refused.server_name = "other.example";
      for (int i = 0; i < 100; ++i) {
        TcpClient connect_and_close(port());
        EXPECT_FALSE(GeminiExchange(port(), "/\r\n", refused).handshake_ok);
        EXPECT_EQ(GeminiExchange(port(), "/block\r\n").response, kOk + "/block");
      }
    });
  }
  for (int i = 0; i < 100; ++i) EXPECT_EQ(GeminiExchange(port(), "/served\r\n").response, kOk + "/served");
  for (std::thread& t : flood) t.join();
}

TEST(ServerListenTest, ServesEveryLocalAddressFor0000) {
  testing_support::TempDir dir;
  auto pem = MakeCertificate("localhost");
  dir.WriteFile("server.crt", pem.certificate);
  dir.WriteFile("server.key", pem.key);
  auto domain = MakeDomainHandler("localhost", "server.crt", "server.key",
                                  [](ResponseWriter& w, const Request&) { w.Write("hi"); });
  ASSERT_TRUE(domain.has_value());
  Server server(std::move(*domain));
  ASSERT_TRUE(server.Listen("0.0.0.0:0").has_value());
  std::thread thread([&server] { server.Run(); });
  EXPECT_EQ(GeminiExchange(server.port(), "/\r\n").response, kOk + "hi");

  // The port is taken now, on every address.
  Server second(std::move(*domain));
  // The second server is never run; only its Listen is checked, and the error names the address,
  // the bind step and the system's message.
  auto taken = second.Listen("127.0.0.1:" + std::to_string(server.port()));
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().text,
            "listen tcp 127.0.0.1:" + std::to_string(server.port()) + ": bind: Address already in use");
  server.Stop();
  thread.join();
}

}  // namespace
}  // namespace platform::gemini
