/*
 * Reserves float storage and hands a failure back as a ResampleError value carrying the caller's
 * label and the byte count from try_reserve; the zeroed list and the channel pair both go through
 * reserve_samples.
 */
#include "core/resample/prepared_buffers.hpp"

#include <string>

#include "core/base/fallible_reserve.hpp"

namespace mln::resample {

Result<void, ResampleError> reserve_samples(std::vector<float>& list, std::uint64_t n, std::string_view what) {
  if (auto r = try_reserve(list, n); !r) {
    return std::unexpected(ResampleError::allocation_failed(std::string(what), r.error().bytes));
  }
  return {};
}

Result<std::vector<float>, ResampleError> zeroed_workspace(std::uint64_t n, std::string_view what) {
  std::vector<float> list;
  if (auto r = reserve_samples(list, n, what); !r) return std::unexpected(std::move(r.error()));
  // The room is already reserved, so this step only writes the zeros.
  list.resize(static_cast<std::size_t>(n), 0.0f);
  return list;
}

Result<void, ResampleError> reserve_playback_channels(std::vector<float>& left, std::vector<float>& right,
                                                      std::uint64_t frames) {
  if (auto r = reserve_samples(left, frames, "left playback channel"); !r) return r;
  if (auto r = reserve_samples(right, frames, "right playback channel"); !r) {
    // Swapping with an empty temporary gives up left's storage, where clear() would keep its
    // capacity.
    std::vector<float>().swap(left);
    return r;
  }
  return {};
}

}  // namespace mln::resample
