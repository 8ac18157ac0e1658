#include "keshttp/password_checks.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <stdexcept>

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

// Runs `check` on `pool` and resumes the calling coroutine on its own executor with the result.
template <typename Check>
asio::awaitable<bool> OnPool(asio::thread_pool& pool, Check check) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
      [&pool](auto handler, Check check) {
        auto home = asio::get_associated_executor(handler);
        asio::post(pool, [handler = std::move(handler), check = std::move(check), home]() mutable {
          const bool passed = check();
          asio::post(home, [handler = std::move(handler), passed]() mutable {
            std::move(handler)(passed);
          });
        });
      },
      asio::use_awaitable, std::move(check));
}

}  // namespace

PasswordChecks::PasswordChecks(Users users)
    : users_(std::move(users)),
      key_(RandomKey()),
      bcrypt_(std::max(1u, platform::UsableCpus() / 2)) {}

PasswordChecks::~PasswordChecks() { bcrypt_.join(); }

asio::awaitable<bool> PasswordChecks::Check(std::string user, std::string password) {
  const Digest digest = KeyedDigest(user, password);
  if (Remembered(digest)) co_return true;
  const bool passed = co_await OnPool(bcrypt_, [this, &user, &password] {
    return CheckPassword(users_, user, password);
  });
  if (passed) Remember(digest);
  co_return passed;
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
