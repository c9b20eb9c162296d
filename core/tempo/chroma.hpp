#pragma once
// Chroma vectors (12 values, pitch class 0 = C .. 11 = B) from magnitude
// spectrograms, and the steps that post-process them.
//
//   frame_chroma              one frame mapped on semitones, hard or soft
//   harmonic_peak_chroma      the strongest peaks of a frame and their harmonics
//   chromagram, peak_chromagram, blended_peak_chromagram   per frame
//   beat_synchronous_chroma   one entry per interval between beats
//   semitone_spectrogram, chroma_from_semitones   through a semitone axis
//   sharpen_chroma, median_smooth_chroma          post-processing
//
// A frequency f sits at semitone p(f) = 12 log2(f / 440) + 57 (57 = A4), and
// every position is taken as p(f) - tuning. Result vectors are L2-normalised
// when their norm exceeds 1e-10 (so silence stays all zeros). Functions that
// take a spectrogram check it as check_spectrogram_bins does; no frames give
// an empty result.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/chroma_spectrogram.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {

using ChromaVector = std::vector<float>;

// One entry per spectrogram frame (or beat interval); a frame's energy is the
// sum of its squared magnitudes.
struct Chromagram {
  std::vector<ChromaVector> chroma;
  std::vector<float> energies;
  friend bool operator==(const Chromagram&, const Chromagram&) = default;
};

// Bins from 100 Hz up to min(rate / 2, 5000 Hz) (stopping at the first above
// 5000 or at Nyquist), each magnitude compressed by ^0.6. Hard: onto the
// nearest semitone's class; soft: onto the nearest class and its two
// neighbours with a Gaussian of the circular distance, width max(sigma,
// 1e-6) semitones. A zero rate or FFT size give all zeros.
ChromaVector frame_chroma(std::span<const float> magnitudes, std::uint32_t sample_rate,
                          std::size_t fft_size, bool soft, float sigma, float tuning);

// The settings of the harmonic peak chroma, but its band.
struct PeakChromaParams {
  std::uint32_t sample_rate = 0;
  std::size_t fft_size = 0;
  std::size_t max_peaks = 24;
  float sigma = 0.5f;
  float tuning = 0.0f;
  float harmonic_decay = 0.5f;  // clamped to 0..1
  float power = 1.0f;           // clamped to 0.05..1
  std::size_t harmonics = 4;    // at least 1
  bool whitening = false;
  std::size_t whitening_window = 0;  // bins; used when above 2
};

// The max_peaks strongest local maxima in [max(fmin, 20), min(fmax, rate /
// 2)] (of the whitened spectrum when whitening is on), each spread softly
// over its harmonics h = 1, 2, ... with weight decay^(h - 1) / h times its
// magnitude^power.
ChromaVector harmonic_peak_chroma(std::span<const float> magnitudes, const PeakChromaParams& params,
                                  float fmin, float fmax);

Result<Chromagram, DspError> chromagram(std::span<const std::vector<float>> frames,
                                        std::uint32_t sample_rate, std::size_t fft_size, bool soft,
                                        float sigma, float tuning);

// harmonic_peak_chroma per frame over 100..5000 Hz.
Result<Chromagram, DspError> peak_chromagram(std::span<const std::vector<float>> frames,
                                             const PeakChromaParams& params);

// Per frame t bass + (1 - t) broad, renormalised, with t = clamp(blend, 0,
// 1): broad over 100..5000 Hz, bass over bass_fmin..bass_fmax with at most
// 12 peaks.
Result<Chromagram, DspError> blended_peak_chromagram(std::span<const std::vector<float>> frames,
                                                     const PeakChromaParams& params, float blend,
                                                     float bass_fmin, float bass_fmax);

// Frame i lies at i hop / rate seconds. Per pair of consecutive beats: the
// mean chroma of the frames in [b_k, b_k+1), renormalised, and their summed
// energy (zeros for an interval without frames). No beats fail with
// "Beat-synchronous chroma requires at least one beat time".
Result<Chromagram, DspError> beat_synchronous_chroma(std::span<const std::vector<float>> frames,
                                                     std::uint32_t sample_rate,
                                                     std::size_t fft_size, std::size_t hop,
                                                     float sigma, float tuning,
                                                     std::span<const float> beat_times, bool soft);

struct SemitoneSpectrogram {
  std::vector<std::vector<float>> frames;  // energies over consecutive semitones
  std::int32_t first_semitone = 0;         // the semitone of each frame's entry 0
  friend bool operator==(const SemitoneSpectrogram&, const SemitoneSpectrogram&) = default;
};

// Each bin in [max(fmin, 20), min(fmax, rate / 2 - 1)) shared between its
// two neighbouring semitones by linear interpolation. Fails with "Sample
// rate and FFT size must be > 0" or "Invalid semitone range: fmin >= fmax".
Result<SemitoneSpectrogram, DspError> semitone_spectrogram(std::span<const std::vector<float>> frames,
                                                           std::uint32_t sample_rate,
                                                           std::size_t fft_size, float fmin,
                                                           float fmax);

// The positive entries summed per pitch class, per frame.
std::vector<ChromaVector> chroma_from_semitones(std::span<const std::vector<float>> semitones,
                                                std::int32_t first_semitone);

// v^power, normalised; all 1 / sqrt(n) when the norm is at most 1e-10.
std::vector<float> sharpen_chroma(std::span<const float> chroma, float power);

// The per-bin median over window | 1 vectors centred on each (cut at the
// ends, the upper middle value for an even count); a window of at most 1
// gives a copy. Every output has the first vector's bin count; a shorter
// vector's missing bins are left out of the windows.
std::vector<ChromaVector> median_smooth_chroma(std::span<const ChromaVector> vectors,
                                               std::size_t window);

}  // namespace mln::tempo
