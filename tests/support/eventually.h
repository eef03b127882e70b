// Waiting in real time for something another thread does, such as a game
// thread reaching its wait. The limit only ends a broken test: it is far
// beyond what a busy machine needs, and nothing is measured against it.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kiru::test {

inline constexpr std::chrono::seconds kEventuallyLimit{120};

// Polls `condition` until it holds or the limit has passed; returns its last
// value.
inline bool Eventually(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + kEventuallyLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kiru::test
