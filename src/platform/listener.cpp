/*
 * Parses "host:port", opens the acceptor on the first loop of a LoopGroup, then runs an accept
 * coroutine that hands each new socket, made on the next loop in turn, to the caller's starter.
 * Accept failures go to the caller's predicate with a doubling pause; a false answer ends the
 * coroutine, whose completion records the error and stops the loops. Serve blocks in the loops'
 * Run until then or until Stop.
 */
#include "platform/listener.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <charconv>

#include "platform/endpoint_text.h"
#include "platform/exception_text.h"

namespace platform {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using std::chrono::milliseconds;

constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);
// Back-off bounds: the first failure in a row waits 5 ms, each further one doubles it, capped at
// 1000 ms.
constexpr milliseconds kFirstPause{5};
constexpr milliseconds kLastPause{1000};

// The step of opening a listening socket that failed, and why.
struct ListenFailure {
  std::string_view step;
  ErrorCode ec;
};

std::optional<ListenFailure> ListenOn(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  ErrorCode ec;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return ListenFailure{"socket", ec};
  // An unspecified IPv6 address is made dual-stack so the one socket also takes IPv4; a failure
  // here is reported as "setsockopt", which ListenOnEveryAddress reads as a host without IPv6.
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
  // Any other failure, such as a port already in use at bind, is returned as it is rather than
  // tried again on IPv4.
  if (!no_ipv6) return failure;
  ErrorCode ignored;
  acceptor.close(ignored);
  return ListenOn(acceptor, tcp::endpoint(tcp::v4(), port));
}

// Opens `acceptor` on "host:port" (see Listener::Open).
std::expected<void, Error> OpenAcceptor(tcp::acceptor& acceptor, std::string_view address) {
  auto fail = [address](std::string_view why) {
    return std::unexpected(Error{"listen tcp " + std::string(address) + ": " + std::string(why)});
  };
  // rfind takes the port after the last colon, leaving the colons of "[::1]:80" to the host.
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return fail("missing port in address");
  std::string_view host = address.substr(0, colon);
  const std::string_view port_text = address.substr(colon + 1);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  unsigned short port = 0;
  const auto [end, parse_error] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars rejects a sign and values above 65535; the end check rejects trailing bytes such as
  // "80x".
  if (port_text.empty() || parse_error != std::errc() ||
      end != port_text.data() + port_text.size()) {
    return fail("invalid port \"" + std::string(port_text) + "\"");
  }

  std::optional<ListenFailure> failure;
  if (host.empty() || host == "0.0.0.0") {
    failure = ListenOnEveryAddress(acceptor, port);
  } else {
    ErrorCode ec;
    tcp::resolver resolver(acceptor.get_executor());
    // Only the first resolved endpoint is tried; the port text goes to the resolver as the
    // service.
    const auto results = resolver.resolve(host, port_text, ec);
    if (ec || results.empty()) {
      return fail("lookup " + std::string(host) + ": " + (ec ? ec.message() : "no such host"));
    }
    failure = ListenOn(acceptor, results.begin()->endpoint());
  }
  if (failure) return fail(std::string(failure->step) + ": " + failure->ec.message());
  return {};
}

}  // namespace

bool IsTemporaryAcceptError(const ErrorCode& ec) {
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

struct Listener::State {
  // loops must be built before acceptor, which takes its executor from loops.Next(); the order of
  // the members below makes that hold.
  explicit State(unsigned loop_count) : loops(loop_count), acceptor(loops.Next()) {}

  asio::awaitable<ErrorCode> Accept(const ConnectionStarter& start, const AcceptFailure& failed);

  LoopGroup loops;
  tcp::acceptor acceptor;  // on the first loop
  std::string local_text;
};

asio::awaitable<ErrorCode> Listener::State::Accept(const ConnectionStarter& start,
                                                   const AcceptFailure& failed) {
  milliseconds pause{0};
  asio::steady_timer timer(acceptor.get_executor());
  tcp::endpoint peer;
  for (;;) {
    // Each socket is made on the next loop, so connections are spread over the loops while
    // accepting stays on the first; peer is overwritten by every accept.
    auto [ec, socket] = co_await acceptor.async_accept(loops.Next(), peer, kAsTuple);
    if (!ec) {
      pause = milliseconds{0};
      start(std::move(socket), peer);
      continue;
    }
    // pause is zero after a success, so failures in a row wait 5, 10, 20, 40, 80, 160, 320, 640
    // ms, then 1000 ms for every further one.
    pause = pause.count() == 0 ? kFirstPause : std::min(pause * 2, kLastPause);
    if (!failed(ec, pause)) co_return ec;
    timer.expires_after(pause);
    co_await timer.async_wait(kAsTuple);
  }
}

Listener::Listener(std::unique_ptr<State> state) : state_(std::move(state)) {}
Listener::Listener(Listener&&) noexcept = default;
Listener& Listener::operator=(Listener&&) noexcept = default;
Listener::~Listener() = default;

std::expected<Listener, Error> Listener::Open(std::string_view address, unsigned loops) {
  auto state = std::make_unique<State>(loops);
  if (auto opened = OpenAcceptor(state->acceptor, address); !opened) {
    return std::unexpected(opened.error());
  }
  state->local_text = EndpointText(state->acceptor.local_endpoint());
  return Listener(std::move(state));
}

unsigned short Listener::port() const { return state_->acceptor.local_endpoint().port(); }

const std::string& Listener::local_text() const { return state_->local_text; }

std::optional<Error> Listener::Serve(ConnectionStarter start, AcceptFailure failed) {
  State& s = *state_;
  std::optional<Error> result;
  asio::co_spawn(s.acceptor.get_executor(), s.Accept(start, failed),
                 [&s, &result](std::exception_ptr failure, ErrorCode ec) {
                   if (failure) {
                     result = Error{ExceptionText(failure)};
                   } else {
                     result = Error{"accept tcp " + s.local_text + ": accept: " + ec.message()};
                   }
                   s.loops.Stop();
                 });
  // A failure of Run itself, such as threads that could not start, comes first; after Stop, Accept
  // has not completed and result stays empty.
  if (std::optional<Error> failure = s.loops.Run()) return failure;
  return result;
}

void Listener::Stop() { state_->loops.Stop(); }

}  // namespace platform
