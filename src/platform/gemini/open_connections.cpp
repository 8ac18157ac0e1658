/*
 * Opened raises peak_ to the open count with a compare-and-swap loop. Closed resets peak_ when the
 * count reaches zero, and trims memory only if that burst reached kBurst.
 */
#include "platform/gemini/open_connections.h"

#include "platform/free_memory.h"
#include "platform/loops.h"

namespace platform::gemini {

void OpenConnections::Opened() {
  const int open = open_.fetch_add(1, std::memory_order_relaxed) + 1;
  int peak = peak_.load(std::memory_order_relaxed);
  while (open > peak && !peak_.compare_exchange_weak(peak, open, std::memory_order_relaxed)) {
  }
}

void OpenConnections::Closed() {
  if (open_.fetch_sub(1, std::memory_order_relaxed) != 1) return;
  if (peak_.exchange(0, std::memory_order_relaxed) < kBurst) return;
  BlockingCall trimming;
  GiveBackFreeMemory();
}

}  // namespace platform::gemini
