// Serving one accepted connection: reads its requests one after another, each head first, runs the
// handler on each and sends the framed reply, until the client closes, a reply closes the
// connection, a request cannot be served, or the handler fails. A body is read only when the
// handler asks for it; one left unread is dropped after the reply up to 256 KiB, and a longer one
// closes the connection. Nothing here times out.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/http/handler.h"

namespace platform::http {

// The connection's coroutine. `handler` must outlive it; it is called on whichever thread runs the
// coroutine, so it must be safe to call from several threads at once.
// `peer` is the client's address.
boost::asio::awaitable<void> ServeConnection(boost::asio::ip::tcp::socket socket,
                                             boost::asio::ip::tcp::endpoint peer,
                                             const Handler& handler);

}  // namespace platform::http
