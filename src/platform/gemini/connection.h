// Serving one accepted connection: TLS handshake, one request line, the answer, close_notify, a
// lingering close. Every step has a time limit: 10 s for the handshake, 5 s from its end for the
// request line, 10 s from the parsed request for the answer, 1 s (and 64 KiB) for the lingering.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/gemini/domain.h"

namespace platform::gemini {

// Runs on a strand of its own, on which its time limits' timer runs too; `domain` must outlive it.
// `peer` is the client's address.
boost::asio::awaitable<void> ServeConnection(boost::asio::ip::tcp::socket socket,
                                             boost::asio::ip::tcp::endpoint peer,
                                             const DomainHandler& domain);

}  // namespace platform::gemini
