/*
 * Runs the Gemini server. Listen opens a Listener across the usable CPUs. Run hands that Listener
 * two callbacks: one starts each accepted connection as a coroutine on its own strand, and one
 * logs accept errors. open_ is told of each connection when it is spawned and when its task
 * completes. Listen must succeed before Run or Stop, both of which dereference listener_.
 */
#include "platform/gemini/server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include <string>

#include "platform/cpus.h"
#include "platform/exception_text.h"
#include "platform/gemini/connection.h"
#include "platform/gemini/json_log.h"

namespace platform::gemini {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

void LogEscaped(std::exception_ptr failure) {
  if (failure) LogError("gemini: connection failed", {{"error", ExceptionText(failure)}});
}

}  // namespace

Server::Server(DomainHandler domain) : domain_(std::move(domain)) {}

std::expected<void, Error> Server::Listen(std::string_view address) {
  auto listener = Listener::Open(address, UsableCpus());
  if (!listener) return std::unexpected(listener.error());
  listener_.emplace(std::move(*listener));
  return {};
}

// Zero until Listen has succeeded.
uint16_t Server::port() const { return listener_ ? listener_->port() : 0; }

std::optional<Error> Server::Run() {
  auto start = [this](tcp::socket socket, const tcp::endpoint& peer) {
    // The connection's time limits cancel its socket from a timer: one strand keeps the two apart
    // while a hand-off has two threads on the loop.
    const auto strand = asio::make_strand(socket.get_executor());
    open_.Opened();
    // The completion handler logs an escaped exception and then reports the connection closed,
    // pairing with Opened above whether the task ended normally or by throwing.
    asio::co_spawn(strand, ServeConnection(std::move(socket), peer, domain_), [this](std::exception_ptr failure) {
      LogEscaped(failure);
      open_.Closed();
    });
  };
  auto failed = [](const boost::system::error_code& error, std::chrono::milliseconds) {
    LogError("gemini: tls listener error", {{"error", error.message()}});
    return true;
  };
  return listener_->Serve(start, failed);
}

void Server::Stop() { listener_->Stop(); }

Error Serve(std::string_view address, DomainHandler domain) {
  LogInfo("gemini: starting", {{"addr", address}});
  Server server(std::move(domain));
  if (auto listening = server.Listen(address); !listening) return listening.error();
  std::optional<Error> ended = server.Run();
  // Run gives back nothing only after Stop, which Serve never calls; that case still yields an
  // error.
  return ended ? *ended : Error{"gemini: server closed"};
}

}  // namespace platform::gemini
