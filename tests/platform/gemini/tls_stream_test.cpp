// The stream over one end of a socket pair, with a blocking OpenSSL client on the other.
#include "platform/gemini/tls_stream.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/gemini/tls_context.h"
#include "support/certificate.h"
#include "support/temp_dir.h"

namespace platform::gemini {
namespace {

namespace asio = boost::asio;

// Records that OpenSSL takes without returning to its caller: a TLS 1.3 KeyUpdate each, more of
// them than one call may read, all sent before the server reads any.
constexpr int kKeyUpdates = 4000;
constexpr std::string_view kLine = "/\r\n";

// The client: completes the handshake, then writes every KeyUpdate and its request line in one
// piece. Gives back whether all of it went out.
bool SendKeyUpdatesAndLine(int fd) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_3_VERSION);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
  SSL_set_fd(ssl.get(), fd);
  SSL_set_tlsext_host_name(ssl.get(), "localhost");
  if (SSL_connect(ssl.get()) != 1) return false;

  BIO* records = BIO_new(BIO_s_mem());
  SSL_set0_wbio(ssl.get(), records);
  for (int i = 0; i < kKeyUpdates; ++i) {
    if (SSL_key_update(ssl.get(), SSL_KEY_UPDATE_NOT_REQUESTED) != 1 || SSL_do_handshake(ssl.get()) != 1) {
      return false;
    }
  }
  if (SSL_write(ssl.get(), kLine.data(), static_cast<int>(kLine.size())) != static_cast<int>(kLine.size())) {
    return false;
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(records, &data);
  EXPECT_GT(size, 64 * 1024);  // several times what one call may read
  return send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL) == size;
}

TEST(TlsStreamTest, GivesTheLoopTurnsWhileOpenSslDropsRecordAfterRecord) {
  testing_support::TempDir dir;
  auto pem = testing_support::MakeCertificate("localhost");
  dir.WriteFile("server.crt", pem.certificate);
  dir.WriteFile("server.key", pem.key);
  auto tls = LoadTlsContext("localhost", "server.crt", "server.key");
  ASSERT_TRUE(tls.has_value()) << tls.error().text;

  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.assign(asio::ip::tcp::v4(), fds[0]);
  TlsStream stream(std::move(socket), (*tls)->ssl.get());
  asio::steady_timer all_sent(io, asio::steady_timer::time_point::max());
  std::thread client([&] {
    // On a failure the server reads the end of the stream instead of waiting.
    EXPECT_TRUE(SendKeyUpdatesAndLine(fds[1])) << "the client could not send its records";
    if (testing::Test::HasFailure()) shutdown(fds[1], SHUT_RDWR);
    asio::post(io, [&] { all_sent.cancel(); });
  });

  bool turn_taken = false;  // the loop ran other work while the records were read
  std::string line;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto error = co_await stream.Handshake();
        EXPECT_FALSE(error) << error.message();
        co_await all_sent.async_wait(asio::as_tuple(asio::use_awaitable));
        bool turn = false;
        asio::post(io, [&turn] { turn = true; });
        std::array<char, 16> buffer;
        auto [read_error, n] = co_await stream.ReadSome(buffer);
        EXPECT_FALSE(read_error) << read_error.message();
        turn_taken = turn;
        line.assign(buffer.data(), n);
      },
      asio::detached);
  io.run();
  client.join();
  close(fds[1]);

  EXPECT_EQ(line, kLine);
  EXPECT_TRUE(turn_taken);
}

}  // namespace
}  // namespace platform::gemini
