/*
 * Turns the load line into a reading of runnable threads and usable CPUs, then decides from it.
 */
#include "core/onnx/detail/pool_spinning.hpp"

#include "core/base/cpu_count.hpp"

namespace mln::onnx::detail {

std::optional<CpuLoad> read_cpu_load(std::istream& loadavg) {
  double one = 0.0, five = 0.0, fifteen = 0.0;
  std::int64_t runnable = 0, total = 0;
  char slash = 0;
  if (!(loadavg >> one >> five >> fifteen >> runnable >> slash >> total) || slash != '/') return std::nullopt;
  const std::optional<std::uint32_t> cpus = affinity_cpu_count();
  if (!cpus) return std::nullopt;
  return CpuLoad{.runnable = runnable, .cpus = *cpus};
}

bool cpus_have_room(const std::optional<CpuLoad>& load) noexcept {
  // Doubling avoids a rounded half: with 8 CPUs, 4 runnable give 6 < 8, room; 5 give 8, none.
  return load && load->cpus > 0 && 2 * (load->runnable - 1) < static_cast<std::int64_t>(load->cpus);
}

}  // namespace mln::onnx::detail
