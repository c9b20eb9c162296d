/*
 * Turns the mono signal, helped by the side signal, into smoothed chroma evidence. A sparse first
 * pass over the mono frames settles one tuning offset, which both later walks hand to
 * peak_evidence. The mono walk creates the frames and notes each one's walk index and RMS window;
 * the side walk uses those notes to find the same frame again and blends into it. The order
 * tuning, mono, side, smoothing is therefore fixed. An STFT error on the way drops the frames
 * gathered so far.
 */
#include "core/tonality/spectral_front.hpp"

// Index
//   configuration, tuning, clarity weights
//   frame timing and the RMS window
//   analyze_spectral_frames: tuning pass, mono walk, side walk, smoothing

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "core/base/numeric.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/temperament/tuning_offset.hpp"
#include "core/tonality/detail/float_order.hpp"
#include "core/tonality/detail/spectrum_walk.hpp"
#include "core/tonality/evidence_smoothing.hpp"
#include "core/tonality/peak_evidence.hpp"

namespace mln::tonality {

namespace {

using detail::kEps;
constexpr std::uint64_t kTuningStride = 4;
// Seconds from a frame's centre to its end, equal to the unclamped hop of rate / 10, so a frame
// ends where the next one is centred.
constexpr float kFrameSpan = 0.1f;

}  // namespace

// Half the length at half the rate keeps the resolution: 16384 samples at 44100 Hz and 8192 at
// 22050 Hz both last 0.37 s and give bins 2.7 Hz wide.
fft::FrameConfig spectral_frame_config(std::uint32_t sample_rate) noexcept {
  const std::uint32_t rate = std::max<std::uint32_t>(sample_rate, 1);
  const std::uint64_t frame_size = rate < 32000 ? 8192 : 16384;
  std::uint64_t hop = round_saturating<std::uint64_t>(static_cast<float>(rate) / 10.0f);
  // Rate 1 rounds to a hop of 0, which would never advance, hence the floor. The cap, reached
  // above about 164 kHz, keeps frames from skipping samples between them.
  hop = std::max<std::uint64_t>(256, std::min(hop, frame_size));
  return fft::FrameConfig{.frame_size = frame_size, .hop = hop, .sample_rate = rate};
}

void TuningAverage::add(std::span<const float> magnitudes) noexcept {
  float sum = 0.0f;
  for (float v : magnitudes) sum += v;
  const float mass = detail::max0(sum);
  // The negated test turns away a NaN mass as well as silence; a single NaN would stay in both
  // sums for good.
  if (!(mass > kEps)) return;
  if (auto cents = temperament::estimate_tuning_offset_cents(magnitudes, sample_rate_, frame_size_)) {
    // A spectrum without an estimate adds to neither sum, so it does not pull the mean towards 0.
    // Mass 3 at +10 cents and mass 1 at -10 cents give (30 - 10) / 4 = 5 cents.
    weighted_ += *cents * mass;
    weight_ += mass;
  }
}

float TuningAverage::cents() const noexcept {
  if (!(weight_ > kEps)) return 0.0f;
  return detail::clamp_low(weighted_ / weight_, -50.0f, 50.0f);
}

float mean_tuning_offset(std::span<const std::vector<float>> spectra, std::uint32_t sample_rate,
                         std::uint64_t frame_size) noexcept {
  TuningAverage average(sample_rate, frame_size);
  for (std::size_t i = 0; i < spectra.size(); i += kTuningStride) average.add(spectra[i]);
  return average.cents();
}

float side_blend_weight(float side_clarity) noexcept {
  // Clarity 0.45 gives 0, 0.625 gives 0.5 x 0.85 = 0.425, and from 0.8 on it stays at 0.85, so the
  // mono chroma keeps at least 15 %.
  return detail::clamp_low((side_clarity - 0.45f) / 0.35f, 0.0f, 1.0f) * 0.85f;
}

namespace {

// Sample offsets [lo, hi) from the frame start of the RMS window.
struct RmsWindow {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
};

// A hop's width around the centre, cut at the duration and at the samples
// that really follow the frame start (frames past the end are zero-extended).
RmsWindow rms_window(float centre_s, float frame_time_s, std::uint64_t frame_start,
                     std::uint64_t signal_length, const fft::FrameConfig& config,
                     float duration_s) noexcept {
  const float rate = static_cast<float>(config.sample_rate);
  const auto c = round_saturating<std::uint64_t>((centre_s - frame_time_s) * rate);
  std::uint64_t limit = round_saturating<std::uint64_t>((duration_s - frame_time_s) * rate);
  // The subtraction is unsigned, so frame_start must not exceed signal_length.
  limit = std::min({limit, config.frame_size, signal_length - frame_start});
  const std::uint64_t half = config.hop / 2;
  // At 44100 Hz a full frame has c = 8192 and half = 2205, giving [5987, 10397). If limit is below
  // 5987, both ends land on it and the window is empty.
  const std::uint64_t lo = std::min(saturating_sub(c, half), limit);
  const std::uint64_t hi = std::min(limit, c + half);
  return RmsWindow{.lo = lo, .hi = std::max(hi, lo)};
}

float window_rms(std::span<const float> samples, std::uint64_t frame_start, RmsWindow window) noexcept {
  if (window.hi <= window.lo) return 0.0f;
  float sum = 0.0f;
  for (std::uint64_t i = frame_start + window.lo; i < frame_start + window.hi; ++i) {
    const float x = detail::finite_or_zero(samples[i]);
    sum += x * x;
  }
  return std::sqrt(sum / static_cast<float>(window.hi - window.lo));
}

float frame_end(float time_s, float duration_s) noexcept {
  const float end = time_s + kFrameSpan;
  return end < duration_s ? end : duration_s;
}

// The side chroma replaces part of the mono one where the side is clearly
// tonal and the mono frame is not a single note.
void blend_side(FrameEvidence& frame, const PeakEvidence& side, float side_rms) {
  const float weight = side_blend_weight(tonal_clarity(side.chroma, side_rms));
  if (!(weight > 0.0f)) return;
  float sum = 0.0f;
  for (std::size_t b = 0; b < kPitchClasses; ++b) {
    // The two shares add up to 1, but an all-zero chroma on either side leaves the sum short, e.g.
    // at 0.85 over an empty mono chroma; the division below restores 1.
    frame.chroma[b] = side.chroma[b] * weight + frame.chroma[b] * (1.0f - weight);
    sum += frame.chroma[b];
  }
  if (sum > kEps) {
    for (float& v : frame.chroma) v /= sum;
  }
  frame.monophonic = 0;
  // Clarity follows the blended chroma but keeps the mono level; bass_chroma stays as the mono
  // walk set it.
  frame.clarity = tonal_clarity(frame.chroma, frame.rms);
}

}  // namespace

Result<std::vector<FrameEvidence>, fft::StftError> analyze_spectral_frames(
    const TonalSpectralInput& input, const ChordAnalysisConfig& config) {
  const std::span<const float> mono = input.mono();
  const float duration = input.duration_s();
  if (!(duration > 0.0f) || mono.empty()) return std::vector<FrameEvidence>{};

  const fft::FrameConfig framing = spectral_frame_config(input.sample_rate());
  const std::uint32_t rate = framing.sample_rate;
  auto plan = fft::new_stft_plan(framing.frame_size);
  if (!plan) return std::unexpected(plan.error());
  const std::uint64_t frames_total = fft::frame_count(mono.size(), framing);
  if (frames_total == 0) return std::vector<FrameEvidence>{};

  const bool mono_finite = detail::all_finite(mono);
  TuningAverage tuning(rate, framing.frame_size);
  for (std::uint64_t i = 0; i < frames_total; i += kTuningStride) {
    auto spectrum = detail::frame_spectrum(*plan, mono, i * framing.hop, mono_finite);
    if (!spectrum) return std::unexpected(spectrum.error());
    tuning.add(*spectrum);
  }
  const float tuning_cents = tuning.cents();

  const float half_frame = static_cast<float>(framing.frame_size) / static_cast<float>(rate) * 0.5f;
  const bool with_side = input.has_side();
  // Entry k of frames, frame_index and, with a side, side_windows belongs to the same frame, so
  // they must be filled together.
  std::vector<FrameEvidence> frames;
  std::vector<std::uint64_t> frame_index;  // walk index of each kept frame
  std::vector<std::pair<std::uint64_t, RmsWindow>> side_windows;  // frame start and RMS window

  auto mono_ok = detail::walk_harmonic_spectra(
      *plan, mono, framing, [&](const detail::WalkFrame& walked, detail::HarmonicOnDemand& harmonic) {
        const float centre = half_frame + walked.time_s;
        // Leaves before the harmonic spectrum is asked for. A duration of at most half a frame
        // (0.19 s at 44100 Hz) keeps no frame.
        if (!(duration > centre)) return;
        FrameEvidence frame;
        frame.time_s = centre;
        frame.end_s = frame_end(centre, duration);
        const RmsWindow window = rms_window(centre, walked.time_s, walked.start_sample, mono.size(),
                                            framing, duration);
        frame.rms = window_rms(mono, walked.start_sample, window);
        const PeakEvidence evidence =
            peak_evidence(harmonic.get(), walked.raw, rate, tuning_cents, framing.frame_size);
        frame.chroma = evidence.chroma;
        frame.bass_chroma = evidence.bass_chroma;
        frame.monophonic = evidence.monophonic ? 1 : 0;
        frame.clarity = tonal_clarity(frame.chroma, frame.rms);
        if (with_side) side_windows.emplace_back(walked.start_sample, window);
        frames.push_back(frame);
        frame_index.push_back(walked.index);
      });
  if (!mono_ok) return std::unexpected(mono_ok.error());

  // The mono signal is not read past this point. A side of another length
  // is ignored rather than read out of range.
  const std::size_t mono_length = mono.size();
  std::optional<std::span<const float>> side;
  if (with_side) side = input.side_after_mono();
  if (side && side->size() != mono_length) side.reset();

  std::vector<float> side_rms;
  std::vector<bool> side_counts;
  if (side) {
    side_rms.reserve(frames.size());
    side_counts.reserve(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
      const float level = window_rms(*side, side_windows[k].first, side_windows[k].second);
      side_rms.push_back(level);
      // The side needs more than 2 % of the mono level, e.g. over 0.002 against 0.1, and more than
      // min_rms. A single-note mono frame never takes a side chroma.
      side_counts.push_back(level > 0.02f * frames[k].rms && frames[k].monophonic == 0 && level > config.min_rms);
    }
  }

  // A side that is silent wherever it could count needs no transform at all.
  if (side && std::find(side_counts.begin(), side_counts.end(), true) != side_counts.end()) {
    std::size_t next = 0;
    auto side_ok = detail::walk_harmonic_spectra(
        *plan, *side, framing,
        [&](const detail::WalkFrame& walked, detail::HarmonicOnDemand& harmonic) {
          if (next >= frames.size() || frame_index[next] != walked.index) return;
          // next moves on even when the side is not used; otherwise it would stay on this frame
          // and no later index would match.
          const std::size_t k = next++;
          if (!side_counts[k]) return;
          const PeakEvidence evidence =
              peak_evidence(harmonic.get(), walked.raw, rate, tuning_cents, framing.frame_size);
          blend_side(frames[k], evidence, side_rms[k]);
        });
    if (!side_ok) return std::unexpected(side_ok.error());
  }

  // Comes last so that smoothing sees the blended chroma, not mono values about to change.
  smooth_evidence(frames, config.smoothing_s);
  return frames;
}

}  // namespace mln::tonality
