/*
 * Scans the status text for the peak line; stoull skips leading blanks and stops before the unit.
 */
#include "tests/support/peak_memory.hpp"

#include <fstream>
#include <string>

namespace mln::test {

std::uint64_t peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  }
  return 0;
}

}  // namespace mln::test
