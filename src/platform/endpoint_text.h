// The text form of a TCP endpoint as logs and handlers show it: "host:port", IPv6 hosts in brackets
// ("[::1]:8018"), IPv4-mapped IPv6 addresses as plain IPv4. Pure function; safe from any thread.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace platform {

std::string EndpointText(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace platform
