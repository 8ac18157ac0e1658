#include "platform/http/server.h"

#include <boost/asio/co_spawn.hpp>

#include <chrono>
#include <string>

#include "platform/cpus.h"
#include "platform/exception_text.h"
#include "platform/http/connection.h"
#include "platform/listener.h"
#include "platform/log.h"

namespace platform::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;

// "5ms", "1s".
std::string DelayText(milliseconds delay) {
  if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
  return std::to_string(delay.count()) + "ms";
}

// Logs a failure that escaped a connection's coroutine.
void LogEscaped(std::exception_ptr failure) {
  if (failure) Log("http: serving a connection: " + ExceptionText(failure));
}

}  // namespace

struct Server::State {
  State(Handler h, Listener l) : listener(std::move(l)), handler(std::move(h)) {}

  Listener listener;
  // Destroyed first: work it handed to threads of its own ends while the loops it resumes on still
  // exist. The loops run nothing more by then; what they hold is destroyed, not resumed.
  Handler handler;
};

Server::Server(std::unique_ptr<State> state) : state_(std::move(state)) {}
Server::Server(Server&&) noexcept = default;
Server& Server::operator=(Server&&) noexcept = default;
Server::~Server() = default;

std::expected<Server, Error> Server::Listen(std::string_view address, Handler handler) {
  auto listener = Listener::Open(address, UsableCpus());
  if (!listener) return std::unexpected(listener.error());
  return Server(std::make_unique<State>(std::move(handler), std::move(*listener)));
}

unsigned short Server::port() const { return state_->listener.port(); }

Error Server::Serve() {
  State& s = *state_;
  auto start = [&s](tcp::socket socket, const tcp::endpoint& peer) {
    boost::system::error_code ignored;  // a socket without it still works, only slower
    socket.set_option(tcp::no_delay(true), ignored);
    const auto loop = socket.get_executor();
    asio::co_spawn(loop, ServeConnection(std::move(socket), peer, s.handler), LogEscaped);
  };
  auto failed = [&s](const boost::system::error_code& ec, milliseconds pause) {
    if (!IsTemporaryAcceptError(ec)) return false;
    Log("http: Accept error: accept tcp " + s.listener.local_text() + ": accept: " + ec.message() +
        "; retrying in " + DelayText(pause));
    return true;
  };
  std::optional<Error> ended = s.listener.Serve(start, failed);
  return ended ? *ended : Error{"http: Server closed"};
}

void Server::Stop() { state_->listener.Stop(); }

Error ListenAndServe(std::string_view address, Handler handler) {
  auto server = Server::Listen(address, std::move(handler));
  if (!server) return server.error();
  return server->Serve();
}

}  // namespace platform::http
