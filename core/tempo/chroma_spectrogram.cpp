/*
 * Turns samples into magnitude frames and lets later stages smooth, reweight and measure them;
 * each call returns a new result and keeps no state for the next. The two functions built on a
 * time average share one sliding window, which has to be read frame by frame from the start. The
 * mask and the tuning estimate look only at every frame_step-th frame, which cuts their work.
 * Frame lengths are checked before bins are indexed, since the loops rely on the first frame's bin
 * count.
 */
#include "core/tempo/chroma_spectrogram.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "core/base/saturating_sub.hpp"
#include "core/fft/fft.hpp"
#include "core/fft/stft_spectrum.hpp"
#include "core/tempo/detail/spectral_math.hpp"
#include "core/tempo/float_order.hpp"
#include "core/tempo/magnitude_frames.hpp"

namespace mln::tempo {

namespace {

float positive_part(float x) noexcept { return std::isfinite(x) && x > 0.0f ? x : 0.0f; }

// The moving average of frames [t - h, t + h] (cut to the frames), one frame
// at a time in order. The window sum per bin is kept in double precision: in
// single precision a window of quiet frames after 1e5 worth of loud ones
// would keep only a couple of significant bits.
class RunningTimeMean {
 public:
  // Needs at least one frame, as frames[0] sets the bin count; the callers return early on an
  // empty list. Capping h_ at the frame count changes no window but keeps t + h_ + 1 from
  // overflowing for a huge half width.
  RunningTimeMean(std::span<const std::vector<float>> frames, std::size_t half_width)
      : frames_(frames), h_(std::min(half_width, frames.size())), sums_(frames[0].size(), 0.0) {
    for (std::size_t j = 0; j < std::min(frames_.size(), h_ + 1); ++j) add(j, 1.0);
    hi_ = std::min(frames_.size(), h_ + 1);
  }

  // The mean at frame t; t must run 0, 1, 2, ... in order.
  void mean_at(std::size_t t, std::vector<float>& out) {
    // Adds the incoming frame until the list ends and subtracts the outgoing one once the window
    // has left the start. With h_ = 1 and 4 frames the windows are [0, 2), [0, 3), [1, 4), [2, 4),
    // so the divisor is smaller at both ends. Skipping or repeating a t would leave sums_ out of
    // step with lo_ and hi_.
    if (t > 0) {
      if (t + h_ < frames_.size()) {
        add(t + h_, 1.0);
        hi_ = t + h_ + 1;
      }
      if (t >= h_ + 1) {
        add(t - h_ - 1, -1.0);
        lo_ = t - h_;
      }
    }
    const double count = static_cast<double>(hi_ - lo_);
    out.resize(sums_.size());
    for (std::size_t k = 0; k < sums_.size(); ++k) out[k] = static_cast<float>(sums_[k] / count);
  }

 private:
  void add(std::size_t frame, double sign) {
    const std::vector<float>& f = frames_[frame];
    for (std::size_t k = 0; k < sums_.size(); ++k) sums_[k] += sign * static_cast<double>(f[k]);
  }

