/*
 * Reduces a recording to peak and rms columns, then to coarser copies for wider views. The samples
 * are read only while the first columns are made; each later level is built from the columns of
 * the one before. The functions keep no state between calls, and the column count is only a
 * request, since a recording with fewer frames gets fewer columns.
 */
#include "core/waveform/waveform_overview.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/base/int128.hpp"
#include "core/base/numeric.hpp"
#include "core/pcm/channel_conversion.hpp"

namespace mln::waveform {

std::uint64_t waveform_column_count(const pcm::AudioBuffer& buffer) {
  // A rate of 0 counts as 1 Hz, which keeps the division finite.
  const double rate = static_cast<double>(std::max<std::uint32_t>(buffer.sample_rate, 1));
  const double seconds = static_cast<double>(buffer.frame_count()) / rate;
  const auto count = round_saturating<std::uint64_t>(seconds * 40.0);
  return std::clamp<std::uint64_t>(count, 480, 4096);
}

std::vector<WaveformColumn> waveform_columns(const pcm::AudioBuffer& buffer,
                                             std::uint64_t columns) {
  // Interleaved buffers are read in place; only planar ones are converted.
  pcm::AudioBuffer converted;
  // The pointer spares a copy of interleaved samples. The converted buffer is declared outside the
  // branch because the pointer and the span below refer to it until the end.
  const pcm::AudioBuffer* source = &buffer;
  if (buffer.planar) {
    converted = pcm::to_interleaved(buffer);
    source = &converted;
  }
  const std::uint64_t channels = std::max<std::uint64_t>(source->channel_count(), 1);
  const std::uint64_t frames = source->frame_count();
  std::vector<WaveformColumn> out;
  if (columns == 0 || frames == 0) return out;
  const std::uint64_t k = std::min(columns, frames);
  out.reserve(static_cast<std::size_t>(k));
  const float divisor = static_cast<float>(channels);
  const std::span<const float> samples(source->samples);
  for (std::uint64_t i = 0; i < k; ++i) {
    // The product of two 64-bit counts can exceed 64 bits, so it is formed wide before dividing.
    // One column's end is the next one's start: 10 frames over 4 columns split at 2, 5 and 7.
    const auto first = static_cast<std::uint64_t>(wide_mul(frames, i) / k);
    const auto split = static_cast<std::uint64_t>(wide_mul(frames, i + 1) / k);
    const std::uint64_t end = std::min(frames, std::max(split, first + 1));
    float peak = 0.0f;
    double sum2 = 0.0;
    for (std::uint64_t f = first; f < end; ++f) {
      float sum = 0.0f;
      for (std::uint64_t c = 0; c < channels; ++c) {
        const float x = samples[f * channels + c];
        // A skipped sample still counts in the divisor, so (NaN, 0.8) gives 0.4.
        if (std::isfinite(x)) sum += x;
      }
      const float m = sum / divisor;
      peak = std::max(peak, std::fabs(m));
      sum2 += static_cast<double>(m) * static_cast<double>(m);
    }
    const double n = static_cast<double>(end - first);
    // The limit is the uncapped peak, which stops rounding from lifting the rms above it.
    const double rms = std::min(static_cast<double>(peak), std::sqrt(sum2 / n));
    out.push_back(WaveformColumn{std::min(peak, 1.0f), static_cast<float>(rms)});
  }
  return out;
}

std::vector<std::vector<WaveformColumn>> build_waveform_levels(
    const std::vector<WaveformColumn>& columns) {
  std::vector<std::vector<WaveformColumn>> levels;
  if (columns.empty()) return levels;
  levels.push_back(columns);
  while (levels.back().size() > 256) {
    // This reference points into the vector that the push_back below may reallocate, so it must
    // not be used after that call.
    const auto& last = levels.back();
    std::vector<WaveformColumn> next;
    next.reserve((last.size() + 1) / 2);
    for (std::size_t i = 0; i < last.size(); i += 2) {
      const std::size_t end = std::min(last.size(), i + 2);
      float peak = 0.0f;
      float rms_sum = 0.0f;
      for (std::size_t j = i; j < end; ++j) {
        peak = std::max(peak, last[j].peak);
        rms_sum += last[j].rms;
      }
      const float mean_rms = rms_sum / static_cast<float>(end - i);
      // The cap matters for loud columns, whose stored rms can exceed their stored peak.
      next.push_back(WaveformColumn{peak, std::min(peak, mean_rms)});
    }
    levels.push_back(std::move(next));
  }
  return levels;
}

}  // namespace mln::waveform
