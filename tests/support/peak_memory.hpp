#pragma once
// The process's peak resident memory, for tests that a reader's memory
// follows the bytes it was given, not the lengths they declare.

#include <cstdint>

namespace mln::test {

// VmHWM of /proc/self/status in KiB; 0 when it cannot be read.
std::uint64_t peak_resident_kib();

}  // namespace mln::test
