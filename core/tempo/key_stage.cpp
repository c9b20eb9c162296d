/*
 * Turns a signal or an already computed spectrogram into one musical key with a confidence and a
 * clarity. Control runs from estimate_key through run_key_stage to chroma_for_key, which picks a
 * frame source and then either streams its frames into chroma or holds the whole spectrogram. The
 * chroma vectors are then sharpened, median-smoothed, trimmed and weighted, in that order, before
 * one detector ranks the keys. Chroma vectors and energies are parallel lists matched by index, so
 * a step that drops frames has to cut both. ChromaSettings travels by reference, which is how an
 * estimated tuning gets back to the caller.
 */
#include "core/tempo/key_stage.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <deque>
#include <numbers>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/fallible_reserve.hpp"
#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/base/numeric.hpp"
#include "core/base/pitch_class_names.hpp"
#include "core/fft/fft.hpp"
#include "core/fft/stft_spectrum.hpp"
#include "core/tempo/chroma.hpp"
#include "core/tempo/chroma_spectrogram.hpp"
#include "core/tempo/float_order.hpp"
#include "core/tempo/key_detector.hpp"
#include "core/tempo/key_templates.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/shared_features.hpp"
#include "core/cancel/thread_cancel.hpp"

// Sections: frame sources; the streamed and the whole-spectrogram chroma;
// post-processing and weights; detection; the stage.

namespace mln::tempo {

namespace {

constexpr std::string_view kTarget = log_target::kAnalysis;
constexpr KeyOutcome kDefaultKey{};

using Frame = std::vector<float>;

// Key spectrogram frames in order, either computed here or read from the
// shared spectrogram.
class FrameSource {
 public:
  // Keeps a view, not a copy: the shared spectrogram has to outlive the source. With fft_ left
  // empty, frame() reads from that view.
  static FrameSource shared(std::span<const Frame> frames) {
    FrameSource s;
    s.shared_ = frames;
    s.count_ = frames.size();
    return s;
  }
  static Result<FrameSource, DspError> own(std::span<const float> signal, std::size_t fft_size,
                                           std::size_t hop) {
    FrameSource s;
    s.signal_ = signal;
    s.fft_size_ = fft_size;
    s.hop_ = hop;
    // Whole windows only, so a tail is dropped: 1000 samples, size 256 and hop 100 give 744 / 100
    // + 1 = 8 frames, the last ending at sample 956. The size test comes first because the
    // unsigned subtraction would wrap on a short signal. hop must not be 0; chroma_for_key raises
    // it to at least 1.
    s.count_ = signal.size() < fft_size ? 0 : (signal.size() - fft_size) / hop + 1;
    // With no frames there is no plan either, so fft_ stays empty and frame() must not be called;
    // the loops over count() respect that.
    if (s.count_ > 0) {
      auto plan = fft::RealFft::plan(fft_size);
      if (!plan) return processing_error(plan.error().message());
      s.fft_ = std::move(*plan);
      s.window_ = fft::hann_window(fft_size);
      s.buffer_.resize(fft_size);
      s.bins_.resize(s.fft_->bin_count());
    }
    return s;
  }

  std::size_t count() const noexcept { return count_; }

  // Frame j into `out`; j runs 0, 1, 2, ...
  Result<void, DspError> frame(std::size_t j, Frame& out) {
    cancel::interruption_point();  // the key stage walks every frame, shared ones too
    if (!fft_) {
      // Copies, so the caller may move from or overwrite `out` without touching the shared
      // spectrogram.
      out = shared_[j];
      return {};
    }
    // No bounds check here: j < count() is what keeps start + fft_size_ inside the signal.
    const float* start = signal_.data() + j * hop_;
    // buffer_ and bins_ are scratch space reused by each call, so one source cannot serve two
    // threads at once.
    for (std::size_t i = 0; i < fft_size_; ++i) buffer_[i] = start[i] * window_[i];
    if (auto done = fft_->forward(buffer_, bins_); !done) return processing_error(done.error().message());
    out = fft::magnitude_spectrum(bins_);
    return {};
  }

