#pragma once
// A process killed in the middle of its work: a forked child runs `work`,
// which calls the `stop_here` it is given at the moment of interest (for
// example half-way through writing a temporary file); the child is then
// killed with SIGKILL, so whatever it had created stays behind exactly as a
// crash would leave it. For tests of leftover cleanup.

#include <functional>

namespace mln::test {

using StopHere = std::function<void()>;

// True when the child reached stop_here and was killed there; false when its
// work ended first (the child then exits on its own).
bool kill_child_mid_work(const std::function<void(const StopHere& stop_here)>& work);

}  // namespace mln::test
