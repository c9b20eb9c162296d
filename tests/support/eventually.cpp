/*
 * Checks the caller's condition on the calling thread against a steady-clock deadline.
 */
#include "tests/support/eventually.hpp"

#include <thread>

namespace mln::test {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit * MLN_TEST_TIME_SCALE;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Catches a condition met during the last sleep, and tests once for a zero limit.
  return condition();
}

}  // namespace mln::test
