// The editor's password checks, kept off the event loops. bcrypt runs on threads of its own, so any
// number of guesses in flight neither holds a loop nor takes more CPUs than those threads. Checks
// wait for a thread in a queue per client address (TurnQueue), bounded per client and in all: a
// flood from one address delays an editor on another by about one bcrypt, and what the bounds do
// not take is answered at once as overloaded. A check whose client has gone when its turn comes is
// refused without a bcrypt. A check that passed is remembered for the life of the process under a
// keyed hash of the user name and password (a random key per process; the last few hundred kept),
// so an editor's requests after the first cost no bcrypt and never wait; a refused one is never
// remembered. Safe from any thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "keshttp/accounts.h"
#include "keshttp/turn_queue.h"

namespace keshttp {

enum class CheckResult {
  kPassed,
  kRefused,
  kOverloaded,  // not checked: too many checks were waiting
};

struct CheckLimits {
  unsigned threads;        // bcrypt threads
  std::size_t per_client;  // checks that may wait for a thread, per client
  std::size_t waiting;     // checks that may wait for a thread, in all
};

// The limits the site runs with: half the usable CPUs (at least one) hashing, 4 checks waiting per
// client and 64 in all. An editor's check waits behind at most one check of each other client, and
// no admitted check waits behind more than 64: at cost 10 (about 60 ms) that is about a second with
// four threads, four with one.
CheckLimits SiteCheckLimits();

// The key under which a client's checks wait, from its "host:port" address ("[host]:port" for
// IPv6): the host, an IPv6 one cut to its /64, since one machine is commonly given a whole /64.
std::string ClientKey(std::string_view remote_addr);

class PasswordChecks {
 public:
  explicit PasswordChecks(Users users, CheckLimits limits = SiteCheckLimits());
  PasswordChecks(const PasswordChecks&) = delete;
  PasswordChecks& operator=(const PasswordChecks&) = delete;
  ~PasswordChecks();

  // Whether `password` is the password of the account `user` (CheckPassword), asked by the client
  // `client` (a ClientKey); kOverloaded, without waiting, when that client or all clients have as
  // many checks waiting as the limits allow. `client_gone` (may be empty) tells whether the client
  // has gone; it is called on a bcrypt thread while this call waits, and a client gone by then is
  // refused. Resumes the calling coroutine on its own executor.
  boost::asio::awaitable<CheckResult> Check(std::string client, std::function<bool()> client_gone,
                                            std::string user, std::string password);

 private:
  using Digest = std::array<std::uint8_t, 32>;

  Digest KeyedDigest(const std::string& user, const std::string& password) const;
  bool Remembered(const Digest& digest);
  void Remember(const Digest& digest);

  const Users users_;
  std::array<std::uint8_t, 32> key_;
  TurnQueue turns_;
  boost::asio::thread_pool bcrypt_;  // runs one job of turns_ for each one queued

  std::mutex mutex_;             // guards the remembered checks
  std::vector<Digest> passed_;   // a ring of the last checks that passed
  std::size_t next_ = 0;         // where the next one goes once the ring is full
};

}  // namespace keshttp
