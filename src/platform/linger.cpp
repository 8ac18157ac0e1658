#include "platform/linger.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>

namespace platform {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> Drop(tcp::socket& socket, std::size_t byte_limit) {
  std::array<char, 4096> sink;
  for (std::size_t dropped = 0; dropped < byte_limit;) {
    auto [error, n] = co_await socket.async_read_some(asio::buffer(sink), kAsTuple);
    if (error) co_return;
    dropped += n;
  }
}

asio::awaitable<void> Wait(asio::steady_timer& timer) { co_await timer.async_wait(kAsTuple); }

}  // namespace

asio::awaitable<void> Linger(tcp::socket& socket, std::size_t byte_limit,
                             std::chrono::steady_clock::duration time_limit) {
  boost::system::error_code error;
  socket.shutdown(tcp::socket::shutdown_send, error);
  if (error) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, time_limit);
  using namespace asio::experimental::awaitable_operators;
  // Whichever ends first cancels the other.
  auto drop = Drop(socket, byte_limit);
  auto wait = Wait(timer);
  co_await (std::move(drop) || std::move(wait));
}

}  // namespace platform
