/*
 * Multiplies the system's page count by its page size on the first call and keeps the result for
 * later ones.
 */
#include "core/base/fallible_reserve.hpp"

#include <unistd.h>

namespace mln {

std::uint64_t physical_memory_bytes() noexcept {
  static const std::uint64_t bytes = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return std::uint64_t{0};
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
  }();
  return bytes;
}

}  // namespace mln
