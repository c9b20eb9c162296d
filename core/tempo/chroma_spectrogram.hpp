#pragma once
// The spectrograms the chroma stages start from, and what they do to them
// first.
//
//   magnitude_spectrogram    Hann-windowed FFT magnitudes of whole frames
//   smooth_spectrogram_time  per-bin moving average along time
//   enhance_harmonics        keeps energy near its local average, damps rises
//   harmonic_band_mask       median-filter mask of the steady part of a band
//   estimate_tuning          the recording's offset from A440, in semitones
//
// A spectrogram is a list of frames in time order, each the magnitudes of
// bins 0..N/2 of an N-point FFT, every frame with the first one's bin count.
// The functions that take one return success with an empty result for no
// frames and fail with "Empty spectrogram frames" or "Inconsistent
// spectrogram frame lengths: ..." (see check_spectrogram_bins).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {

using Spectrogram = std::vector<std::vector<float>>;

// Frames start at 0, hop, 2 hop, ... and are kept only when they lie wholly
// inside the samples: (len - N) / hop + 1 frames of N / 2 + 1 magnitudes,
// none when len < N. Hop 0 fails with "Hop size must be > 0", N 0 with
// "Frame size must be > 0".
Result<Spectrogram, DspError> magnitude_spectrogram(std::span<const float> samples,
                                                    std::size_t frame_size, std::size_t hop);

// out[t] = mean of frames max(0, t - h) ..= min(T - 1, t + h), per bin. The
// sums run in double precision so a quiet passage after a loud one keeps
// its values. No frames or h 0 give a copy.
Result<Spectrogram, DspError> smooth_spectrogram_time(std::span<const std::vector<float>> frames,
                                                      std::size_t half_width);

// x = max(value, 0), base = max(moving average, 0), r = max(x - base, 0),
// p = max(power, 1): out = x base^p / (r^p + base^p + 1e-12). Runs frame by
// frame over a running average, holding only the output and one window sum.
Result<Spectrogram, DspError> enhance_harmonics(std::span<const std::vector<float>> frames,
                                                std::size_t half_width, float power);

// Keeps the band [max(fmin, 20), min(max(fmax, fmin' + 1), rate / 2)] of
// every frame, weighted by the mask H^p / (P^p + H^p + 1e-12) of a median
// along time (H) against a median along frequency (P), worked out on every
// frame_step-th frame; bins outside the band are 0. A zero rate or FFT size,
// or an empty band, give a copy.
Result<Spectrogram, DspError> harmonic_band_mask(std::span<const std::vector<float>> frames,
                                                 std::uint32_t sample_rate, std::size_t fft_size,
                                                 std::size_t frame_step, float fmin, float fmax,
                                                 float power, std::size_t time_half_width,
                                                 std::size_t freq_half_width);

// The circular mean of the in-band peaks' distances from the nearest
// semitone (peaks at least peak_ratio of their frame's largest value,
// weighted by sqrt of the magnitude), in (-0.5, 0.5] semitones; 0 when the
// peaks are too few or too scattered (mean resultant length below 0.05).
Result<float, DspError> estimate_tuning(std::span<const std::vector<float>> frames,
                                        std::uint32_t sample_rate, std::size_t fft_size,
                                        std::size_t frame_step, float fmin, float fmax,
                                        float peak_ratio);

}  // namespace mln::tempo
