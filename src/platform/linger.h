// The lingering close both servers end a connection with. Closing a socket that still has unread
// bytes makes the kernel answer with a reset, and a reset destroys whatever of the reply the client
// has not read yet; so the sending side is shut first and what the client still sends is read and
// dropped, within bounds, until it closes.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>

namespace platform {

// Shuts the sending side of `socket` (a TLS stream's close_notify must have been sent before), then
// reads and drops what arrives until the peer closes, `byte_limit` bytes were dropped or
// `time_limit` has passed. Does not close the socket. Run it on the task that owns the socket.
boost::asio::awaitable<void> Linger(boost::asio::ip::tcp::socket& socket, std::size_t byte_limit,
                                    std::chrono::steady_clock::duration time_limit);

}  // namespace platform
