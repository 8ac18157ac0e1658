#include "platform/linger.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <memory>

namespace platform {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

}  // namespace

asio::awaitable<void> Linger(tcp::socket& socket, std::size_t byte_limit,
                             std::chrono::steady_clock::duration time_limit) {
  boost::system::error_code error;
  socket.shutdown(tcp::socket::shutdown_send, error);
  if (error) co_return;
  // When the time is up the timer cancels the read. Its handler may run after this call has
  // returned and the socket is gone, so it reaches the socket only through `reading`, cleared first;
  // both run on the calling task's executor, one after the other.
  auto reading = std::make_shared<tcp::socket*>(&socket);
  asio::steady_timer timer(co_await asio::this_coro::executor, time_limit);
  timer.async_wait([reading](const boost::system::error_code& expired) {
    if (!expired && *reading != nullptr) (*reading)->cancel();
  });
  std::array<char, 4096> sink;
  for (std::size_t dropped = 0; dropped < byte_limit;) {
    auto [failed, n] = co_await socket.async_read_some(asio::buffer(sink), kAsTuple);
    if (failed) break;
    dropped += n;
  }
  *reading = nullptr;
}

}  // namespace platform
