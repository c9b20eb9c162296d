/*
 * Folds magnitude spectra into vectors of twelve pitch classes and post-processes such vectors.
 * One path adds up all bins of a band, another picks spectral peaks and spreads them over their
 * harmonics, and a third goes through a semitone spectrogram that is folded afterwards. The
 * variants working on whole recordings share one loop that pairs each chroma vector with the
 * energy of its frame, while the beat-synchronous one averages frames between beats. Chroma built
 * from spectra is scaled to unit length unless it is practically zero. The functions share no
 * state, but the first semitone of a spectrogram must be passed on when it is folded.
 */
#include "core/tempo/chroma.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/tempo/detail/spectral_math.hpp"
#include "core/tempo/float_order.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/magnitude_frames.hpp"
#include "core/cancel/thread_cancel.hpp"

namespace mln::tempo {

namespace {

using Chroma12 = std::vector<float>;

// max(x, 0) with NaN as 0.
float non_negative(float x) noexcept { return x > 0.0f ? x : 0.0f; }


// A negative remainder is lifted by 12, so -1 gives class 11. The integer modulo at the end
// handles a tiny negative value whose sum rounds to 12.0.
std::size_t pitch_class_of(double semitone) {
  if (!std::isfinite(semitone)) return 12;  // no class; callers skip it
  const double m = std::fmod(semitone, 12.0);
  return static_cast<std::size_t>(m < 0.0 ? m + 12.0 : m) % 12;
}

// A vector with practically no length is left unscaled, so a silent frame stays at zeros instead
// of turning into NaN.
void l2_normalise(std::vector<float>& v) {
  double sum = 0.0;
  for (const float x : v) sum += static_cast<double>(x) * x;
  const double norm = std::sqrt(sum);
  if (norm > 1e-10) {
    for (float& x : v) x = static_cast<float>(x / norm);
  }
}

float frame_energy_of(std::span<const float> frame) {
  float sum = 0.0f;
  for (const float x : frame) sum += x * x;
  return sum;
}

// Adds a at the semitone position (tuning already taken off) to its nearest
// pitch class and the two neighbours, by a Gaussian of the circular distance.
void add_soft(Chroma12& chroma, double position, float a, float sigma) {
  // A tuning that is not a number puts nothing anywhere (and must not reach
  // the integer conversions below).
  if (!std::isfinite(position)) return;
  double q = std::fmod(position, 12.0);
  if (q < 0.0) q += 12.0;
  // Adding 12 to a tiny negative remainder can round to exactly 12, which has to wrap to 0.
  if (q >= 12.0) q = 0.0;
  const int c = static_cast<int>(std::round(q)) % 12;
  // The lower limit keeps a sigma of zero from dividing by zero below; the weight then falls
  // almost wholly on an exact hit.
  const double s = std::max(static_cast<double>(sigma), 1e-6);
  for (int offset = -1; offset <= 1; ++offset) {
    const int cls = (c + offset + 12) % 12;
    const double diff = std::abs(q - cls);
    // Takes the shorter way round the circle. For q = 11.9 the nearest class is 0, and classes 11,
    // 0 and 1 lie at distances 0.9, 0.1 and 1.1.
    const double d = std::min(diff, 12.0 - diff);
    chroma[static_cast<std::size_t>(cls)] += static_cast<float>(a * std::exp(-d * d / (2.0 * s * s)));
  }
}

double bin_frequency(std::size_t k, std::uint32_t sample_rate, std::size_t fft_size) {
  return static_cast<double>(k) * sample_rate / static_cast<double>(fft_size);
}

// Gives one chroma vector and one energy per frame, under the same index. No frames is a success
// with an empty result; the bin check comes before any frame is processed.
template <class PerFrame>
Result<Chromagram, DspError> per_frame(std::span<const std::vector<float>> frames, PerFrame chroma_of) {
  Chromagram out;
  if (frames.empty()) return out;
  if (auto bins = check_spectrogram_bins(frames); !bins) return std::unexpected(bins.error());
  out.chroma.reserve(frames.size());
  out.energies.reserve(frames.size());
  for (const std::vector<float>& frame : frames) {
    out.energies.push_back(frame_energy_of(frame));
    out.chroma.push_back(chroma_of(frame));
  }
  return out;
}


std::int32_t saturate_i32(double v) {
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  if (std::isnan(v)) return 0;
  // The clamp must come before the cast, because converting an out-of-range double to an integer
  // is undefined.
  return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

}  // namespace

// Sums compressed magnitudes from 100 Hz up to 5000 Hz, or to below the Nyquist frequency if that
// is lower. `tuning` is in semitones and is subtracted from each bin's position.
ChromaVector frame_chroma(std::span<const float> magnitudes, std::uint32_t sample_rate,
                          std::size_t fft_size, bool soft, float sigma, float tuning) {
  Chroma12 chroma(12, 0.0f);
  // Without a rate or size there are no bin frequencies to map.
  if (sample_rate == 0 || fft_size == 0) return chroma;
  const double nyquist = 0.5 * sample_rate;
  const double top = std::min(nyquist, 5000.0);
  for (std::size_t k = 0; k < magnitudes.size(); ++k) {
    const double f = bin_frequency(k, sample_rate, fft_size);
    if (f < 100.0) continue;
    // Bin frequencies grow with k, so no later bin can qualify.
    if (f > top || f >= nyquist) break;
    // The exponent reduces the dominance of loud bins: a magnitude of 100 counts about 16 times as
    // much as 1, not 100 times.
    const float a = std::pow(non_negative(magnitudes[k]), 0.6f);
    const double position = detail::semitone_position(f) - tuning;
    if (soft) {
      add_soft(chroma, position, a, sigma);
    } else {
      // Rounding before folding sends a position of 11.6 to 12 and so to class 0, not to class 11.
      const std::size_t cls = pitch_class_of(std::round(position));
      if (cls < 12) chroma[cls] += a;
    }
  }
  l2_normalise(chroma);
  return chroma;
}

// Picks the strongest local peaks between the two limits and lets each one add to the pitch
// classes of its harmonics. Unusable parameters or an empty band give an all-zero vector, not an
// error.
ChromaVector harmonic_peak_chroma(std::span<const float> magnitudes, const PeakChromaParams& params,
                                  float fmin, float fmax) {
  cancel::interruption_point();  // once a frame
  Chroma12 chroma(12, 0.0f);
  const std::size_t bins = magnitudes.size();
  // `std::fmax` and `std::fmin` return the other operand for a NaN, so a NaN limit falls back to
  // 20 Hz or the Nyquist frequency.
  const double lower = std::fmax(fmin, 20.0f);
  const double upper = std::fmin(static_cast<double>(fmax), 0.5 * params.sample_rate);
  if (params.sample_rate == 0 || bins == 0 || params.fft_size == 0 || !(lower < upper)) return chroma;
  // A local peak needs a neighbour on either side.
  if (bins < 3) return chroma;

  std::vector<float> values(bins);
  for (std::size_t j = 0; j < bins; ++j) values[j] = non_negative(magnitudes[j]);
  if (params.whitening && params.whitening_window > 2) {
    const std::size_t h = params.whitening_window / 2;
    // With prefix sums each window mean costs one subtraction, whatever the window size.
    std::vector<double> prefix(bins + 1, 0.0);
    for (std::size_t j = 0; j < bins; ++j) prefix[j + 1] = prefix[j] + values[j];
    std::vector<float> white(bins);
    for (std::size_t j = 0; j < bins; ++j) {
      const std::size_t a = saturating_sub(j, h);
      const std::size_t b = std::min(bins - 1, j + h);
      // Windows shrink at the edges and are divided by their real size: with h = 3, bin 1 averages
      // bins 0 to 4, which are five values.
      const double mean = (prefix[b + 1] - prefix[a]) / static_cast<double>(b - a + 1);
      // The small constant avoids dividing by zero in silent regions, and the cap at 20 limits how
      // far an isolated bin can stand out.
      white[j] = static_cast<float>(std::min(values[j] / (mean + 1e-12), 20.0));
    }
    values = std::move(white);
  }

  struct Peak {
    std::size_t bin;
    float value;
  };
  std::vector<Peak> peaks;
  for (std::size_t t = 1; t + 1 < bins; ++t) {
    const double f = bin_frequency(t, params.sample_rate, params.fft_size);
    if (f < lower) continue;
    if (f > upper) break;
    // Strict on the left only, so a flat top such as 1, 3, 3, 1 gives one peak, at its first bin.
    if (values[t] > values[t - 1] && values[t] >= values[t + 1]) peaks.push_back({t, values[t]});
  }
  // At least one peak is kept even if `max_peaks` is 0, but never more than were found, which
  // `std::partial_sort` requires.
  const std::size_t keep = std::min(std::max<std::size_t>(params.max_peaks, 1), peaks.size());
  std::partial_sort(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(keep), peaks.end(),
                    [](const Peak& a, const Peak& b) { return greater_nan_last(a.value, b.value); });

  const float p = std::clamp(params.power, 0.05f, 1.0f);
  const float decay = std::clamp(params.harmonic_decay, 0.0f, 1.0f);
  const std::size_t harmonics = std::max<std::size_t>(params.harmonics, 1);
  for (std::size_t i = 0; i < keep; ++i) {
    const double f = bin_frequency(peaks[i].bin, params.sample_rate, params.fft_size);
    if (f <= 0.0) continue;
    // The weight comes from the original magnitude; whitening only influences which peaks are
    // chosen.
    const float a = std::pow(non_negative(magnitudes[peaks[i].bin]), p);
    if (!(a > 0.0f)) continue;
    for (std::size_t h = 1; h <= harmonics && static_cast<double>(h) * f <= upper; ++h) {
      const double hf = static_cast<double>(h) * f;
      if (hf < lower) continue;
      // Higher harmonics lose weight twice, by the decay and by 1/h: with a decay of 0.5 the third
      // counts 0.25 / 3, about 0.083 of `a`. A decay of 0 leaves only the fundamental, since
      // pow(0, 0) is 1.
      const float weight =
          std::pow(decay, static_cast<float>(h - 1)) / static_cast<float>(h) * a;
      add_soft(chroma, detail::semitone_position(hf) - params.tuning, weight, params.sigma);
    }
  }
  l2_normalise(chroma);
  return chroma;
}

Result<Chromagram, DspError> chromagram(std::span<const std::vector<float>> frames,
                                        std::uint32_t sample_rate, std::size_t fft_size, bool soft,
                                        float sigma, float tuning) {
  return per_frame(frames, [&](std::span<const float> frame) {
    return frame_chroma(frame, sample_rate, fft_size, soft, sigma, tuning);
  });
}

Result<Chromagram, DspError> peak_chromagram(std::span<const std::vector<float>> frames,
                                             const PeakChromaParams& params) {
  return per_frame(frames, [&](std::span<const float> frame) {
    return harmonic_peak_chroma(frame, params, 100.0f, 5000.0f);
  });
}

Result<Chromagram, DspError> blended_peak_chromagram(std::span<const std::vector<float>> frames,
                                                     const PeakChromaParams& params, float blend,
                                                     float bass_fmin, float bass_fmax) {
  PeakChromaParams bass_params = params;
  // The bass pass uses between 1 and 12 peaks: a setting of 30 becomes 12, and 0 becomes 1.
  bass_params.max_peaks = std::min<std::size_t>(std::max<std::size_t>(params.max_peaks, 1), 12);
  const float t = std::clamp(blend, 0.0f, 1.0f);
  return per_frame(frames, [&](std::span<const float> frame) {
    const Chroma12 broad = harmonic_peak_chroma(frame, params, 100.0f, 5000.0f);
    const Chroma12 bass = harmonic_peak_chroma(frame, bass_params, bass_fmin, bass_fmax);
    Chroma12 mixed(12);
    // Both parts are unit length or all zero before mixing, so `t` weighs their shape and not
    // their loudness. If the bass part is zero and t is below 1, the normalisation below brings
    // back the broad vector.
    for (std::size_t i = 0; i < 12; ++i) mixed[i] = t * bass[i] + (1.0f - t) * broad[i];
    l2_normalise(mixed);
    return mixed;
  });
}

// Yields one vector per pair of successive beats, so n beats give n - 1 entries and a single beat
// gives an empty result. Frames before the first or from the last beat on are not used. Beat times
// should ascend; a pair that does not covers no frames.
Result<Chromagram, DspError> beat_synchronous_chroma(std::span<const std::vector<float>> frames,
                                                     std::uint32_t sample_rate,
                                                     std::size_t fft_size, std::size_t hop,
                                                     float sigma, float tuning,
                                                     std::span<const float> beat_times, bool soft) {
  Chromagram out;
  if (frames.empty()) return out;
  if (beat_times.empty()) {
    return invalid_input("Beat-synchronous chroma requires at least one beat time");
  }
  if (auto bins = check_spectrogram_bins(frames); !bins) return std::unexpected(bins.error());
  const auto frame_time = [&](std::size_t i) {
    return static_cast<double>(i) * static_cast<double>(hop) / static_cast<double>(sample_rate);
  };
  for (std::size_t b = 0; b + 1 < beat_times.size(); ++b) {
    const double from = beat_times[b];
    const double to = beat_times[b + 1];
    Chroma12 sum(12, 0.0f);
    float energy = 0.0f;
    std::size_t count = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const double t = frame_time(i);
      // Intervals are half open, so a frame on a beat belongs to the interval it starts. With a
      // hop of 441 at 44100 Hz, beats at 0.5 and 1.0 s take frames 50 to 99.
      if (t >= to) break;  // frame times only grow
      if (!(t >= from)) continue;
      const Chroma12 c = frame_chroma(frames[i], sample_rate, fft_size, soft, sigma, tuning);
      for (std::size_t k = 0; k < 12; ++k) sum[k] += c[k];
      energy += frame_energy_of(frames[i]);
      ++count;
    }
    // An interval without frames still gets a zero vector and zero energy, which keeps the indices
    // in step with the beats. The chroma is averaged, while the energy stays a sum.
    if (count > 0) {
      for (float& v : sum) v /= static_cast<float>(count);
      l2_normalise(sum);
    }
    out.chroma.push_back(std::move(sum));
    out.energies.push_back(energy);
  }
  return out;
}

Result<SemitoneSpectrogram, DspError> semitone_spectrogram(std::span<const std::vector<float>> frames,
                                                           std::uint32_t sample_rate,
                                                           std::size_t fft_size, float fmin,
                                                           float fmax) {
  SemitoneSpectrogram out;
  if (frames.empty()) return out;
  if (auto bins = check_spectrogram_bins(frames); !bins) return std::unexpected(bins.error());
  if (sample_rate == 0 || fft_size == 0) return invalid_input("Sample rate and FFT size must be > 0");
  const double nyquist = 0.5 * sample_rate;
  const double lower = std::fmax(fmin, 20.0f);
  const double upper = std::fmin(static_cast<double>(fmax), nyquist - 1.0);
  // The rows run from the floor of the lower to the ceiling of the upper position: 40.3 to 45.6
  // gives semitones 40 to 46, seven rows.
  const std::int32_t first = saturate_i32(std::floor(detail::semitone_position(lower)));
  const std::int32_t last = saturate_i32(std::ceil(detail::semitone_position(upper)));
  // Computed in 64 bits, because the difference of two saturated 32-bit limits could overflow.
  const std::int64_t count64 = std::int64_t{last} - first + 1;
  if (count64 <= 0) return invalid_input("Invalid semitone range: fmin >= fmax");
  const auto count = static_cast<std::size_t>(count64);
  out.first_semitone = first;
  out.frames.reserve(frames.size());
  for (const std::vector<float>& frame : frames) {
    std::vector<float> row(count, 0.0f);
    for (std::size_t k = 0; k < frame.size(); ++k) {
      const float a = frame[k];
      const double f = bin_frequency(k, sample_rate, fft_size);
      // The negated tests also skip NaN magnitudes.
      if (!(a > 0.0f) || !(f >= lower && f < upper && f < nyquist)) continue;
      const double b = std::max(detail::semitone_position(f) - first, 0.0);
      const auto lo = static_cast<std::size_t>(std::floor(b));
      const std::size_t hi = std::min(static_cast<std::size_t>(std::ceil(b)), count - 1);
      // Splits a magnitude linearly between two rows: a position 3.25 above the first semitone
      // puts 0.75 of it in row 3 and 0.25 in row 4. On a whole position `lo` equals `hi` and that
      // row gets everything.
      const double frac = b - static_cast<double>(lo);
      if (lo < count) row[lo] += static_cast<float>((1.0 - frac) * a);
      if (hi != lo) row[hi] += static_cast<float>(frac * a);
    }
    out.frames.push_back(std::move(row));
  }
  return out;
}

std::vector<ChromaVector> chroma_from_semitones(std::span<const std::vector<float>> semitones,
                                                std::int32_t first_semitone) {
  std::vector<ChromaVector> out;
  out.reserve(semitones.size());
  for (const std::vector<float>& row : semitones) {
    Chroma12 chroma(12, 0.0f);
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (row[j] > 0.0f) {
        const std::int64_t m = std::int64_t{first_semitone} + static_cast<std::int64_t>(j);
        // The remainder of a negative semitone is negative in C++, hence the second modulo: -3
        // gives -3, then 9.
        chroma[static_cast<std::size_t>(((m % 12) + 12) % 12)] += row[j];
      }
    }
    l2_normalise(chroma);
    out.push_back(std::move(chroma));
  }
  return out;
}

