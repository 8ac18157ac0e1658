// The count of open connections, and the memory a burst of them leaves behind: when the count falls
// to zero after at least kBurst connections were open at once, the freed memory goes back to the
// system (GiveBackFreeMemory). Safe from any thread.
#pragma once

#include <atomic>

namespace platform::gemini {

class OpenConnections {
 public:
  static constexpr int kBurst = 100;

  void Opened();
  // On the thread that ends the last connection of a burst, returns freed memory to the system (a
  // blocking call, so the thread's event loop may be handed on meanwhile).
  void Closed();

 private:
  std::atomic<int> open_{0};
  std::atomic<int> peak_{0};  // the most open at once since the count was last zero
};

}  // namespace platform::gemini
