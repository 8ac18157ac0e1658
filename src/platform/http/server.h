// The HTTP/1.x server: listens on a TCP address and serves every connection on a coroutine of its
// own with one handler, on one event loop per usable CPU (platform::Listener). No time-outs;
// persistent connections; the server's own entries go through platform::Log. Listen and Serve are
// called from one thread; Stop from any.
#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "platform/error.h"
#include "platform/http/handler.h"

namespace platform::http {

class Server {
 public:
  // Opens a listening socket on `address`: "host:port", the host a name, an IPv4 address or an IPv6
  // address in brackets; an empty host means every local address (IPv6 and IPv4 on one socket where
  // the host allows it, else IPv4), port 0 a free port. The error names the network and address, as
  // "listen tcp :8018: bind: Address already in use".
  static std::expected<Server, Error> Listen(std::string_view address, Handler handler);

  Server(Server&&) noexcept;
  Server& operator=(Server&&) noexcept;
  ~Server();

  // The port the socket is bound to.
  unsigned short port() const;

  // Accepts and serves connections until accepting fails for good, and returns that failure;
  // temporary accept failures are logged and retried after a back-off. After Stop, returns
  // "http: Server closed". Call once.
  Error Serve();

  // Makes Serve return; connections still open are dropped when the server is destroyed.
  void Stop();

 private:
  struct State;
  explicit Server(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Listens on `address` and serves `handler` there; returns the error that ended listening or
// serving.
Error ListenAndServe(std::string_view address, Handler handler);

}  // namespace platform::http
