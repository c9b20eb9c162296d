/*
 * Reads a signal as overlapping frames and passes each frame's magnitudes on together with a
 * lazily computed harmonic spectrum. The harmonic spectrum needs neighbours on both sides, so
 * spectra go into a ring and a frame is handed over once its later neighbours have arrived; the
 * last frames follow after the walk with shorter windows. Signals holding non-finite samples take
 * a separate path that cleans a copy of each frame before the transform.
 */
#include "core/tonality/detail/spectrum_walk.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/saturating_sub.hpp"

namespace mln::tonality::detail {

namespace {

constexpr std::size_t kRing = 2 * kHarmonicTimeReach + 1;

using SpectrumVisit =
    std::function<void(std::uint64_t index, std::uint64_t start, float time_s,
                       std::span<const float> magnitudes)>;

// The frame at `start`, non-finite samples as 0, zero-extended.
void sanitised_frame(std::span<const float> samples, std::uint64_t start, std::span<float> frame) {
  // start must not exceed the signal's length, or the unsigned subtraction wraps. With 1000
  // samples, start 800 and a frame of 512, 200 samples are copied and 312 zeros follow; the zeros
  // also overwrite what an earlier frame left in the reused buffer.
  const std::uint64_t take = std::min<std::uint64_t>(frame.size(), samples.size() - start);
  for (std::uint64_t i = 0; i < take; ++i) frame[i] = finite_or_zero(samples[start + i]);
  std::fill(frame.begin() + static_cast<std::ptrdiff_t>(take), frame.end(), 0.0f);
}

// A clean signal goes through the library's walk untouched; one with
// non-finite samples is read frame by frame through a cleaned copy of the
// frame, which gives the bits a clean signal with zeros there would give.
Result<void, fft::StftError> for_each_spectrum(const fft::StftPlan& plan,
                                               std::span<const float> samples,
                                               const fft::FrameConfig& config,
                                               const SpectrumVisit& visit) {
  if (all_finite(samples)) {
    return fft::for_each_stft_frame(plan, samples, config, [&](const fft::StftFrame& frame) {
      visit(frame.index, frame.start_sample, frame.time_s, frame.magnitudes);
    });
  }
  if (config.frame_size > plan.frame_size) {
    return std::unexpected(
        fft::StftError::input_limit_exceeds_plan(config.frame_size, plan.frame_size));
  }
  std::vector<float> frame(config.frame_size, 0.0f);
  std::uint64_t index = 0;
  for (std::uint64_t start = 0; start < samples.size();
       start = fft::next_frame_start(start, config.hop)) {
    sanitised_frame(samples, start, frame);
    auto magnitudes = fft::frame_magnitudes(plan, frame, config.frame_size);
    // An error stops the walk here, but the frames visited before it have already been delivered.
    if (!magnitudes) return std::unexpected(magnitudes.error());
    visit(index++, start, fft::frame_time_s(start, config.sample_rate), *magnitudes);
  }
  return {};
}

}  // namespace

bool all_finite(std::span<const float> samples) noexcept {
  return std::all_of(samples.begin(), samples.end(), [](float x) { return std::isfinite(x); });
}

Result<std::vector<float>, fft::StftError> frame_spectrum(const fft::StftPlan& plan,
                                                          std::span<const float> samples,
                                                          std::uint64_t start_sample,
                                                          bool samples_finite) {
  // The caller passes in whether the signal is finite, which saves scanning all of it for each
  // frame. start_sample must lie within the signal on both paths.
  if (samples_finite) {
    return fft::frame_magnitudes(plan, samples.subspan(start_sample), plan.frame_size);
  }
  std::vector<float> frame(plan.frame_size, 0.0f);
  sanitised_frame(samples, start_sample, frame);
  return fft::frame_magnitudes(plan, frame, plan.frame_size);
}

Result<void, fft::StftError> walk_harmonic_spectra(
    const fft::StftPlan& plan, std::span<const float> samples, const fft::FrameConfig& config,
    const std::function<void(const WalkFrame&, HarmonicOnDemand&)>& visit) {
  const std::size_t bins = plan.fft.bin_count();
  const HarmonicBand band = harmonic_band(config.sample_rate, config.frame_size, bins);

  // Slot s % 7 holds spectrum s and its place in time.
  std::array<std::vector<float>, kRing> ring;
  std::array<WalkFrame, kRing> meta;
  std::vector<float> harmonic(bins, 0.0f);
  std::uint64_t seen = 0;

  auto emit = [&](std::uint64_t i) {
    // The window is clipped at both ends of the signal, so the centre is i - lo and not a fixed 3.
    // Frame 0 sees spectra 0 to 3 with centre 0; frame 7 sees 4 to 10 with centre 3.
    const std::uint64_t lo = saturating_sub(i, kHarmonicTimeReach);
    const std::uint64_t hi = std::min<std::uint64_t>(i + kHarmonicTimeReach + 1, seen);
    std::array<std::span<const float>, kRing> window;
    for (std::uint64_t s = lo; s < hi; ++s) window[s - lo] = ring[s % kRing];
    // The scratch buffer is shared by all frames, so a harmonic spectrum is overwritten once a
    // later frame asks for its own.
    HarmonicOnDemand on_demand(std::span(window.data(), hi - lo), i - lo, band, harmonic);
    visit(meta[i % kRing], on_demand);
  };

  auto ok = for_each_spectrum(
      plan, samples, config,
      [&](std::uint64_t index, std::uint64_t start, float time_s, std::span<const float> magnitudes) {
        std::vector<float>& slot = ring[index % kRing];
        // The magnitudes are copied because the source may be a temporary of the walk. The raw
        // span is taken after the assignment, which can move the slot's storage.
        slot.assign(magnitudes.begin(), magnitudes.end());
        meta[index % kRing] =
            WalkFrame{.index = index, .start_sample = start, .time_s = time_s, .raw = slot};
        // seen must advance before emit, which uses it as the window's upper limit; otherwise the
        // newest spectrum would be left out.
        seen = index + 1;
        if (index >= kHarmonicTimeReach) emit(index - kHarmonicTimeReach);
      });
  if (!ok) return ok;
  // The walk emitted each frame that had three successors. With 5 spectra, 0 and 1 are done and 2,
  // 3 and 4 remain; with 2 spectra, both remain.
  const std::uint64_t tail = saturating_sub(seen, kHarmonicTimeReach);
  for (std::uint64_t i = tail; i < seen; ++i) emit(i);
  return {};
}

}  // namespace mln::tonality::detail
