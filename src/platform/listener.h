// A listening TCP socket served by a group of event loops: what both servers share. Accepted
// connections are dealt to the loops in turn; a failed accept is reported and tried again after a
// pause of 5 ms, doubling with each failure in a row up to 1 s. Open, Serve and port are called
// from one thread; Stop from any.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/loops.h"

namespace platform {

// Starts serving one accepted connection; the socket belongs to the loop that will serve it. `peer`
// is the client's address as the accept gave it, known even when the client has reset since.
using ConnectionStarter =
    std::function<void(boost::asio::ip::tcp::socket, const boost::asio::ip::tcp::endpoint& peer)>;

// Told of a failed accept, with the pause before the next try: true to pause and go on, false to
// end serving with that failure.
using AcceptFailure =
    std::function<bool(const boost::system::error_code&, std::chrono::milliseconds pause)>;

class Listener {
 public:
  // Listens on "host:port": an empty host or 0.0.0.0 is every local address (IPv6 and IPv4 on one
  // socket where the host allows it, else IPv4 alone); otherwise a name or an address, IPv6 in
  // brackets. Port 0 is a free port. A port in use fails (no SO_REUSEPORT). Errors read
  // "listen tcp <address>: <step>: <system text>". The group has `loops` loops.
  static std::expected<Listener, Error> Open(std::string_view address, unsigned loops);

  Listener(Listener&&) noexcept;
  Listener& operator=(Listener&&) noexcept;
  ~Listener();

  // The port the socket is bound to.
  unsigned short port() const;
  // The bound address as "host:port", IPv6 in brackets ("[::]:8018").
  const std::string& local_text() const;

  // Accepts and serves until Stop (gives back nothing) or until accepting ends: `failed` said so,
  // giving back "accept tcp <local>: accept: <system text>", or the accepting task failed, giving
  // back its failure's text; or gives back at once that the loops' threads could not be started.
  // Call once.
  std::optional<Error> Serve(ConnectionStarter start, AcceptFailure failed);

  // Makes Serve return; connections still open are dropped.
  void Stop();

 private:
  struct State;
  explicit Listener(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Whether a failed accept is one that passes: a lack of descriptors or memory, or a connection
// that failed before it was taken.
bool IsTemporaryAcceptError(const boost::system::error_code& ec);

}  // namespace platform
