#pragma once
// Waits for a condition another thread brings about: polls it every
// millisecond until it holds or the limit passes. True when it held. A
// sanitizer build stretches the limit (MLN_TEST_TIME_SCALE in CMake).

#include <chrono>
#include <functional>

namespace mln::test {

bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

}  // namespace mln::test
