#pragma once
// The truth files' list of times: `"key": [t0, t1, ...]` in seconds, six
// decimals, no line break after it.

#include <ostream>
#include <vector>

#include <fmt/format.h>

namespace mln::devset {

inline void write_truth_times(std::ostream& out, const char* key, const std::vector<double>& times) {
  out << fmt::format("  \"{}\": [", key);
  for (std::size_t i = 0; i < times.size(); ++i) out << fmt::format("{}{:.6f}", i ? ", " : "", times[i]);
  out << "]";
}

}  // namespace mln::devset