// Raises each entry to `power` and scales the result to unit length. A power above 1 widens the
// contrast: 0.8 and 0.6 with power 2 become 0.64 and 0.36, then about 0.87 and 0.49.
std::vector<float> sharpen_chroma(std::span<const float> chroma, float power) {
  log_debug(log_target::kChromaNormalization,
            [&] { return fmt::format("Sharpening chroma with power {}", plain_text(power)); });
  std::vector<float> out;
  if (chroma.empty()) return out;
  out.reserve(chroma.size());
  double sum = 0.0;
  for (const float v : chroma) {
    out.push_back(std::pow(v, power));
    sum += static_cast<double>(out.back()) * out.back();
  }
  const double norm = std::sqrt(sum);
  if (norm > 1e-10) {
    for (float& v : out) v = static_cast<float>(v / norm);
  } else {
    // With practically nothing left, all entries become equal at unit length, about 0.289 each for
    // twelve classes.
    const float flat = static_cast<float>(1.0 / std::sqrt(static_cast<double>(out.size())));
    std::fill(out.begin(), out.end(), flat);
  }
  return out;
}

// Replaces each pitch class by its median over neighbouring vectors, which removes short outliers
// in time. The results are not scaled to unit length again.
std::vector<ChromaVector> median_smooth_chroma(std::span<const ChromaVector> vectors,
                                               std::size_t window) {
  log_debug(log_target::kChromaSmoothing, [&] {
    return fmt::format("Smoothing {} chroma vectors with window size {}", vectors.size(), window);
  });
  if (vectors.empty()) return {};
  if (window <= 1) return {vectors.begin(), vectors.end()};
  // window | 1 vectors: half either side.
  const std::size_t half = window / 2;
  // The first vector sets the width of the output. Shorter vectors are left out of the medians for
  // the classes they lack, and extra entries of longer ones are ignored.
  const std::size_t bins = vectors[0].size();
  std::vector<ChromaVector> out(vectors.size(), ChromaVector(bins, 0.0f));
  std::vector<float> values;
  for (std::size_t c = 0; c < vectors.size(); ++c) {
    // The window is cut at both ends of the sequence: with half = 2, the first vector uses vectors
    // 0 to 2 only.
    const std::size_t from = saturating_sub(c, half);
    const std::size_t to = std::min(vectors.size(), c + half + 1);
    for (std::size_t d = 0; d < bins; ++d) {
      values.clear();
      for (std::size_t j = from; j < to; ++j) {
        if (d < vectors[j].size()) values.push_back(vectors[j][d]);
      }
      if (!values.empty()) out[c][d] = detail::upper_median(values);
    }
  }
  return out;
}

}  // namespace mln::tempo
