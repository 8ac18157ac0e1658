// The Gemini server: listens on TCP, accepts connections for ever and serves each on a task of its
// own (ServeConnection), on an io_context run by one thread per hardware thread. A failed accept is
// logged ("gemini: tls listener error") and accepting goes on.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <expected>
#include <string_view>

#include "platform/error.h"
#include "platform/gemini/domain.h"

namespace platform::gemini {

class Server {
 public:
  explicit Server(DomainHandler domain);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listening socket on "host:port". The host "0.0.0.0" (or none) stands for every local
  // address: IPv6 and IPv4 on one socket where the host allows it, else IPv4 alone.
  // Errors read "listen tcp <address>: <step>: <system error text>".
  std::expected<void, Error> Listen(std::string_view address);
  // The bound port, once listening.
  uint16_t port() const;
  // Accepts and serves until Stop, on one thread per usable CPU, the caller's among them.
  void Run();
  // Ends Run; safe from any thread. Connections in progress are dropped.
  void Stop();

 private:
  DomainHandler domain_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
};

// Writes the entry "gemini: starting" with the address, listens on it and serves `domain` for the life
// of the process: nothing stops it, so it returns only when it cannot listen, with that error.
std::expected<void, Error> Serve(std::string_view address, DomainHandler domain);

}  // namespace platform::gemini
