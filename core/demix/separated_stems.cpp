/*
 * Turns finished per-target frames into interleaved audio with a recognised kind and a relative
 * level. Levels need two passes: the first builds each stem and measures its RMS, the second
 * divides by the loudest once all are known. Stems and RMS values share one index, in target
 * order.
 */
#include "core/demix/separated_stems.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/ascii_lower.hpp"

namespace mln::demix {

StemKind stem_kind_from_name(std::string_view name) {
  using K = StemKind::Kind;
  // The lowered copy is used only for matching, so "KEYS" becomes Piano while "Lead Synth" stays
  // Custom with its capitals.
  const std::string lower = ascii_lower(name);
  if (lower == "vocals") return {K::Vocals, {}};
  if (lower == "drums") return {K::Drums, {}};
  if (lower == "bass") return {K::Bass, {}};
  if (lower == "other") return {K::Other, {}};
  if (lower == "guitar") return {K::Guitar, {}};
  if (lower == "piano" || lower == "keys" || lower == "keyboard") return {K::Piano, {}};
  return {K::Custom, std::string(name)};
}

Result<std::vector<SeparatedStem>, SeparationError> build_separated_stems(std::vector<NamedFrames> targets,
                                                                          std::uint64_t frames,
                                                                          const SeparationContext& context) {
  std::vector<SeparatedStem> stems;
  std::vector<float> rms;
  stems.reserve(targets.size());
  rms.reserve(targets.size());
  for (auto& [name, target] : targets) {
    if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
    const std::uint64_t count = std::min<std::uint64_t>(frames, target.size());
    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(2 * frames));
    double sum = 0.0;
    for (std::uint64_t k = 0; k < count; ++k) {
      if (k % kCancelPollFrames == 0 && context.cancelled()) return std::unexpected(SeparationError::cancelled());
      const StereoFrame f = target[k];
      samples.push_back(f.left);
      samples.push_back(f.right);
      // Summed in double, since a float total would lose small squares over millions of frames.
      sum += static_cast<double>(f.left) * f.left + static_cast<double>(f.right) * f.right;
    }
    std::vector<StereoFrame>().swap(target);  // the frames are consumed as we go
    // Divides by the requested frames, not those present, so a short target counts as silent for
    // the rest. Both channels' squares are added without halving; that factor cancels in the ratio
    // below.
    rms.push_back(static_cast<float>(std::sqrt(sum / static_cast<double>(std::max<std::uint64_t>(frames, 1)))));
    stems.push_back({.audio = {.layout = pcm::ChannelLayout::stereo(),
                               .samples = std::move(samples),
                               .sample_rate = 44100,
                               .planar = false},
                     .kind = stem_kind_from_name(name),
                     .level = std::nullopt});
  }
  float loudest = 0.0f;
  for (const float r : rms) {
    if (r > loudest) loudest = r;  // a NaN never wins
  }
  for (std::size_t i = 0; i < stems.size(); ++i) {
    // RMS values 0.2 and 0.1 give levels 1 and 0.5. When every stem is silent the level is 0
    // instead of 0 / 0, and a single audible stem gets 1.
    stems[i].level = loudest > 0.0f ? std::clamp(rms[i] / loudest, 0.0f, 1.0f) : 0.0f;
  }
  return stems;
}

}  // namespace mln::demix
