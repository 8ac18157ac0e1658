// The Gemini server: listens on TCP, accepts connections for ever and serves each on a task of its
// own (ServeConnection), on one event loop per usable CPU (platform::Listener). A failed accept is
// logged ("gemini: tls listener error") and accepting goes on after a pause.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "platform/error.h"
#include "platform/gemini/domain.h"
#include "platform/gemini/open_connections.h"
#include "platform/listener.h"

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
  // Accepts and serves until Stop (gives back nothing) or until the accepting task fails (gives
  // back its failure).
  std::optional<Error> Run();
  // Ends Run; safe from any thread. Connections in progress are dropped.
  void Stop();

 private:
  OpenConnections open_;
  std::optional<Listener> listener_;
  // Destroyed before the loops: they run nothing more by then.
  DomainHandler domain_;
};

// Writes the entry "gemini: starting" with the address, listens on it and serves `domain` for the life
// of the process: nothing stops it, so it gives back only the error that ended listening or serving.
Error Serve(std::string_view address, DomainHandler domain);

}  // namespace platform::gemini
