#include "core/base/cpu_count.hpp"

#include <sched.h>

#include <cerrno>
#include <cstdlib>

namespace mln {

std::optional<std::uint32_t> affinity_cpu_count() noexcept {
  // Machines with more CPUs than a cpu_set_t holds need a larger mask:
  // grow it until the kernel accepts the size.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return std::nullopt;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int rc = sched_getaffinity(0, size, set);
    const int error = errno;
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return count > 0 ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(count)) : std::nullopt;
    if (error != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace mln