  std::span<const std::vector<float>> frames_;
  std::size_t h_;
  std::vector<double> sums_;
  std::size_t lo_ = 0;  // the window is frames [lo_, hi_)
  std::size_t hi_ = 0;
};


// x^p; the squares the callers mostly ask for skip std::pow, which costs
// the most of a whole spectrogram's enhancement.
float raise(float x, float p) noexcept {
  if (p == 2.0f) return x * x;
  if (p == 1.0f) return x;
  return std::pow(x, p);
}


}  // namespace

Result<Spectrogram, DspError> magnitude_spectrogram(std::span<const float> samples,
                                                    std::size_t frame_size, std::size_t hop) {
  if (hop == 0) return invalid_input("Hop size must be > 0");
  if (frame_size == 0) return invalid_input("Frame size must be > 0");
  Spectrogram out;
  // Tested before the unsigned subtraction below, which would otherwise wrap round. For 10
  // samples, a frame of 4 and a hop of 3 the count is 6 / 3 + 1 = 3, with frames starting at 0, 3
  // and 6.
  if (samples.size() < frame_size) return out;
  auto fft = fft::RealFft::plan(frame_size);
  if (!fft) return processing_error(fft.error().message());
  const std::vector<float> window = fft::hann_window(frame_size);
  const std::size_t count = (samples.size() - frame_size) / hop + 1;
  out.reserve(count);
  std::vector<float> frame(frame_size);
  std::vector<std::complex<float>> bins(fft->bin_count());
  for (std::size_t i = 0; i < count; ++i) {
    const float* start = samples.data() + i * hop;
    for (std::size_t j = 0; j < frame_size; ++j) frame[j] = start[j] * window[j];
    if (auto done = fft->forward(frame, bins); !done) return processing_error(done.error().message());
    out.push_back(fft::magnitude_spectrum(bins));
  }
  return out;
}

Result<Spectrogram, DspError> smooth_spectrogram_time(std::span<const std::vector<float>> frames,
                                                      std::size_t half_width) {
  if (frames.empty() || half_width == 0) return Spectrogram(frames.begin(), frames.end());
  if (auto bins = check_spectrogram_bins(frames); !bins) return std::unexpected(bins.error());
  RunningTimeMean mean(frames, half_width);
  Spectrogram out(frames.size());
  for (std::size_t t = 0; t < frames.size(); ++t) mean.mean_at(t, out[t]);
  return out;
}

Result<Spectrogram, DspError> enhance_harmonics(std::span<const std::vector<float>> frames,
                                                std::size_t half_width, float power) {
  Spectrogram out;
  if (frames.empty()) return out;
  auto bins = check_spectrogram_bins(frames);
  if (!bins) return std::unexpected(bins.error());
  const float p = std::max(power, 1.0f);
  RunningTimeMean mean(frames, half_width);
  std::vector<float> reference;
  out.resize(frames.size());
  for (std::size_t t = 0; t < frames.size(); ++t) {
    if (half_width == 0) {
      reference = frames[t];
    } else {
      mean.mean_at(t, reference);
    }
    std::vector<float>& o = out[t];
    o.resize(*bins);
    for (std::size_t k = 0; k < *bins; ++k) {
      const float x = std::max(frames[t][k], 0.0f);
      const float base = std::max(reference[k], 0.0f);
      // Only the rise above the average counts against a bin. For x = 3, base = 1 and p = 2 the
      // residual is 2 and the output 3 * 1 / (4 + 1) = 0.6. The small constant prevents 0 / 0 when
      // both powers are 0.
      const float residual = std::max(x - base, 0.0f);
      const float bp = raise(base, p);
      o[k] = x * bp / (raise(residual, p) + bp + 1e-12f);
    }
  }
  return out;
}

Result<Spectrogram, DspError> harmonic_band_mask(std::span<const std::vector<float>> frames,
                                                 std::uint32_t sample_rate, std::size_t fft_size,
                                                 std::size_t frame_step, float fmin, float fmax,
                                                 float power, std::size_t time_half_width,
                                                 std::size_t freq_half_width) {
  if (frames.empty()) return Spectrogram{};
  auto checked = check_spectrogram_bins(frames);
  if (!checked) return std::unexpected(checked.error());
  const std::size_t bins = *checked;
  if (sample_rate == 0 || fft_size == 0) return Spectrogram(frames.begin(), frames.end());

  const double bin_width = static_cast<double>(sample_rate) / static_cast<double>(fft_size);
  const double lower = std::fmax(fmin, 20.0f);
  const double upper = std::fmin(std::fmax(static_cast<double>(fmax), lower + 1.0),
                                 0.5 * static_cast<double>(sample_rate));
  // Converting a double outside the range of std::size_t is undefined, so the limits are applied
  // first; NaN and negatives give 0. The result may equal bins, since hi is one past the last bin.
  const auto clamp_bin = [&](double b) {
    if (!(b > 0.0)) return std::size_t{0};
    return b >= static_cast<double>(bins) ? bins : static_cast<std::size_t>(b);
  };
  const std::size_t lo = clamp_bin(std::floor(lower / bin_width));
  const std::size_t hi = clamp_bin(std::ceil(upper / bin_width));
  if (lo >= hi) return Spectrogram(frames.begin(), frames.end());

  const std::size_t step = std::max<std::size_t>(frame_step, 1);
  const std::size_t size = hi - lo;
  // Rounds up so that a last partial group still gets a mask: 10 frames at step 4 analyse frames
  // 0, 4 and 8. time_half_width therefore counts analysed frames, so a value of 2 at this step
  // reaches 8 frames each way.
  const std::size_t analysed = (frames.size() + step - 1) / step;
  std::vector<std::vector<float>> band(analysed, std::vector<float>(size));
  // Non-finite values become 0 before the medians, as NaN has no place in an ordering.
  for (std::size_t k = 0; k < analysed; ++k) {
    for (std::size_t j = 0; j < size; ++j) band[k][j] = positive_part(frames[k * step][lo + j]);
  }

  const float p = std::max(power, 1.0f);
  std::vector<std::vector<float>> mask(analysed, std::vector<float>(size));
  std::vector<float> window;
  for (std::size_t k = 0; k < analysed; ++k) {
    const std::size_t t0 = saturating_sub(k, time_half_width);
    const std::size_t t1 = std::min(analysed - 1, k + std::min(time_half_width, analysed));
    for (std::size_t j = 0; j < size; ++j) {
      window.clear();
      for (std::size_t u = t0; u <= t1; ++u) window.push_back(band[u][j]);
      // A steady tone survives the median along time while a narrow peak is dropped by the one
      // along frequency, so tones score high and broadband bursts low. With medians 4 and 2 and p
      // = 2 the mask is 16 / (4 + 16) = 0.8.
      const float h = raise(detail::upper_median(window), p);
      const std::size_t f0 = saturating_sub(j, freq_half_width);
      const std::size_t f1 = std::min(size - 1, j + std::min(freq_half_width, size));
      window.assign(band[k].begin() + static_cast<std::ptrdiff_t>(f0),
                    band[k].begin() + static_cast<std::ptrdiff_t>(f1 + 1));
      const float pm = raise(detail::upper_median(window), p);
      mask[k][j] = h / (pm + h + 1e-12f);
    }
  }

  Spectrogram out(frames.size(), std::vector<float>(bins, 0.0f));
  for (std::size_t t = 0; t < frames.size(); ++t) {
    // Frames between analysed ones borrow the mask of the last analysed frame before them: at step
    // 4, frame 7 uses entry 1, taken from frame 4.
    const std::vector<float>& m = mask[std::min(analysed - 1, t / step)];
    for (std::size_t j = 0; j < size; ++j) out[t][lo + j] = positive_part(frames[t][lo + j]) * m[j];
  }
  return out;
}

Result<float, DspError> estimate_tuning(std::span<const std::vector<float>> frames,
                                        std::uint32_t sample_rate, std::size_t fft_size,
                                        std::size_t frame_step, float fmin, float fmax,
                                        float peak_ratio) {
  if (frames.empty()) return 0.0f;
  auto checked = check_spectrogram_bins(frames);
  if (!checked) return std::unexpected(checked.error());
  if (sample_rate == 0 || fft_size == 0) return 0.0f;

  const double bin_width = static_cast<double>(sample_rate) / static_cast<double>(fft_size);
  // The floor of 20 Hz also keeps bin 0 out of the band, whose frequency of 0 has no finite
  // logarithm.
  const double lower = std::fmax(fmin, 20.0f);
  const double upper = std::fmin(0.5 * static_cast<double>(sample_rate),
                                 std::fmax(static_cast<double>(fmax), lower + 1.0));
  std::vector<std::size_t> band;
  for (std::size_t k = 0; k < *checked; ++k) {
    const double f = static_cast<double>(k) * bin_width;
    if (f >= lower && f <= upper) band.push_back(k);
  }
  const float ratio = std::clamp(std::isnan(peak_ratio) ? 0.0f : peak_ratio, 0.0f, 1.0f);
  const std::size_t step = std::max<std::size_t>(frame_step, 1);

  double x = 0.0, y = 0.0, w = 0.0;
  for (std::size_t t = 0; t < frames.size(); t += step) {
    const std::vector<float>& frame = frames[t];
    float largest = 0.0f;
    for (const std::size_t k : band) largest = std::max(largest, positive_part(frame[k]));
    if (largest <= 1e-12f) continue;
    const float threshold = largest * ratio;
    // A bin that reaches the threshold counts whether or not it is a local maximum. The test for a
    // > 0 is still needed because a ratio of 0 makes the threshold 0.
    for (const std::size_t k : band) {
      const float a = frame[k];
      if (!(a >= threshold && a > 0.0f) || !std::isfinite(a)) continue;
      const double weight = std::sqrt(static_cast<double>(a));
      const double s = detail::semitone_position(static_cast<double>(k) * bin_width);
      // Offsets are averaged as angles, since +0.49 and -0.49 semitones are almost the same tuning
      // yet have a plain mean of 0. An offset of 0.25 becomes a quarter turn, which the final
      // atan2 and division turn back into 0.25.
      const double angle = 2.0 * std::numbers::pi * (s - std::round(s));
      x += weight * std::cos(angle);
      y += weight * std::sin(angle);
      w += weight;
    }
  }
  if (w <= 1e-6) return 0.0f;
  // The ratio is 1 when the offsets agree and near 0 when they cancel, as equal weights at 0 and
  // 0.5 do; the direction then means nothing. The test on w above keeps silence and an empty band
  // from dividing by 0.
  if (std::sqrt(x * x + y * y) / w < 0.05) return 0.0f;
  return static_cast<float>(std::atan2(y, x) / (2.0 * std::numbers::pi));
}

}  // namespace mln::tempo
