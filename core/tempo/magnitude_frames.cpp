/*
 * Checks that a list of frames is rectangular and returns its bin count. One shared routine does
 * the work, and the public functions supply the error wording or let short lists through.
 */
#include "core/tempo/magnitude_frames.hpp"

#include <fmt/format.h>

namespace mln::tempo {

namespace {

Result<std::size_t, DspError> check_bins(std::span<const std::vector<float>> frames,
                                         const char* empty_text, const char* inconsistent_text) {
  // Zero bins is a success here and means there was nothing to check.
  if (frames.empty()) return std::size_t{0};
  const std::size_t bins = frames[0].size();
  if (bins == 0) return invalid_input(empty_text);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].size() != bins) {
      // The text arrives as a parameter, so fmt cannot check it at compile time. Each text needs
      // placeholders for the expected count, the frame index and the actual count, in that order.
      return invalid_input(fmt::format(fmt::runtime(inconsistent_text), bins, i, frames[i].size()));
    }
  }
  return bins;
}

}  // namespace

Result<std::size_t, DspError> check_frame_bins(std::span<const std::vector<float>> frames) {
  return check_bins(frames, "Empty magnitude frames",
                    "Inconsistent frame lengths: frame 0 has {} bins, frame {} has {} bins");
}

Result<std::size_t, DspError> check_spectrogram_bins(std::span<const std::vector<float>> frames) {
  return check_bins(
      frames, "Empty spectrogram frames",
      "Inconsistent spectrogram frame lengths: frame 0 has {} bins, frame {} has {} bins");
}

Result<std::size_t, DspError> check_magnitude_frames(std::span<const std::vector<float>> frames) {
  if (frames.size() < 2) return std::size_t{0};
  return check_frame_bins(frames);
}

}  // namespace mln::tempo
