#include "platform/endpoint_text.h"

namespace platform {

std::string EndpointText(const boost::asio::ip::tcp::endpoint& endpoint) {
  namespace ip = boost::asio::ip;
  ip::address address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  std::string text;
  // The brackets keep the address's colons apart from the port's.
  if (address.is_v6()) {
    text.append("[").append(address.to_string()).append("]");
  } else {
    text = address.to_string();
  }
  text.push_back(':');
  text.append(std::to_string(endpoint.port()));
  return text;
}

}  // namespace platform
