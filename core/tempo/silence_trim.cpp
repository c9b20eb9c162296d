/*
 * Measures the level of half-overlapping frames, joins runs of quiet ones into regions, and cuts
 * off the region touching the start and the one touching the end. One scan does the detection and
 * works out the range to keep without changing the signal. The two public functions differ in what
 * they do with that range: one copies it out, the other erases around it in the caller's vector.
 * Inner regions are reported but their samples stay.
 */
#include "core/tempo/silence_trim.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/base/numeric.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/cancel/thread_cancel.hpp"

namespace mln::tempo {

namespace {

float frame_rms(std::span<const float> frame) {
  if (frame.empty()) return 0.0f;
  float sum = 0.0f;
  for (const float x : frame) sum += x * x;
  return std::sqrt(sum / static_cast<float>(frame.size()));
}

// The regions and the kept range [keep_start, keep_end), which is empty for
// an empty or entirely silent signal.
struct SilenceScan {
  std::vector<SilenceRegion> regions;
  std::uint64_t keep_start = 0;
  std::uint64_t keep_end = 0;
};

Result<SilenceScan, DspError> scan_silence(std::span<const float> samples, std::uint32_t sample_rate,
                                           const SilenceTrimParams& params) {
  // Tested ahead of the parameters, so an empty signal succeeds even with a sample rate of 0.
  if (samples.empty()) return SilenceScan{};
  if (sample_rate == 0) return invalid_input("Sample rate must be > 0");
  if (params.frame_size == 0) return invalid_input("Frame size must be > 0");

  // At least 2 keeps the hop, which is a divisor below, from becoming 0.
  const std::uint64_t frame_size = std::max<std::uint64_t>(params.frame_size, 2);
  const std::uint64_t length = samples.size();
  if (length < frame_size) {
    log_warn(log_target::kSilence, [&] {
      return fmt::format("Frame size ({}) larger than audio length ({}), treating as single frame",
                         frame_size, length);
    });
  }
  log_debug(log_target::kSilence, [&] {
    return fmt::format("Detecting silence: {} samples at {} Hz, threshold={} dB, min_duration={} ms",
                       length, sample_rate, plain_text(params.threshold_db),
                       params.min_duration_ms);
  });

  // Decibels to linear amplitude, since frame_rms is linear: -40 dB becomes 0.01.
  const float threshold = std::pow(10.0f, params.threshold_db / 20.0f);
  const std::uint64_t hop = frame_size / 2;
  // Counts whole frames: 5000 samples with frames of 2048 and a hop of 1024 give 2952 / 1024 + 1 =
  // 3. A signal shorter than one frame still gets a single, shortened one.
  const std::uint64_t frames = length < frame_size ? 1 : (length - frame_size) / hop + 1;

  const float min_samples_f =
      static_cast<float>(params.min_duration_ms) / 1000.0f * static_cast<float>(sample_rate);
  const std::uint64_t min_samples = saturating_cast<std::uint64_t>(min_samples_f);
  // Rounded up to whole hops: 500 ms at 44100 Hz is 22050 samples, or 22 frames at a hop of 1024.
  const std::uint64_t min_frames = min_samples / hop + (min_samples % hop != 0 ? 1 : 0);

  std::vector<SilenceRegion> regions;
  bool open = false;
  std::uint64_t open_frame = 0;
  for (std::uint64_t i = 0; i < frames; ++i) {
    cancel::interruption_point();
    const std::uint64_t start = i * hop;
    const std::uint64_t end = std::min(start + frame_size, length);
    // A frame whose RMS is NaN compares false and so counts as sound.
    const bool silent = frame_rms(samples.subspan(start, end - start)) <= threshold;
    if (silent) {
      if (!open) {
        open = true;
        open_frame = i;
      }
    } else if (open) {
      // The region ends where the first loud frame starts. With a hop of 1024, silent frames 3 to
      // 30 are 28 frames long and give [3072, 31744).
      if (open_frame == 0 || i - open_frame >= min_frames) {
        regions.push_back({open_frame * hop, start});
      }
      open = false;
    }
  }
  // The loop closes a run when a loud frame follows, so one that lasts to the final frame is
  // closed here and stretched to the end of the signal.
  if (open && (open_frame == 0 || frames - open_frame >= min_frames)) {
    regions.push_back({open_frame * hop, length});
  }

  std::uint64_t keep_start = 0;
  std::uint64_t keep_end = length;
  // A region over the whole signal is both first and last, which sets keep_start to the length and
  // keep_end to 0. Callers therefore test that start is below end before cutting.
  if (!regions.empty() && regions.front().start == 0) keep_start = regions.front().end;
  if (!regions.empty() && regions.back().end == length) keep_end = regions.back().start;

  return SilenceScan{std::move(regions), keep_start, keep_end};
}

void log_trim(std::uint64_t length, std::uint64_t kept, std::size_t regions) {
  log_debug(log_target::kSilence, [&] {
    return fmt::format("Silence detection: trimmed from {} to {} samples, found {} silence regions", length, kept,
                       regions);
  });
}

}  // namespace

Result<SilenceTrimResult, DspError> trim_silence(std::span<const float> samples,
                                                 std::uint32_t sample_rate,
                                                 const SilenceTrimParams& params) {
  auto scan = scan_silence(samples, sample_rate, params);
  if (!scan) return std::unexpected(scan.error());
  if (samples.empty()) return SilenceTrimResult{};
  SilenceTrimResult result;
  if (scan->keep_start < scan->keep_end) {
    result.samples.assign(samples.begin() + static_cast<std::ptrdiff_t>(scan->keep_start),
                          samples.begin() + static_cast<std::ptrdiff_t>(scan->keep_end));
  }
  result.regions = std::move(scan->regions);
  log_trim(samples.size(), result.samples.size(), result.regions.size());
  return result;
}

Result<std::vector<SilenceRegion>, DspError> trim_silence_in_place(std::vector<float>& samples,
                                                                   std::uint32_t sample_rate,
                                                                   const SilenceTrimParams& params) {
  auto scan = scan_silence(samples, sample_rate, params);
  // On failure the caller's samples are left as they were.
  if (!scan) return std::unexpected(scan.error());
  if (samples.empty()) return std::vector<SilenceRegion>{};
  const std::uint64_t length = samples.size();
  if (scan->keep_start < scan->keep_end) {
    // The tail goes first: erasing the front would shift the samples and make keep_end point at
    // the wrong place.
    samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(scan->keep_end), samples.end());
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(scan->keep_start));
  } else {
    samples.clear();
  }
  log_trim(length, samples.size(), scan->regions.size());
  return std::move(scan->regions);
}

}  // namespace mln::tempo
