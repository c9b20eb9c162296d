#pragma once
// How many CPUs this process may run on, for sizing the model runtimes'
// thread pools. Counts the CPUs of the affinity mask (what `nproc` reports),
// so a process confined by taskset or a container's cpuset does not start
// more threads than it has CPUs.

#include <cstdint>
#include <optional>

namespace mln {

// None when the system cannot tell.
std::optional<std::uint32_t> affinity_cpu_count() noexcept;

}  // namespace mln
