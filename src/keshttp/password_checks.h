// The editor's password checks, kept off the event loops. bcrypt runs on threads of its own, at
// most half the usable CPUs (at least one) at a time, so any number of guesses in flight neither
// holds a loop nor takes more than those CPUs; a request waiting for its turn holds only its
// connection. A check that passed is remembered for the life of the process under a keyed hash of
// the user name and password (a random key per process; the last few hundred kept), so an
// editor's requests after the first cost no bcrypt; a refused one is never remembered. Safe from
// any thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "keshttp/accounts.h"

namespace keshttp {

class PasswordChecks {
 public:
  explicit PasswordChecks(Users users);
  PasswordChecks(const PasswordChecks&) = delete;
  PasswordChecks& operator=(const PasswordChecks&) = delete;
  ~PasswordChecks();

  // Whether `password` is the password of the account `user` (CheckPassword). Resumes the calling
  // coroutine on its own executor.
  boost::asio::awaitable<bool> Check(std::string user, std::string password);

 private:
  using Digest = std::array<std::uint8_t, 32>;

  Digest KeyedDigest(const std::string& user, const std::string& password) const;
  bool Remembered(const Digest& digest);
  void Remember(const Digest& digest);

  const Users users_;
  std::array<std::uint8_t, 32> key_;
  boost::asio::thread_pool bcrypt_;

  std::mutex mutex_;             // guards the remembered checks
  std::vector<Digest> passed_;   // a ring of the last checks that passed
  std::size_t next_ = 0;         // where the next one goes once the ring is full
};

}  // namespace keshttp
