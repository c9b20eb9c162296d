#pragma once
// Whether the runtime's idle pool threads spin or sleep between parallel
// loops, judged from one reading of how busy the CPUs are.
//
//   CpuLoad         the threads runnable now and the CPUs this process may use
//   read_cpu_load   a reading from /proc/loadavg's text and the affinity mask
//   cpus_have_room  the decision
//
// The CPUs are those of the affinity mask, the count that sizes the pools
// (core/base/cpu_count.hpp): a process confined to two CPUs of eight has no
// room beside two other busy threads.

#include <cstdint>
#include <istream>
#include <optional>

namespace mln::onnx::detail {

struct CpuLoad {
  std::int64_t runnable = 0;  // runnable threads on the machine now, the caller among them
  std::uint32_t cpus = 0;     // CPUs of this process's affinity mask
};

// `loadavg` gives the text of /proc/loadavg. None when it does not read as
// one or the mask cannot be counted.
std::optional<CpuLoad> read_cpu_load(std::istream& loadavg);

// The threads runnable besides the caller fill fewer than half the CPUs.
// Spinning makes a run on free CPUs a seventh faster; beside other programs
// it spends the shared CPU time on waiting. No reading: no room.
bool cpus_have_room(const std::optional<CpuLoad>& load) noexcept;

}  // namespace mln::onnx::detail
