/*
 * Push and Pop share waiting_, turns_ and count_ under one mutex. A client is in turns_ exactly
 * while it has a deque in waiting_, so it never holds more than one turn.
 */
#include "keshttp/turn_queue.h"

#include <utility>

namespace keshttp {

TurnQueue::TurnQueue(std::size_t per_client, std::size_t total)
    : per_client_(per_client), total_(total) {}

bool TurnQueue::Push(const std::string& client, Job job) {
  std::lock_guard lock(mutex_);
  auto waiting = waiting_.find(client);
  const std::size_t queued = waiting == waiting_.end() ? 0 : waiting->second.size();
  // Either limit drops the job before any state changes.
  if (count_ >= total_ || queued >= per_client_) return false;
  if (queued == 0) {
    waiting = waiting_.try_emplace(client).first;
    turns_.push_back(client);
  }
  waiting->second.push_back(std::move(job));
  ++count_;
  return true;
}

TurnQueue::Job TurnQueue::Pop() {
  std::lock_guard lock(mutex_);
  if (turns_.empty()) return {};
  std::string client = std::move(turns_.front());
  turns_.pop_front();
  auto waiting = waiting_.find(client);
  Job job = std::move(waiting->second.front());
  waiting->second.pop_front();
  --count_;
  if (waiting->second.empty()) {
    waiting_.erase(waiting);
  } else {
    // The client goes to the back of the line: with A holding two jobs and B one, Pops give A, B,
    // A.
    turns_.push_back(std::move(client));
  }
  return job;
}

}  // namespace keshttp