 private:
  std::span<const Frame> shared_;
  std::span<const float> signal_;
  std::size_t fft_size_ = 0;
  std::size_t hop_ = 1;
  std::size_t count_ = 0;
  // Empty means the frames come from shared_; set means they are computed from signal_.
  std::optional<fft::RealFft> fft_;
  std::vector<float> window_;
  std::vector<float> buffer_;
  std::vector<std::complex<float>> bins_;
};

enum class TimeMask { None, Enhance, Smooth };

// The frames of `source` through the time mask, one at a time. The window
// sums match the whole-spectrogram mask's bit for bit: the same frames are
// added and taken away in the same order, in double precision.
template <class Sink>
Result<void, DspError> stream_masked(FrameSource& source, TimeMask mask, std::size_t margin,
                                     float power, Sink&& sink) {
  const std::size_t count = source.count();
  if (count == 0) return {};
  // A margin of 0 makes the window a single frame, whose mean is the frame itself, so Smooth can
  // hand it on unchanged just as None does.
  if (mask == TimeMask::None || margin == 0) {
    Frame f;
    Frame out;
    for (std::size_t j = 0; j < count; ++j) {
      if (auto r = source.frame(j, f); !r) return r;
      if (mask == TimeMask::Enhance) {
        // A window of one frame: the frame is its own reference.
        out.resize(f.size());
        for (std::size_t k = 0; k < f.size(); ++k) {
          const float x = std::max(f[k], 0.0f);
          const float base = x;
          // Powers below 1 act as 1; the usual square skips the call to pow.
          const float bp = power == 2.0f ? base * base : std::pow(base, std::max(power, 1.0f));
          // The residual is 0 here, so the gain is bp / (bp + 1e-12): close to 1 for ordinary
          // values, but one half for x = 1e-6 at power 2. The small constant also keeps a silent
          // bin from becoming 0 / 0.
          out[k] = x * bp / (0.0f + bp + 1e-12f);
        }
        sink(out);
      } else {
        sink(f);
      }
    }
    return {};
  }
  // Capping at the frame count keeps h + 1 and t + h from overflowing on a huge margin; a window
  // that wide already covers every frame.
  const std::size_t h = std::min(margin, count);
  std::deque<Frame> window;  // frames [first, next)
  std::size_t first = 0;
  std::size_t next = 0;
  std::vector<double> sums;
  // Reads the source strictly in order and each frame once, stopping at the first error. `end`
  // must not exceed count.
  const auto fetch_until = [&](std::size_t end) -> Result<void, DspError> {
    while (next < end) {
      Frame f;
      if (auto r = source.frame(next, f); !r) return r;
      window.push_back(std::move(f));
      ++next;
    }
    return {};
  };
  // Valid only for first <= j < next; deque positions shift as old frames are popped, hence the
  // subtraction.
  const auto frame_at = [&](std::size_t j) -> const Frame& { return window[j - first]; };
  const auto add = [&](std::size_t j, double sign) {
    const Frame& f = frame_at(j);
    // The first frame added fixes the number of bins; later frames need at least as many.
    if (sums.empty()) sums.assign(f.size(), 0.0);
    for (std::size_t k = 0; k < sums.size(); ++k) sums[k] += sign * static_cast<double>(f[k]);
  };
  // sums covers the frames [lo, hi), and both bounds must move together with each add.
  std::size_t lo = 0;
  std::size_t hi = std::min(count, h + 1);
  if (auto r = fetch_until(hi); !r) return r;
  for (std::size_t j = 0; j < hi; ++j) add(j, 1.0);
  const float p = std::max(power, 1.0f);
  Frame mean;
  Frame out;
  for (std::size_t t = 0; t < count; ++t) {
    // At step t the window is [t - h, t + h + 1) clipped to the track. With 10 frames and h = 2 it
    // is [0, 3) at t = 0, [1, 6) at t = 3 and [6, 10) at t = 8. Each step adds at most one frame
    // and removes at most one, so the cost does not grow with the margin.
    if (t > 0) {
      if (t + h < count) {
        if (auto r = fetch_until(t + h + 1); !r) return r;
        add(t + h, 1.0);
        hi = t + h + 1;
      }
      if (t >= h + 1) {
        add(t - h - 1, -1.0);
        lo = t - h;
      }
    }
    // Divides by the frames really in the window, so the mean is not pulled down at the edges: 3
    // frames at t = 0 in the example above, 5 in the middle. Frame t is always inside, so n is at
    // least 1.
    const double n = static_cast<double>(hi - lo);
    mean.resize(sums.size());
    for (std::size_t k = 0; k < sums.size(); ++k) mean[k] = static_cast<float>(sums[k] / n);
    if (mask == TimeMask::Smooth) {
      // The sink gets a reference to a buffer that the next step overwrites; it must copy whatever
      // it wants to keep.
      sink(mean);
    } else {
      const Frame& f = frame_at(t);
      out.resize(f.size());
      for (std::size_t k = 0; k < f.size(); ++k) {
        const float x = std::max(f[k], 0.0f);
        const float base = std::max(mean[k], 0.0f);
        // What rises above the local mean counts as transient. At power 2, x = 3 over a mean of 1
        // gives base 1 and residual 2, so the output is 3 * 1 / (4 + 1) = 0.6. A bin at or below
        // its mean has residual 0 and passes nearly unchanged.
        const float residual = std::max(x - base, 0.0f);
        const float bp = p == 2.0f ? base * base : std::pow(base, p);
        const float rp = p == 2.0f ? residual * residual : std::pow(residual, p);
        out[k] = x * bp / (rp + bp + 1e-12f);
      }
      sink(out);
    }
    // Frames before the window of the next step are no longer needed.
    const std::size_t keep_from = t + 1 > h ? t + 1 - h - 1 : 0;
    // After step t this leaves first at t - h, not t - h + 1, because the next step still has to
    // subtract that frame from sums. With h = 2, frame 1 survives step 3 and is taken away in step
    // 4. Popping one more would make frame_at index outside the deque.
    while (first < keep_from && first < lo) {
      window.pop_front();
      ++first;
    }
  }
  return {};
}

// Describes the frames in hand rather than the configuration: fft_size follows the source that was
// chosen, and tuning stays 0 unless whole_chroma estimates it.
struct ChromaSettings {
  std::uint32_t sample_rate = 0;
  std::size_t fft_size = 0;
  float tuning = 0.0f;
};

// The FFT size and tuning come from `s`, since the key's own STFT may use another size than
// c.frame_size; the rest is copied from the configuration.
PeakChromaParams peak_params_of(const AnalysisConfig& c, const ChromaSettings& s) {
  PeakChromaParams p;
  p.sample_rate = s.sample_rate;
  p.fft_size = s.fft_size;
  p.max_peaks = c.chroma_max_peaks;
  p.sigma = c.sigma;
  p.tuning = s.tuning;
  p.harmonic_decay = c.chroma_harmonic_decay;
  p.power = c.chroma_magnitude_power;
  p.harmonics = c.chroma_harmonics;
  p.whitening = c.enable_spectral_whitening;
  p.whitening_window = c.whitening_window_bins;
  return p;
}

// The linear-frequency chroma of one frame or of many, by the configured
// extractor (harmonic, harmonic with bass, or plain).
Result<Chromagram, DspError> linear_chroma(std::span<const Frame> frames, const AnalysisConfig& c,
                                           const ChromaSettings& s) {
  // The bass setting counts only within the harmonic extractor; with harmonic chroma off it has no
  // effect.
  if (c.enable_harmonic_chroma) {
    const PeakChromaParams p = peak_params_of(c, s);
    if (c.enable_bass_chroma) {
      return blended_peak_chromagram(frames, p, c.bass_chroma_weight, c.bass_min_hz, c.bass_max_hz);
    }
    return peak_chromagram(frames, p);
  }
  // Offsets of 1e-6 or less are passed on as exactly 0.
  const float tuning = c.enable_tuning_estimation && std::fabs(s.tuning) > 1e-6f ? s.tuning : 0.0f;
  return chromagram(frames, s.sample_rate, s.fft_size, c.soft_mapping, c.sigma, tuning);
}

// Chroma of the streamed spectrogram, frame by frame.
Result<Chromagram, DspError> streamed_chroma(FrameSource& source, const AnalysisConfig& c,
                                             const ChromaSettings& s, bool& alloc_failed) {
  Chromagram out;
  // Space for both lists is asked for before any frame is computed. A refusal is flagged in
  // alloc_failed as well as returned, so that run_key_stage can word its warning accordingly.
  if (!try_reserve(out.chroma, source.count()) || !try_reserve(out.energies, source.count())) {
    alloc_failed = true;
    return processing_error("chroma list allocation failed");
  }
  // The harmonic mask wins when both it and time smoothing are switched on; they are not combined.
  const TimeMask mask = c.harmonic_mask ? TimeMask::Enhance : c.time_smooth ? TimeMask::Smooth : TimeMask::None;
  // The sink cannot return an error, so the first one is parked here. The stream still runs to its
  // end, but later frames are skipped.
  std::optional<DspError> failure;
  auto streamed = stream_masked(source, mask, c.margin, c.mask_p, [&](const Frame& f) {
    if (failure) return;
    auto one = linear_chroma(std::span<const Frame>(&f, 1), c, s);
    if (!one) {
      failure = one.error();
      return;
    }
    // One frame went in, so entry 0 is its result. Chroma and energy are pushed together to keep
    // the two lists aligned.
    out.chroma.push_back(std::move(one->chroma[0]));
    out.energies.push_back(one->energies[0]);
  });
  if (!streamed) return std::unexpected(streamed.error());
  if (failure) return std::unexpected(*failure);
  return out;
}

// The whole key spectrogram, for the steps that need every frame at once.
Result<Spectrogram, DspError> materialise(FrameSource& source, bool& alloc_failed) {
  Spectrogram out;
  if (!try_reserve(out, source.count())) {
    alloc_failed = true;
    return processing_error("key spectrogram allocation failed");
  }
  for (std::size_t j = 0; j < source.count(); ++j) {
    // A fresh frame in each round, because the previous one was moved into the list.
    Frame f;
    if (auto r = source.frame(j, f); !r) return std::unexpected(r.error());
    out.push_back(std::move(f));
  }
  return out;
}

// Chroma through the whole-spectrogram path: masks, the log-frequency axis,
// tuning, beat-synchronous pooling.
Result<Chromagram, DspError> whole_chroma(FrameSource& source, std::span<const float> beat_times,
                                          const AnalysisConfig& c, ChromaSettings& s,
                                          std::size_t hop, bool& alloc_failed) {
  auto spec = materialise(source, alloc_failed);
  if (!spec) return std::unexpected(spec.error());
  Spectrogram frames = std::move(*spec);
  if (!frames.empty()) {
    // At most one of the three masks is tried, in the order HPSS, harmonic, smoothing. If the
    // chosen one fails, the next is not tried: `frames` is replaced only on success, so the
    // unmasked spectrogram goes on.
    if (c.enable_key_hpss_mask) {
      auto m = harmonic_band_mask(frames, s.sample_rate, s.fft_size, c.key_hpss_frame_step, 100.0f,
                                  5000.0f, c.key_hpss_mask_power, c.key_hpss_time_width,
                                  c.key_hpss_freq_width);
      if (m) {
        frames = std::move(*m);
      } else {
        log_warn(kTarget, [&] { return fmt::format("Key HPSS harmonic mask failed: {}, falling back", m.error().message()); });
      }
    } else if (c.harmonic_mask) {
      auto m = enhance_harmonics(frames, c.margin, c.mask_p);
      if (m) {
        frames = std::move(*m);
      } else {
        log_warn(kTarget, [&] { return fmt::format("Key harmonic mask failed: {}, falling back", m.error().message()); });
      }
    } else if (c.time_smooth) {
      auto m = smooth_spectrogram_time(frames, c.margin);
      if (m) {
        frames = std::move(*m);
      } else {
        log_warn(kTarget, [&] {
          return fmt::format("Key spectrogram time smoothing failed: {}, using raw spectrogram", m.error().message());
        });
      }
    }
  }
  // Stays empty when the log-frequency axis is off or fails, and that is what sends the code below
  // down the linear path.
  std::optional<SemitoneSpectrogram> semitones;
  if (c.enable_log_frequency && !frames.empty()) {
    auto l = semitone_spectrogram(frames, s.sample_rate, s.fft_size, 100.0f, 5000.0f);
    if (l) {
      semitones = std::move(*l);
    } else {
      log_warn(kTarget, [&] {
        return fmt::format("Key log-frequency conversion failed: {}, falling back to linear", l.error().message());
      });
    }
  }
  // Runs after the log-frequency attempt because it depends on the result: the semitone chroma
  // takes no tuning, so an estimate is worth making only when that path is off or has failed.
  if (c.enable_tuning_estimation && !frames.empty() && !semitones) {
    auto t = estimate_tuning(frames, s.sample_rate, s.fft_size, c.tuning_frame_step, 80.0f, 2000.0f,
                             c.tuning_relative_threshold);
    if (t) {
      // The absolute value keeps the lower bound of the clamp from exceeding the upper, which
      // std::clamp requires. A configured -0.5 acts as 0.5, and an estimate of 0.7 then becomes
      // 0.5.
      const float limit = std::fabs(c.max_tuning_offset);
      s.tuning = std::clamp(*t, -limit, limit);
    } else {
      log_warn(kTarget, [&] { return fmt::format("Key tuning estimation failed: {}", t.error().message()); });
    }
  }
  // Takes precedence over beat-synchronous pooling. The energies come from the semitone frames, so
  // they match the chroma list in length and scale.
  if (semitones) {
    Chromagram out;
    out.chroma = chroma_from_semitones(semitones->frames, semitones->first_semitone);
    out.energies = frame_energy(semitones->frames);
    return out;
  }
  // `hop` has to be the hop of the frames in hand, since beat times in seconds can be matched to
  // frame numbers only through it and the sample rate.
  if (c.enable_beat_sync_chroma && !beat_times.empty()) {
    return beat_synchronous_chroma(frames, s.sample_rate, s.fft_size, hop, c.sigma, s.tuning, beat_times,
                                   c.soft_mapping);
  }
  return linear_chroma(frames, c, s);
}

// One minus the entropy of the chroma over ln 12, the entropy of twelve equal classes. A single
// class gives 1, an even spread 0, and two equal classes 1 - 0.693 / 2.485, about 0.72.
float tonalness_of(std::span<const float> chroma) {
  float sum = 0.0f;
  for (const float v : chroma) sum += v;
  // Written as a negation so that a sum that is not a number also ends here, along with silence.
  if (!(sum > 1e-12f)) return 0.0f;
  float entropy = 0.0f;
  for (const float v : chroma) {
    const float p = v / sum;
    // Skips empty classes: log(0) is minus infinity, and 0 times that is not a number.
    if (p > 1e-12f) entropy -= p * std::log(p);
  }
  return std::clamp(1.0f - entropy / std::log(12.0f), 0.0f, 1.0f);
}

Result<KeyDetection, DspError> whole_track(std::span<const std::vector<float>> chroma,
                                           const KeyTemplates& templates, FrameWeights weights,
                                           const AnalysisConfig& c) {
  // Either setting selects the mode-aware detector. With the leading tone alone, the mode weight
  // is passed as 0.
  if (c.enable_mode_heuristic || c.enable_leading_tone) {
    const float mode_weight = c.enable_mode_heuristic ? c.mode_heuristic_weight : 0.0f;
    return detect_key_mode_aware(chroma, templates, weights, c.mode_margin, mode_weight,
                                 c.leading_tone_weight, c.enable_leading_tone);
  }
  return detect_key(chroma, templates, weights);
}

// Every segment clear enough votes with its scores times its clarity.
// Nothing when no segment counts; a detection error ends the analysis.
Result<std::optional<KeyDetection>, DspError> segment_vote(std::span<const std::vector<float>> chroma,
                                                           const KeyTemplates& templates,
                                                           const std::optional<std::vector<float>>& weights,
                                                           const AnalysisConfig& c) {
  const std::size_t n = chroma.size();
  const std::size_t length = c.segment_frames;
  // Capping the hop at the segment length leaves no gaps between segments. A hop of 0 would loop
  // forever, so the caller must rule it out, as run_key_stage does.
  const std::size_t hop = std::min(c.segment_hop_frames, length);
  const float min_clarity = std::clamp(c.segment_min_clarity, 0.0f, 1.0f);
  KeyTally tally;
  std::size_t counted = 0;
  // Full segments only: 550 frames with length 200 and hop 100 give starts 0, 100, 200 and 300,
  // and the last 50 frames have no vote.
  for (std::size_t start = 0; start + length <= n; start += hop) {
    FrameWeights w;
    // Weights are cut at the same place as the chroma, so they must cover all n frames.
    if (weights) w = std::span<const float>(*weights).subspan(start, length);
    auto d = whole_track(chroma.subspan(start, length), templates, w, c);
    if (!d) return std::unexpected(d.error());
    const float clarity = key_clarity(d->ranked);
    if (clarity >= min_clarity) {
      ++counted;
      // A score of 0.8 in a segment of clarity 0.5 adds 0.4, so clear segments outweigh vague ones
      // even past the threshold.
      for (const KeyScore& s : d->ranked) tally[s.key] += s.score * clarity;
    }
  }
  if (counted == 0) return std::optional<KeyDetection>{};
  std::vector<KeyScore> ranked;
  ranked.reserve(24);
  for (std::size_t i = 0; i < 24; ++i) ranked.push_back({KeyTally::key_at(i), tally.scores[i]});
  // Stable, so keys with equal totals keep the order of the tally and the result is repeatable.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const KeyScore& a, const KeyScore& b) { return greater_nan_last(a.score, b.score); });
  KeyDetection out;
  out.key = ranked[0].key;
  const float s0 = ranked[0].score;
  const float s1 = ranked[1].score;
  // The lead of the winner over the runner-up as a share of the winner: totals of 4 and 3 give
  // 0.25. A best total of 0 or less gives 0 instead of a division by zero.
  out.confidence = s0 > 0.0f ? std::clamp((s0 - s1) / s0, 0.0f, 1.0f) : 0.0f;
  // Has to come before `ranked` is moved away on the next line.
  out.top.assign(ranked.begin(), ranked.begin() + 3);
  out.ranked = std::move(ranked);
  return std::optional<KeyDetection>{std::move(out)};
}

// Dereferences c.debug_track_id, so it may be called only when that is set.
void print_key_diagnostics(const AnalysisConfig& c, const KeyDetection& d, float clarity,
                           std::span<const std::vector<float>> chroma,
                           const std::optional<std::vector<float>>& weights, float tuning) {
  std::size_t used = chroma.size();
  if (weights) used = static_cast<std::size_t>(std::count_if(weights->begin(), weights->end(), [](float w) { return w > 0.0f; }));
  std::string s = fmt::format("\n=== DEBUG key (track_id={}) ===\n", *c.debug_track_id);
  s += fmt::format(
      "key={} conf={} clarity={} frames={} used_frames={} soft_mapping={} sigma={} harmonic_mask={} "
      "mask_p={} tuning={} time_smooth={} margin={} edge_trim={} trim_frac={}\n",
      key_name(d.key), plain_text(d.confidence), plain_text(clarity), chroma.size(), used, c.soft_mapping,
      plain_text(c.sigma), c.harmonic_mask, plain_text(c.mask_p), plain_text(tuning), c.time_smooth,
      c.margin, c.edge_trim, plain_text(c.trim_frac));
  s += fmt::format("top_keys: {}\n", fmt::join(format_key_scores(d.ranked), ", "));
  std::array<float, 12> profile{};
  for (std::size_t i = 0; i < chroma.size(); ++i) {
    const float w = weights ? (*weights)[i] : 1.0f;
    // The negated test drops weights that are not numbers as well as those of 0 or less.
    if (!(w > 0.0f)) continue;
    for (std::size_t k = 0; k < 12 && k < chroma[i].size(); ++k) profile[k] += chroma[i][k] * w;
  }
  float total = 0.0f;
  for (const float v : profile) total += v;
  std::vector<ChromaPeak> peaks;
  // Shares of the total, unless the total is too small to divide by; then the raw sums are shown.
  for (std::uint32_t k = 0; k < 12; ++k) peaks.push_back({k, total > 1e-12f ? profile[k] / total : profile[k]});
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const ChromaPeak& a, const ChromaPeak& b) { return greater_nan_last(a.value, b.value); });
  s += fmt::format("top_pitch_classes(weighted): {}\n",
                   fmt::join(format_chroma_peaks(peaks, 6, kSharpPitchClassNames), ", "));
  // The whole block goes out in one call, so that output from other threads does not land in the
  // middle of it.
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

// The tuning is carried along for the diagnostics; the chroma already takes it into account.
struct KeyChroma {
  Chromagram chroma;
  float tuning = 0.0f;
};

Result<KeyChroma, DspError> chroma_for_key(std::span<const float> signal, std::uint32_t sample_rate,
                                           std::span<const std::vector<float>> shared,
                                           std::span<const float> beat_times, const AnalysisConfig& c,
                                           bool& alloc_failed) {
  ChromaSettings settings{sample_rate, c.frame_size, 0.0f};
  std::size_t hop = c.hop_size;
  FrameSource source = FrameSource::shared(shared);
  if (c.enable_key_stft) {
    // The floors keep the window at 256 samples or more and stop FrameSource::own from dividing by
    // a hop of 0.
    const std::size_t fft_size = std::max<std::size_t>(c.key_frame_size, 256);
    const std::size_t key_hop = std::max<std::size_t>(c.key_hop_size, 1);
    auto own = FrameSource::own(signal, fft_size, key_hop);
    if (own) {
      // Source, FFT size and hop change together. Mixing the shared frames with the key's sizes
      // would put bins at wrong frequencies and beats at wrong frames.
      source = std::move(*own);
      settings.fft_size = fft_size;
      hop = key_hop;
    } else {
      // Reached when the FFT plan fails. A signal shorter than the window is no failure: it yields
      // a source with no frames, and the shared spectrogram is not used instead.
      log_warn(kTarget, [&] {
        return fmt::format("Key-only STFT override failed: {}, falling back to shared STFT", own.error().message());
      });
    }
  }
  // Beat-synchronous chroma without beat times does not need every frame at once, so it is
  // streamed like the common case.
  const bool whole = c.enable_key_hpss_mask || c.enable_log_frequency || c.enable_tuning_estimation ||
                     (c.enable_beat_sync_chroma && !beat_times.empty());
  auto chroma = whole ? whole_chroma(source, beat_times, c, settings, hop, alloc_failed)
                      : streamed_chroma(source, c, settings, alloc_failed);
  if (!chroma) return std::unexpected(chroma.error());
  return KeyChroma{std::move(*chroma), settings.tuning};
}

// Order matters here: tonalness is measured on chroma that is already sharpened, smoothed and
// trimmed, and the detectors see exactly the frames the weights were made for.
Result<KeyOutcome, DspError> run_key_stage(std::span<const float> signal, std::uint32_t sample_rate,
                                           std::span<const std::vector<float>> shared,
                                           std::span<const float> beat_times, const AnalysisConfig& c) {
  bool alloc_failed = false;
  auto chroma = chroma_for_key(signal, sample_rate, shared, beat_times, c, alloc_failed);
  if (!chroma) {
    if (alloc_failed) {
      log_warn(kTarget, [&] { return fmt::format("Key detection failed: {}, using default", chroma.error().message()); });
    } else {
      log_warn(kTarget, [&] { return fmt::format("Chroma extraction failed: {}, using default key", chroma.error().message()); });
    }
    return kDefaultKey;
  }
  std::vector<ChromaVector> vectors = std::move(chroma->chroma.chroma);
  std::vector<float> energies = std::move(chroma->chroma.energies);
  const float tuning = chroma->tuning;

  if (c.chroma_sharpening_power > 1.0f) {
    for (ChromaVector& v : vectors) v = sharpen_chroma(v, c.chroma_sharpening_power);
    log_debug(kTarget, [&] { return fmt::format("Applied chroma sharpening with power {}", plain_text(c.chroma_sharpening_power)); });
  }
  if (vectors.size() > 5) vectors = median_smooth_chroma(vectors, 5);
  // The lists can differ in length, and then one pair of indices would not fit both, so trimming
  // is skipped.
  if (c.edge_trim && vectors.size() == energies.size() && vectors.size() >= 200) {
    const std::size_t n = vectors.size();
    const float f = std::clamp(c.trim_frac, 0.0f, 0.49f);
    const std::size_t s = round_saturating<std::size_t>(f * static_cast<float>(n));
    const std::size_t e = round_saturating<std::size_t>((1.0f - f) * static_cast<float>(n));
    // Trimming has to leave more than 50 frames. With 1000 frames and a fraction of 0.1, frames
    // 100 to 899 stay; with 200 frames and 0.49 only 98 to 101 would, so nothing is cut.
    if (e > s + 50 && e <= n) {
      vectors = std::vector<ChromaVector>(vectors.begin() + static_cast<std::ptrdiff_t>(s),
                                          vectors.begin() + static_cast<std::ptrdiff_t>(e));
      energies = std::vector<float>(energies.begin() + static_cast<std::ptrdiff_t>(s),
                                    energies.begin() + static_cast<std::ptrdiff_t>(e));
    }
  }
  std::optional<std::vector<float>> weights;
  if (c.enable_frame_weighting && !vectors.empty() && energies.size() == vectors.size()) {
    weights = key_frame_weights(vectors, energies, c);
  }
  energies = {};
  // A view into `weights`, which must stay alive and unchanged until detection is done.
  const FrameWeights frame_weights =
      weights ? FrameWeights(std::span<const float>(*weights)) : FrameWeights(std::nullopt);

  const std::size_t n = vectors.size();
  Result<KeyDetection, DspError> detection = std::unexpected(DspError{});
  // The detectors are tried in a fixed order of precedence: ensemble, multi-scale, segment voting,
  // whole track. The ensemble takes its own two weights and ignores the choice of profiles.
  if (c.enable_key_ensemble) {
    detection = detect_key_ensemble(vectors, frame_weights, c.ensemble_kk_weight, c.ensemble_temperley_weight);
  } else {
    const KeyTemplates templates = key_profile_templates(c.use_alternative_profiles);
    const auto smallest = std::min_element(c.multi_scale_lengths.begin(), c.multi_scale_lengths.end());
    // An empty list of lengths makes min_element return end(), so that is tested before the
    // dereference. At least the shortest length has to fit the track, or the next detector gets
    // its turn.
    if (c.enable_multi_scale_key && smallest != c.multi_scale_lengths.end() && n >= *smallest) {
      MultiScaleKeyParams p;
      p.segment_lengths = c.multi_scale_lengths;
      p.segment_hop = std::max<std::size_t>(c.multi_scale_hop, 1);
      // An empty list leaves the default weights of the parameters in place.
      if (!c.multi_scale_weights.empty()) p.segment_weights = c.multi_scale_weights;
      p.min_clarity = std::clamp(c.multi_scale_min_clarity, 0.0f, 1.0f);
      p.margin = c.mode_margin;
      p.switch_ratio = c.enable_mode_heuristic ? c.mode_heuristic_weight : 0.0f;
      p.leading_weight = c.leading_tone_weight;
      p.mode_check = c.enable_mode_heuristic;
      p.leading_tone = c.enable_leading_tone;
      detection = detect_key_multi_scale(vectors, templates, frame_weights, p);
    } else {
      std::optional<KeyDetection> voted;
      // These limits also guarantee segment_vote a length and a hop above 0.
      if (c.enable_segment_voting && c.segment_frames >= 120 && n >= c.segment_frames && c.segment_hop_frames > 0) {
        auto v = segment_vote(vectors, templates, weights, c);
        if (!v) return std::unexpected(v.error());
        voted = std::move(*v);
      }
      // When no segment was clear enough to vote, the whole track decides.
      detection = voted ? Result<KeyDetection, DspError>(std::move(*voted))
                        : whole_track(vectors, templates, frame_weights, c);
    }
  }
  if (!detection) {
    log_warn(kTarget, [&] { return fmt::format("Key detection failed: {}, using default", detection.error().message()); });
    return kDefaultKey;
  }
  const float clarity = key_clarity(detection->ranked);
  log_debug(kTarget, [&] {
    return fmt::format("Detected key: {}, confidence: {}, clarity: {}", key_diagnostic_text(detection->key),
                       plain_text(detection->confidence), plain_text(clarity));
  });
  if (c.debug_track_id) print_key_diagnostics(c, *detection, clarity, vectors, weights, tuning);
  return KeyOutcome{detection->key, detection->confidence, clarity};
}

}  // namespace

