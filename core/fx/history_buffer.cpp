/*
 * Makes a zeroed line of at least one sample, so the all-pass can take its position modulo the
 * length, and silences it without reallocating.
 */
#include "core/fx/history_buffer.hpp"

#include <algorithm>

namespace mln::fx {

HistoryBuffer new_history_buffer(std::size_t length) {
  HistoryBuffer b;
  b.samples.assign(std::max<std::size_t>(length, 1), 0.0f);
  return b;
}

void clear_history(HistoryBuffer& b) noexcept {
  std::fill(b.samples.begin(), b.samples.end(), 0.0f);
  b.nonzero = 0;
  b.position = 0;
}

}  // namespace mln::fx
