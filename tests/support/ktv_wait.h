#pragma once
// Waiting for a condition that another thread, process or frame makes true: asked again and again
// until it holds or the time runs out.

#include <chrono>
#include <thread>

namespace ktv::test {

// Asks the predicate, pausing between asks, until it holds or the time runs out (asked once more
// then); true when it held. A predicate that itself advances what it waits for (a frame, a poll)
// takes a short pause.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout,
                std::chrono::milliseconds pause = std::chrono::milliseconds(50)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(pause);
  }
  return pred();
}

}  // namespace ktv::test
