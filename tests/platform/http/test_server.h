// A server on a free loopback port, served on a thread of its own for one test, and a blocking raw
// client for it.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/http/server.h"

namespace platform::http::testing_support {

using tcp = boost::asio::ip::tcp;

// Serves `handler` on `address` until destroyed.
class TestServer {
 public:
  explicit TestServer(Handler handler, std::string_view address = "127.0.0.1:0") {
    auto server = Server::Listen(address, std::move(handler));
    if (!server) {
      ADD_FAILURE() << server.error().text;
      return;
    }
    server_.emplace(std::move(*server));
    thread_ = std::thread([this] { server_->Serve(); });
  }
  ~TestServer() {
    if (!server_) return;
    server_->Stop();
    thread_.join();
  }
  unsigned short port() const { return server_->port(); }

 private:
  std::optional<Server> server_;
  std::thread thread_;
};

// The I/O context of the test's blocking sockets; nothing runs it.
inline boost::asio::io_context& ClientContext() {
  static boost::asio::io_context io;
  return io;
}

// A blocking client socket. Its own reads give up after 20 s, so a server that stays silent fails
// the test instead of hanging it (reads through Asio wait on).
class RawClient {
 public:
  explicit RawClient(unsigned short port, std::string_view host = "127.0.0.1")
      : socket_(ClientContext()) {
    socket_.connect(tcp::endpoint(boost::asio::ip::make_address(host), port));
    timeval limit{.tv_sec = 20, .tv_usec = 0};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }

  void Send(std::string_view bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }

  // Everything until the server closes the connection.
  std::string ReadToEnd() {
    std::string out;
    char chunk[65536];
    for (ssize_t n; (n = recv(socket_.native_handle(), chunk, sizeof chunk, 0)) > 0;) {
      out.append(chunk, n);
    }
    return out;
  }

  // `n` bytes, or fewer when the connection ends first.
  std::string Read(std::size_t n) {
    std::string out;
    char chunk[65536];
    while (out.size() < n) {
      const ssize_t got =
          recv(socket_.native_handle(), chunk, std::min(sizeof chunk, n - out.size()), 0);
      if (got <= 0) break;
      out.append(chunk, got);
    }
    return out;
  }

  tcp::socket& socket() { return socket_; }

 private:
  tcp::socket socket_;
};

// `reply` with the value of its Date header, when that is an IMF-fixdate, replaced by "<date>".
inline std::string MaskDate(const std::string& reply) {
  static const std::regex date(
      "\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n");
  return std::regex_replace(reply, date, "\r\nDate: <date>\r\n",
                            std::regex_constants::format_first_only);
}

}  // namespace platform::http::testing_support
