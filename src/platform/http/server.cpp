#include "platform/http/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cpus.h"
#include "platform/http/connection.h"
#include "platform/http/endpoint_text.h"
#include "platform/log.h"

namespace platform::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using std::chrono::milliseconds;

constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);
constexpr milliseconds kFirstAcceptDelay{5};
constexpr milliseconds kLastAcceptDelay{1000};

// The step of opening a listening socket that failed, and why.
struct ListenFailure {
  std::string_view step;
  ErrorCode ec;
};

std::optional<ListenFailure> ListenOn(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  ErrorCode ec;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return ListenFailure{"socket", ec};
  if (endpoint.address().is_v6() && endpoint.address().is_unspecified()) {
    acceptor.set_option(asio::ip::v6_only(false), ec);
    if (ec) return ListenFailure{"setsockopt", ec};
  }
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (ec) return ListenFailure{"setsockopt", ec};
  acceptor.bind(endpoint, ec);
  if (ec) return ListenFailure{"bind", ec};
  acceptor.listen(tcp::acceptor::max_listen_connections, ec);
  if (ec) return ListenFailure{"listen", ec};
  return std::nullopt;
}

// Every local address: one IPv6 socket that takes IPv4 as well, or IPv4 alone on a host without
// IPv6.
std::optional<ListenFailure> ListenOnEveryAddress(tcp::acceptor& acceptor, unsigned short port) {
  std::optional<ListenFailure> failure = ListenOn(acceptor, tcp::endpoint(tcp::v6(), port));
  const bool no_ipv6 =
      failure && (failure->step == "socket" || failure->step == "setsockopt" ||
                  (failure->step == "bind" && failure->ec.value() == EADDRNOTAVAIL));
  if (!no_ipv6) return failure;
  ErrorCode ignored;
  acceptor.close(ignored);
  return ListenOn(acceptor, tcp::endpoint(tcp::v4(), port));
}

// Opens `acceptor` on "host:port" (see Server::Listen).
std::expected<void, Error> OpenListener(tcp::acceptor& acceptor, std::string_view address) {
  auto fail = [address](std::string_view why) {
    return std::unexpected(Error{"listen tcp " + std::string(address) + ": " + std::string(why)});
  };
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return fail("missing port in address");
  std::string_view host = address.substr(0, colon);
  const std::string_view port_text = address.substr(colon + 1);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  unsigned short port = 0;
  const auto [end, parse_error] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || parse_error != std::errc() ||
      end != port_text.data() + port_text.size()) {
    return fail("invalid port \"" + std::string(port_text) + "\"");
  }

  std::optional<ListenFailure> failure;
  if (host.empty()) {
    failure = ListenOnEveryAddress(acceptor, port);
  } else {
    ErrorCode ec;
    tcp::resolver resolver(acceptor.get_executor());
    const auto results = resolver.resolve(host, port_text, ec);
    if (ec || results.empty()) {
      return fail("lookup " + std::string(host) + ": " + (ec ? ec.message() : "no such host"));
    }
    failure = ListenOn(acceptor, results.begin()->endpoint());
  }
  if (failure) return fail(std::string(failure->step) + ": " + failure->ec.message());
  return {};
}

// Accept failures that pass: a lack of descriptors or memory, or a connection that failed before it
// was taken.
bool IsTemporary(ErrorCode ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case ECONNRESET:
    case EINTR:
    case EAGAIN:
    case ETIMEDOUT:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case ENOPROTOOPT:
      return true;
    default:
      return false;
  }
}

// "5ms", "1s".
std::string DelayText(milliseconds delay) {
  if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
  return std::to_string(delay.count()) + "ms";
}

// Logs a failure that escaped a coroutine of the server.
void LogEscaped(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    Log(std::string("http: serving a connection: ") + e.what());
  } catch (...) {
    Log("http: serving a connection: unknown failure");
  }
}

}  // namespace

struct Server::State {
  explicit State(Handler h) : handler(std::move(h)) {}

  asio::awaitable<void> AcceptLoop();

  Handler handler;  // outlives the I/O context, whose coroutines call it
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::string local_text;               // "[::]:8018", for accept errors
  Error result{"http: Server closed"};  // what Serve returns
};

asio::awaitable<void> Server::State::AcceptLoop() {
  milliseconds delay{0};
  asio::steady_timer timer(io);
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kAsTuple);
    if (!ec) {
      delay = milliseconds{0};
      ErrorCode ignored;  // a socket without it still works, only slower
      socket.set_option(tcp::no_delay(true), ignored);
      asio::co_spawn(socket.get_executor(), ServeConnection(std::move(socket), handler),
                     LogEscaped);
      continue;
    }
    const std::string text = "accept tcp " + local_text + ": accept: " + ec.message();
    if (!IsTemporary(ec)) {
      result = Error{text};
      io.stop();
      co_return;
    }
    delay = delay.count() == 0 ? kFirstAcceptDelay : std::min(delay * 2, kLastAcceptDelay);
    Log("http: Accept error: " + text + "; retrying in " + DelayText(delay));
    timer.expires_after(delay);
    co_await timer.async_wait(kAsTuple);
  }
}

Server::Server(std::unique_ptr<State> state) : state_(std::move(state)) {}
Server::Server(Server&&) noexcept = default;
Server& Server::operator=(Server&&) noexcept = default;
Server::~Server() = default;

std::expected<Server, Error> Server::Listen(std::string_view address, Handler handler) {
  auto state = std::make_unique<State>(std::move(handler));
  if (auto opened = OpenListener(state->acceptor, address); !opened) {
    return std::unexpected(opened.error());
  }
  state->local_text = EndpointText(state->acceptor.local_endpoint());
  return Server(std::move(state));
}

unsigned short Server::port() const { return state_->acceptor.local_endpoint().port(); }

Error Server::Serve() {
  State& s = *state_;
  asio::co_spawn(s.io, s.AcceptLoop(), LogEscaped);
  const unsigned count = UsableCpus();
  std::vector<std::thread> threads;
  threads.reserve(count - 1);
  for (unsigned i = 1; i < count; ++i) threads.emplace_back([&s] { s.io.run(); });
  s.io.run();
  for (std::thread& t : threads) t.join();
  return s.result;
}

void Server::Stop() { state_->io.stop(); }

Error ListenAndServe(std::string_view address, Handler handler) {
  auto server = Server::Listen(address, std::move(handler));
  if (!server) return server.error();
  return server->Serve();
}

}  // namespace platform::http
