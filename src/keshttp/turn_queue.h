// Jobs waiting for their turn, grouped by client: a queue per client, the clients taking turns, so
// that however many jobs one client has waiting, another client's next job waits for at most one
// job of each client ahead of it. Bounded per client and in all, so its memory stays bounded
// whatever the number of clients. Safe from any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace keshttp {

class TurnQueue {
 public:
  using Job = std::function<void()>;

  // At most `per_client` jobs of one client, and `total` jobs in all, wait at once.
  TurnQueue(std::size_t per_client, std::size_t total);

  // Queues `job` behind the jobs `client` has waiting and gives true; gives false, dropping `job`,
  // when that client or the whole queue already holds as many jobs as may wait.
  bool Push(const std::string& client, Job job);

  // Takes the next job: the oldest of the client whose turn it is. A client whose turn has come
  // goes behind every other client with jobs waiting. Empty when no job waits.
  Job Pop();

 private:
  const std::size_t per_client_;
  const std::size_t total_;

  std::mutex mutex_;  // guards what follows
  std::unordered_map<std::string, std::deque<Job>> waiting_;
  std::deque<std::string> turns_;  // the clients with jobs waiting, in the order of their turns
  std::size_t count_ = 0;          // jobs waiting in all
};

}  // namespace keshttp
