#include "platform/gemini/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/gemini/connection.h"
#include "platform/cpus.h"
#include "platform/gemini/json_log.h"

namespace platform::gemini {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

struct HostPort {
  std::string_view host;  // without brackets
  uint16_t port = 0;
};

// "host:port", "[v6]:port" or ":port".
std::expected<HostPort, std::string> SplitAddress(std::string_view address) {
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::unexpected("missing port in address");
  HostPort out{.host = address.substr(0, colon)};
  if (out.host.starts_with('[') && out.host.ends_with(']'))
    out.host = out.host.substr(1, out.host.size() - 2);
  std::string_view port = address.substr(colon + 1);
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), out.port);
  if (port.empty() || error != std::errc() || end != port.data() + port.size()) {
    return std::unexpected("invalid port " + std::string(port));
  }
  return out;
}

// Opens, binds and listens; `step` names the step that failed.
boost::system::error_code OpenAndBind(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, bool dual_stack,
                                      std::string& step) {
  boost::system::error_code error;
  step = "socket";
  acceptor.open(endpoint.protocol(), error);
  if (!error && dual_stack) acceptor.set_option(asio::ip::v6_only(false), error);
  boost::system::error_code ignored;
  if (error) {
    acceptor.close(ignored);
    return error;
  }
  acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  step = "bind";
  acceptor.bind(endpoint, error);
  if (!error) {
    step = "listen";
    acceptor.listen(asio::socket_base::max_listen_connections, error);
  }
  if (error) acceptor.close(ignored);
  return error;
}

bool IsOutOfDescriptors(const boost::system::error_code& error) {
  return error == asio::error::no_descriptors || error == boost::system::errc::too_many_files_open_in_system;
}

asio::awaitable<void> Accept(tcp::acceptor& acceptor, const DomainHandler& domain) {
  auto executor = acceptor.get_executor();
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(asio::any_io_executor(asio::make_strand(executor)),
                                                          asio::as_tuple(asio::use_awaitable));
    if (error) {
      LogError("gemini: tls listener error", {{"error", error.message()}});
      if (IsOutOfDescriptors(error)) {
        // Give connections a moment to end rather than spin on a full descriptor table.
        asio::steady_timer pause(executor, std::chrono::milliseconds(5));
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      continue;
    }
    auto connection_executor = socket.get_executor();
    asio::co_spawn(connection_executor, ServeConnection(std::move(socket), domain),
                   [](std::exception_ptr failure) {
                     if (!failure) return;
                     std::string text = "unknown failure";
                     try {
                       std::rethrow_exception(failure);
                     } catch (const std::exception& e) {
                       text = e.what();
                     } catch (...) {
                     }
                     LogError("gemini: connection failed", {{"error", text}});
                   });
  }
}

}  // namespace

Server::Server(DomainHandler domain) : domain_(std::move(domain)) {}

std::expected<void, Error> Server::Listen(std::string_view address) {
  auto fail = [&](std::string_view reason) {
    return std::unexpected(Error{"listen tcp " + std::string(address) + ": " + std::string(reason)});
  };
  auto split = SplitAddress(address);
  if (!split) return fail(split.error());
  std::string step;
  boost::system::error_code error;
  if (split->host.empty() || split->host == "0.0.0.0") {
    error = OpenAndBind(acceptor_, tcp::endpoint(tcp::v6(), split->port), true, step);
    // Hosts without IPv6 sockets: every IPv4 address alone.
    if (error && step == "socket")
      error = OpenAndBind(acceptor_, tcp::endpoint(tcp::v4(), split->port), false, step);
  } else {
    auto host = asio::ip::make_address(split->host, error);
    if (error) return fail("invalid IP address " + std::string(split->host));
    error = OpenAndBind(acceptor_, tcp::endpoint(host, split->port), false, step);
  }
  if (error) return fail(step + ": " + error.message());
  return {};
}

uint16_t Server::port() const {
  boost::system::error_code error;
  return acceptor_.local_endpoint(error).port();
}

void Server::Run() {
  asio::co_spawn(io_, Accept(acceptor_, domain_), asio::detached);
  const unsigned count = UsableCpus();
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < count; ++i) threads.emplace_back([this] { io_.run(); });
  io_.run();
  for (std::thread& thread : threads) thread.join();
}

void Server::Stop() { io_.stop(); }

std::expected<void, Error> Serve(std::string_view address, DomainHandler domain) {
  LogInfo("gemini: starting", {{"addr", address}});
  Server server(std::move(domain));
  if (auto listening = server.Listen(address); !listening) return listening;
  server.Run();
  return {};
}

}  // namespace platform::gemini
