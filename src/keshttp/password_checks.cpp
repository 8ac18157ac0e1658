#include "keshttp/password_checks.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/cpus.h"

namespace keshttp {
namespace {

namespace asio = boost::asio;

// How many passed checks are remembered.
constexpr std::size_t kRemembered = 256;

std::array<std::uint8_t, 32> RandomKey() {
  std::array<std::uint8_t, 32> key;
  if (getrandom(key.data(), key.size(), 0) != static_cast<ssize_t>(key.size())) {
    throw std::runtime_error("getrandom failed");
  }
  return key;
}

// Hands a check's result to the coroutine waiting for it, on that coroutine's own executor. Until
// it has, it counts as work of that executor's loop, so the loop cannot run out of work and be
// destroyed while a bcrypt thread is still posting to it.
template <typename Handler>
class Delivery {
 public:
  explicit Delivery(Handler handler)
      : handler_(std::move(handler)),
        home_(asio::get_associated_executor(handler_)),
        work_(asio::make_work_guard(home_)) {}

  // Called once.
  void operator()(CheckResult result) {
    asio::post(home_, [handler = std::move(handler_), result]() mutable {
      std::move(handler)(result);
    });
    work_.reset();
  }

 private:
  Handler handler_;
  asio::associated_executor_t<Handler> home_;
  asio::executor_work_guard<asio::associated_executor_t<Handler>> work_;
};

// Queues `check` in `client`'s turn on `turns`, runs it on `pool` when the turn comes and resumes
// the calling coroutine with its result; resumes it with kOverloaded when `turns` has no room.
template <typename Check>
asio::awaitable<CheckResult> InTurn(TurnQueue& turns, asio::thread_pool& pool,
                                    const std::string& client, Check check) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(CheckResult)>(
      [&turns, &pool, &client](auto handler, Check check) {
        auto deliver = std::make_shared<Delivery<decltype(handler)>>(std::move(handler));
        if (!turns.Push(client, [deliver, check = std::move(check)] { (*deliver)(check()); })) {
          (*deliver)(CheckResult::kOverloaded);
          return;
        }
        asio::post(pool, [&turns] { turns.Pop()(); });
      },
      asio::use_awaitable, std::move(check));
}

}  // namespace

CheckLimits SiteCheckLimits() {
  return {.threads = std::max(1u, platform::UsableCpus() / 2), .per_client = 4, .waiting = 64};
}

std::string ClientKey(std::string_view remote_addr) {
  const std::string_view host = remote_addr.substr(0, remote_addr.rfind(':'));
  if (host.size() < 2 || !host.starts_with('[') || !host.ends_with(']')) return std::string(host);
  boost::system::error_code ec;
  const auto address = asio::ip::make_address_v6(host.substr(1, host.size() - 2), ec);
  if (ec) return std::string(host);
  asio::ip::address_v6::bytes_type bytes = address.to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return asio::ip::address_v6(bytes).to_string() + "/64";
}

PasswordChecks::PasswordChecks(Users users, CheckLimits limits)
    : users_(std::move(users)),
      key_(RandomKey()),
      turns_(limits.per_client, limits.waiting),
      bcrypt_(limits.threads) {}

PasswordChecks::~PasswordChecks() { bcrypt_.join(); }

asio::awaitable<CheckResult> PasswordChecks::Check(std::string client,
                                                   std::function<bool()> client_gone,
                                                   std::string user, std::string password) {
  const Digest digest = KeyedDigest(user, password);
  if (Remembered(digest)) co_return CheckResult::kPassed;
  auto check = [this, &client_gone, &user, &password] {
    // Its answer would reach nobody: not worth a bcrypt.
    if (client_gone && client_gone()) return CheckResult::kRefused;
    return CheckPassword(users_, user, password) ? CheckResult::kPassed : CheckResult::kRefused;
  };
  const CheckResult result = co_await InTurn(turns_, bcrypt_, client, check);
  if (result == CheckResult::kPassed) Remember(digest);
  co_return result;
}

PasswordChecks::Digest PasswordChecks::KeyedDigest(const std::string& user,
                                                   const std::string& password) const {
  // The user name's length first, so no other split of the same bytes gives the same digest.
  std::string message = std::to_string(user.size()) + ":" + user + password;
  Digest digest{};
  unsigned int size = 0;
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(), &size);
  OPENSSL_cleanse(message.data(), message.size());
  return digest;
}

bool PasswordChecks::Remembered(const Digest& digest) {
  std::lock_guard lock(mutex_);
  return std::ranges::find(passed_, digest) != passed_.end();
}

void PasswordChecks::Remember(const Digest& digest) {
  std::lock_guard lock(mutex_);
  if (std::ranges::find(passed_, digest) != passed_.end()) return;
  if (passed_.size() < kRemembered) {
    passed_.push_back(digest);
    return;
  }
  passed_[next_] = digest;
  next_ = (next_ + 1) % kRemembered;
}

}  // namespace keshttp
