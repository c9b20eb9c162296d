#pragma once
// Fallible reservations for playback frame preparation. Each list is named
// by the text an allocation failure reports ("audio allocation failed for
// {} ({} bytes requested)"), with n x 4 bytes.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/resample/resample_error.hpp"

namespace mln::resample {

// Room for n samples in `list`.
Result<void, ResampleError> reserve_samples(std::vector<float>& list, std::uint64_t n, std::string_view what);

// A list of n zeros.
Result<std::vector<float>, ResampleError> zeroed_workspace(std::uint64_t n, std::string_view what);

// Room for `frames` in both result lists ("left playback channel", then
// "right playback channel"); left is released again when right fails.
Result<void, ResampleError> reserve_playback_channels(std::vector<float>& left, std::vector<float>& right,
                                                      std::uint64_t frames);

}  // namespace mln::resample