std::optional<std::vector<float>> key_frame_weights(std::span<const std::vector<float>> chroma,
                                                    std::span<const float> energies,
                                                    const AnalysisConfig& c) {
  if (chroma.empty() || energies.size() != chroma.size()) return std::nullopt;
  std::vector<float> sorted(energies.begin(), energies.end());
  std::sort(sorted.begin(), sorted.end(), less_nan_last);
  // For an even count this is the upper of the two middle values: index 2 of 4. The floor avoids
  // dividing by 0 in silent tracks, and fmax also replaces a median that is not a number.
  const float median = std::fmax(sorted[sorted.size() / 2], 1e-12f);
  std::vector<float> weights;
  weights.reserve(chroma.size());
  float sum = 0.0f;
  std::size_t positive = 0;
  // Negative powers become 0, and anything to the power 0 is 1. A tonal power of 0 therefore
  // switches the tonal factor off entirely, even for frames below the tonal floor.
  const float tonal_power = std::fmax(c.tonal_power, 0.0f);
  const float energy_power = std::fmax(c.energy_power, 0.0f);
  for (std::size_t i = 0; i < chroma.size(); ++i) {
    float tonal = tonalness_of(chroma[i]);
    if (tonal < c.tonal_floor) tonal = 0.0f;
    // A tonalness of 0.5 at power 1 and an energy of 4 times the median at power 0.5 give 0.5 * 2
    // = 1. The outer fmax turns a product that is not a number into 0.
    const float w = std::fmax(std::pow(tonal, tonal_power) *
                                  std::pow(std::fmax(energies[i] / median, 0.0f), energy_power),
                              0.0f);
    weights.push_back(w);
    sum += w;
    if (w > 0.0f) ++positive;
  }
  if (!(sum > 1e-12f) || positive < 10) return std::nullopt;
  return weights;
}

// Shares chroma_for_key with the full stage but returns its errors instead of a default key, and
// lets std::bad_alloc through.
Result<Chromagram, DspError> key_chroma(std::span<const float> signal, std::uint32_t sample_rate,
                                        std::span<const std::vector<float>> shared,
                                        std::span<const float> beat_times, const AnalysisConfig& config) {
  bool alloc_failed = false;
  auto c = chroma_for_key(signal, sample_rate, shared, beat_times, config, alloc_failed);
  if (!c) return std::unexpected(c.error());
  return std::move(c->chroma);
}

Result<KeyOutcome, DspError> estimate_key(std::span<const float> signal, std::uint32_t sample_rate,
                                          std::span<const std::vector<float>> shared,
                                          std::span<const float> beat_times,
                                          const AnalysisConfig& config) {
  // Only memory exhaustion is caught here; any other exception passes on to the caller.
  try {
    return run_key_stage(signal, sample_rate, shared, beat_times, config);
  } catch (const std::bad_alloc&) {
    // A key is not worth ending the program for: the analysis goes on
    // without one.
    log_warn(kTarget, [] { return std::string("Key detection failed: out of memory, using default"); });
    return kDefaultKey;
  }
}

}  // namespace mln::tempo
