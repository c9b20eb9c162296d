/*
 * Novelty curves taken from magnitude frames are turned into tempo strengths in two ways, by
 * Fourier transform and by autocorrelation, and one tempo is picked from both. Each band yields
 * two peak lists sorted strongest first, an order that the scaling, seeding and confidence steps
 * rely on. The strongest peaks of the bands seed a list of metrically related tempi, which are
 * scored by weighted support, ranked, and possibly folded down an octave. The full band must stay
 * first in the band list, because the primary tempi are read from there. Errors from any stage end
 * the estimate and are passed up unchanged.
 */
#include "core/tempo/tempogram.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/base/numeric.hpp"
#include "core/fft/fft.hpp"
#include "core/tempo/float_order.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/novelty.hpp"
#include "core/tempo/shared_features.hpp"

// Sections: the two tempograms; band analysis; candidate seeding and
// scoring; the estimate.

namespace mln::tempo {

namespace {

// Both tempograms run this before any arithmetic: the hop is a divisor for the frame rate, the
// curve length for the mean, and a positive minimum tempo keeps the beat period finite.
Result<void, DspError> check_tempogram_args(std::span<const float> novelty,
                                            std::uint32_t sample_rate, std::uint32_t hop,
                                            float min_bpm, float max_bpm) {
  if (novelty.empty()) return invalid_input("Novelty curve is empty");
  if (sample_rate == 0) return invalid_input("Sample rate must be > 0");
  if (hop == 0) return invalid_input("Hop size must be > 0");
  if (min_bpm <= 0.0f || min_bpm >= max_bpm) {
    return invalid_input(fmt::format("Invalid BPM range: min={}, max={}", plain_text(min_bpm),
                                     plain_text(max_bpm)));
  }
  return {};
}

// The sort is stable and both callers push tempi in ascending order, so among equal strengths the
// slower tempo comes first.
void sort_by_strength(std::vector<TempogramPeak>& peaks) {
  std::stable_sort(peaks.begin(), peaks.end(), [](const TempogramPeak& a, const TempogramPeak& b) {
    return greater_nan_last(a.strength, b.strength);
  });
}

}  // namespace

// Reads the curve's power spectrum as tempo: bin j lies at j * frame_rate / n Hz, times 60 for
// BPM. With 48000 Hz, a hop of 480 and 1000 values, the frame rate is 100 Hz, n is 1024 and bins
// are about 5.86 BPM apart, so bin 20 means about 117.2 BPM. A range that falls between two bins
// gives an empty list, not an error.
Result<std::vector<TempogramPeak>, DspError> fft_tempogram(std::span<const float> novelty,
                                                           std::uint32_t sample_rate,
                                                           std::uint32_t hop_size, float min_bpm,
                                                           float max_bpm) {
  if (auto ok = check_tempogram_args(novelty, sample_rate, hop_size, min_bpm, max_bpm); !ok) {
    return std::unexpected(ok.error());
  }
  const float frame_rate = static_cast<float>(sample_rate) / static_cast<float>(hop_size);
  log_debug(log_target::kTempogramFft, [&] {
    return fmt::format("Computing FFT tempogram: {} novelty values, frame_rate={} Hz, BPM range=[{}, {}]",
                       novelty.size(), plain_text(frame_rate), plain_text(min_bpm), plain_text(max_bpm));
  });
  const std::size_t len = novelty.size();
  float sum = 0.0f;
  for (const float x : novelty) sum += x;
  // The mean is removed so that the curve's constant offset does not leak through the window into
  // the low bins, where slow tempi lie.
  const float mean = sum / static_cast<float>(len);
  // Values past the curve's end stay zero from the vector's construction. This padding narrows the
  // bin spacing without adding detail to the spectrum.
  const std::size_t n = std::bit_ceil(len);
  std::vector<std::complex<float>> values(n);
  // A single value would make the window's denominator zero. Less its own mean it is 0, and its
  // one-bin spectrum holds only 0 BPM, which the range check excludes.
  if (len == 1) {
    values[0] = {novelty[0] - mean, 0.0f};
  } else {
    const float denom = static_cast<float>(len - 1);
    for (std::size_t i = 0; i < len; ++i) {
      // A Hann window, 0 at both ends and 1 in the middle, which limits the spread of a strong
      // periodicity into distant bins.
      const float w =
          0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / denom));
      values[i] = {(novelty[i] - mean) * w, 0.0f};
    }
  }
  auto fft = fft::ComplexFft::plan(n);
  if (!fft) return processing_error(fft.error().message());
  if (auto done = fft->forward(values, values); !done) return processing_error(done.error().message());
  std::vector<TempogramPeak> peaks;
  const float spacing = frame_rate / static_cast<float>(n);
  // The input is real, so the bins above n / 2 mirror those below and would add no new tempi.
  for (std::size_t j = 0; j <= n / 2; ++j) {
    const float bpm = static_cast<float>(j) * spacing * 60.0f;
    if (bpm >= min_bpm && bpm <= max_bpm) {
      const auto v = values[j];
      // Strength is squared magnitude, so it grows with the square of the curve's level.
      // Comparisons across bands need the per-band scale applied later.
      peaks.push_back({bpm, v.real() * v.real() + v.imag() * v.imag()});
    }
  }
  sort_by_strength(peaks);
  log_debug(log_target::kTempogramFft, [&] {
    const TempogramPeak top = peaks.empty() ? TempogramPeak{} : peaks[0];
    return fmt::format("FFT tempogram: {} BPM candidates, top BPM={} (power={})", peaks.size(),
                       plain_text(top.bpm), plain_text(top.strength));
  });
  return peaks;
}

// Walks a tempo grid and, for each step, averages the product of the curve with itself one beat
// later. At 100 frames per second, 120 BPM is 2 beats per second and so a lag of 50 frames. Unlike
// the FFT list, every grid tempo gets an entry, even one without support.
Result<std::vector<TempogramPeak>, DspError> autocorrelation_tempogram(
    std::span<const float> novelty, std::uint32_t sample_rate, std::uint32_t hop_size,
    float min_bpm, float max_bpm, float resolution) {
  if (auto ok = check_tempogram_args(novelty, sample_rate, hop_size, min_bpm, max_bpm); !ok) {
    return std::unexpected(ok.error());
  }
  if (resolution <= 0.0f) {
    return invalid_input(fmt::format("BPM resolution must be > 0, got {}", plain_text(resolution)));
  }
  const float frame_rate = static_cast<float>(sample_rate) / static_cast<float>(hop_size);
  log_debug(log_target::kTempogramAutocorr, [&] {
    return fmt::format(
        "Computing autocorrelation tempogram: {} novelty values, frame_rate={} Hz, BPM range=[{}, "
        "{}], resolution={}",
        novelty.size(), plain_text(frame_rate), plain_text(min_bpm), plain_text(max_bpm),
        plain_text(resolution));
  });
  const std::size_t len = novelty.size();
  std::vector<TempogramPeak> peaks;
  // A step too small to change the value in single precision ends the grid.
  for (float bpm = min_bpm; bpm <= max_bpm;) {
    // Lags are whole frames, so neighbouring fast tempi can share one lag and get identical
    // strengths.
    const std::size_t lag = saturating_cast<std::size_t>(frame_rate / (bpm / 60.0f));
    float sum = 0.0f;
    std::uint32_t count = 0;
    // A beat period as long as the curve or longer leaves no pair to compare; the tempo is still
    // listed, with strength 0.
    if (lag < len) {
      for (std::size_t i = 0; i + lag < len; ++i) {
        sum += novelty[i] * novelty[i + lag];
        ++count;
      }
    }
    // Dividing by the number of pairs keeps fast tempi, whose short lags overlap more of the
    // curve, from winning by sum alone.
    peaks.push_back({bpm, count > 0 ? sum / static_cast<float>(count) : 0.0f});
    const float next = bpm + resolution;
    // Written as a negated comparison so that a NaN step ends the loop too.
    if (!(next > bpm)) break;
    bpm = next;
  }
  sort_by_strength(peaks);
  log_debug(log_target::kTempogramAutocorr, [&] {
    const TempogramPeak top = peaks.empty() ? TempogramPeak{} : peaks[0];
    return fmt::format("Autocorrelation tempogram: {} BPM candidates, top BPM={} (strength={})",
                       peaks.size(), plain_text(top.bpm), plain_text(top.strength));
  });
  return peaks;
}

namespace {

constexpr std::string_view kTarget = log_target::kTempogram;

// One band's two peak lists with what is needed to compare them against other bands: the weight in
// the score and each list's top strength as its divisor. The name is only a view, so its text must
// outlive the record; the callers here pass literals.
struct BandTempogram {
  std::vector<TempogramPeak> fft;
  std::vector<TempogramPeak> autocorr;
  std::string_view name;
  float weight = 0.0f;
  float fft_scale = 1.0f;
  float autocorr_scale = 1.0f;
};

// Relies on the list being sorted, so the first entry is the largest. The floor keeps a silent
// band from dividing by zero, and an empty list gets 1 because its support is 0 anyway.
float scale_of(const std::vector<TempogramPeak>& peaks) {
  return peaks.empty() ? 1.0f : std::fmax(peaks[0].strength, 1e-12f);
}

// The fixed values stand in for absent options.
struct NoveltySettings {
  float w_spectral = 0.5f;
  float w_energy = 0.3f;
  float w_hfc = 0.2f;
  std::size_t local_mean = 16;
  std::size_t smoothing = 5;
  std::size_t flux_width = 4;
};

// The values are matched to the fields by position, so a reordered or inserted field in
// NoveltySettings must be mirrored here.
NoveltySettings settings_of(const TempogramOptions* o) {
  if (o == nullptr) return {};
  return {o->spectral_flux_weight, o->energy_flux_weight, o->hfc_weight,
          o->novelty_local_mean_frames, o->novelty_smoothing_frames, o->flux_max_filter_bins};
}

// Both methods read the same curve over the same range, so their strengths for one tempo can be
// set side by side. A failure in either one discards the band.
Result<BandTempogram, DspError> band_tempogram(std::vector<float> curve, std::string_view name,
                                               float weight, std::uint32_t sample_rate,
                                               std::uint32_t hop, const TempoRange& range) {
  auto fft = fft_tempogram(curve, sample_rate, hop, range.min_bpm, range.max_bpm);
  if (!fft) return std::unexpected(fft.error());
  auto ac = autocorrelation_tempogram(curve, sample_rate, hop, range.min_bpm, range.max_bpm,
                                      range.resolution);
  if (!ac) return std::unexpected(ac.error());
  BandTempogram band{std::move(*fft), std::move(*ac), name, weight, 1.0f, 1.0f};
  // The scales are taken from the band's own lists, since the local results have been moved from
  // by now.
  band.fft_scale = scale_of(band.fft);
  band.autocorr_scale = scale_of(band.autocorr);
  return band;
}

// Strength of the peak nearest to bpm within tolerance (the earlier on equal
// distance), 0 when none.
float support_in(const std::vector<TempogramPeak>& peaks, float bpm, float tolerance) {
  float best_distance = 0.0f;
  float strength = 0.0f;
  bool found = false;
  for (const TempogramPeak& p : peaks) {
    const float d = std::fabs(p.bpm - bpm);
    // The list is ordered by strength, not tempo, so the whole of it is scanned. Distance decides
    // before strength: for 120 BPM, a weak peak at 119.6 beats a strong one at 120.5.
    if (d <= tolerance && (!found || d < best_distance)) {
      best_distance = d;
      strength = p.strength;
      found = true;
    }
  }
  return strength;
}

// The lead of the strongest peak over the second, relative to the strongest: strengths 10 and 8
// give 0.2. A lone peak has no rival to measure against and gets 0.5. The estimate only logs this
// value; the returned confidence comes from choose_scored_tempo.
float primary_confidence(const std::vector<TempogramPeak>& peaks) {
  if (peaks.empty()) return 0.0f;
  if (peaks.size() == 1) return 0.5f;
  const float s1 = peaks[0].strength;
  // The negated test sends NaN to 0 along with strengths too small to divide by.
  if (!(s1 > 1e-10f)) return 0.0f;
  return std::clamp(std::fmax(s1 - peaks[1].strength, 0.0f) / s1, 0.0f, 1.0f);
}

// Bin 0 is also a possible rounded result, so the flag, not the return value, tells the caller
// whether the frequency could be used.
std::size_t band_bin(float f, float hz_per_bin, bool& usable) {
  usable = std::isfinite(f) && f > 0.0f && std::isfinite(hz_per_bin) && hz_per_bin > 0.0f;
  return usable ? round_saturating<std::size_t>(f / hz_per_bin) : 0;
}

std::string joined_names(const std::vector<const BandTempogram*>& bands) {
  std::string out;
  for (const BandTempogram* b : bands) {
    if (!out.empty()) out += '+';
    out += b->name;
  }
  return out;
}

}  // namespace

// Expands each seed by the ratios 1, 1/2, 2, 1/3, 3, 2/3 and 3/2, so a beat detected at the wrong
// metrical level can still be corrected. A seed of 120 in the range 60 to 180 yields 60, 80, 120
// and 180; 40, 240 and 360 fall outside.
std::vector<float> metrical_candidates(std::span<const float> seeds, float min_bpm, float max_bpm) {
  std::vector<float> values;
  for (const float s : seeds) {
    for (const float v : {s, 0.5f * s, 2.0f * s, s * 0.33333334f, 3.0f * s, s * 0.6666667f, 1.5f * s}) {
      if (std::isfinite(v) && v >= min_bpm && v <= max_bpm) values.push_back(v);
    }
  }
  // Sorting puts near-duplicates side by side, which lets the next loop compare with the last kept
  // value alone.
  std::sort(values.begin(), values.end());
  std::vector<float> unique;
  for (const float v : values) {
    // The distance is measured from the last kept tempo, not the previous value: 100, 100.5 and
    // 101 reduce to 100 and 101. The lowest of a cluster is the one kept.
    if (unique.empty() || v - unique.back() >= 0.75f) unique.push_back(v);
  }
  return unique;
}

// Converts the split frequencies to half-open bin ranges: low is [first, low), mid is [low, high)
// and high is [high, end). At least one bin is required, because bins - 1 is unsigned. With 1025
// bins at 48000 Hz a bin is 23.4375 Hz wide, so a 200 Hz split falls at 8.53 and becomes bin 9.
BandEdges band_edges(std::size_t bins, std::uint32_t sample_rate, const TempogramOptions& options) {
  const float hz_per_bin =
      static_cast<float>(sample_rate) / static_cast<float>(std::max<std::size_t>(2 * bins - 2, 2));
  BandEdges e;
  // Bin 0 holds the constant component and is left out whenever there are other bins.
  e.first = bins > 1 ? 1 : 0;
  const std::size_t last = bins - 1;
  bool usable = false;
  const std::size_t low = band_bin(options.band_split_low_hz, hz_per_bin, usable);
  e.low = usable ? std::clamp(low, e.first, std::max(e.first, last)) : e.first;
  const std::size_t high = band_bin(options.band_split_high_hz, hz_per_bin, usable);
  // Keeps the mid band at least one bin wide even when the split frequencies are reversed or
  // unusable: with low at 9 and no usable high split, high becomes 10.
  e.high = std::max(usable ? std::min(high, last) : 0, e.low + 1);
  e.end = bins;
  // An upper limit of zero or less lets the high band run to the last bin; a positive one still
  // leaves it at least one bin where the spectrum has room.
  if (options.band_upper_hz > 0.0f) {
    const std::size_t upper = band_bin(options.band_upper_hz, hz_per_bin, usable);
    e.end = std::min(bins, std::max(usable ? std::min(upper, last) : 0, e.high + 1));
  }
  return e;
}

// Ranks the candidates, then lets a winner above 180 BPM give way to its half tempo unless the
// fast reading is clearly stronger. The result keeps the full ranking and an index into it, so a
// fold changes the index and not the order.
TempoChoice choose_scored_tempo(std::vector<ScoredTempo> scored, const TempoRange& range) {
  TempoChoice out;
  // Stability settles ties by input order, which is ascending tempo when the list comes from
  // scored_candidates.
  std::stable_sort(scored.begin(), scored.end(), [](const ScoredTempo& a, const ScoredTempo& b) {
    return greater_nan_last(a.score, b.score);
  });
  out.sorted = std::move(scored);
  if (out.sorted.empty()) return out;
  const ScoredTempo& top = out.sorted[0];
  const float half = 0.5f * top.bpm;
  if (top.bpm > 180.0f && half >= range.min_bpm && half <= range.max_bpm) {
    // The search runs in score order, so if two candidates lie near the half tempo the better
    // scored one is taken.
    const auto it = std::find_if(out.sorted.begin(), out.sorted.end(), [&](const ScoredTempo& s) {
      return std::fabs(s.bpm - half) < 0.75f;
    });
    if (it != out.sorted.end()) {
      // The small constant keeps the ratios finite when the half tempo has no support, and makes
      // them 1 when neither tempo has any.
      const float ac_ratio = (top.autocorr_norm + 1e-6f) / (it->autocorr_norm + 1e-6f);
      const float fft_ratio = (top.fft_norm + 1e-6f) / (it->fft_norm + 1e-6f);
      // The fast tempo survives only when both methods favour it by more than two to one. For 190
      // against 95, autocorrelation norms of 0.9 and 0.6 give a ratio of 1.5, so 95 is chosen
      // whatever the FFT ratio is.
      if (!(ac_ratio > 2.0f && fft_ratio > 2.0f)) {
        out.chosen = static_cast<std::size_t>(it - out.sorted.begin());
        log_debug(kTarget, [&] {
          return fmt::format(
              "Tempo-octave fold applied: {} -> {} (scores: high={}, half={}, ratios: autocorr={}, "
              "fft={})",
              plain_text(top.bpm), plain_text(it->bpm), plain_text(top.score),
              plain_text(it->score), plain_text(ac_ratio), plain_text(fft_ratio));
        });
      }
    }
  }
  const ScoredTempo& chosen = out.sorted[out.chosen];
  // The rival is always the second entry of the ranking. Scores of 0.8 and 0.6 give a confidence
  // of 0.25; after a fold the chosen score cannot exceed this rival's, so the confidence is 0.
  const float second = out.sorted.size() > 1 ? out.sorted[1].score : 0.0f;
  out.confidence = chosen.score > 1e-12f
                       ? std::clamp(std::fmax(chosen.score - second, 0.0f) / chosen.score, 0.0f, 1.0f)
                       : 0.0f;
  return out;
}

namespace {

// The full band's tempogram first, then, as the options ask, the low, mid
// and high bands' and the mel band's.
Result<std::vector<BandTempogram>, DspError> band_tempograms(std::span<const std::vector<float>> frames,
                                                             std::uint32_t sample_rate, std::uint32_t hop,
                                                             const TempoRange& range,
                                                             const TempogramOptions* options) {
  const NoveltySettings ns = settings_of(options);
  const std::size_t bins = frames[0].size();

  // This band is mandatory: an empty curve here is an error, while an empty curve from a narrower
  // band just leaves that band out.
  auto full = combined_novelty(frames, sample_rate, options);
  if (!full) return std::unexpected(full.error());
  if (full->empty()) return processing_error("Novelty curve is empty after extraction");
  std::vector<BandTempogram> bands;
  {
    auto b = band_tempogram(std::move(*full), "full", options ? options->full_band_weight : 1.0f,
                            sample_rate, hop, range);
    if (!b) return std::unexpected(b.error());
    bands.push_back(std::move(*b));
  }

  if (options != nullptr && options->use_multi_band) {
    const BandEdges e = band_edges(bins, sample_rate, *options);
    const std::size_t first = e.first, low_edge = e.low, high_edge = e.high, end = e.end;
    struct Spec {
      std::string_view name;
      std::size_t lo, hi;
      float weight;
    };
    const Spec specs[] = {{"low", first, low_edge, options->low_band_weight},
                          {"mid", low_edge, high_edge, options->mid_band_weight},
                          {"high", high_edge, end, options->high_band_weight}};
    for (const Spec& s : specs) {
      // A band dropped here seeds no candidates and casts no agreement vote, besides adding
      // nothing to the score. The range must span at least two bins, and the weight must be finite
      // and positive.
      if (s.hi < s.lo + 2 || !(std::isfinite(s.weight) && s.weight > 0.0f)) continue;
      // Sub-bands use the same three novelty kinds, mixing weights and smoothing as the full band,
      // restricted to their bins.
      auto sf = band_spectral_novelty(frames, ns.flux_width, s.lo, s.hi);
      if (!sf) return std::unexpected(sf.error());
      auto ef = band_energy_novelty(frames, s.lo, s.hi);
      if (!ef) return std::unexpected(ef.error());
      auto hf = band_hfc_novelty(frames, s.lo, s.hi);
      if (!hf) return std::unexpected(hf.error());
      auto curve = combine_novelty(*sf, *ef, *hf, ns.w_spectral, ns.w_energy, ns.w_hfc,
                                   ns.local_mean, ns.smoothing);
      if (curve.empty()) continue;
      auto b = band_tempogram(std::move(curve), s.name, s.weight, sample_rate, hop, range);
      if (!b) return std::unexpected(b.error());
      bands.push_back(std::move(*b));
    }
  }
  if (options != nullptr && options->use_mel_band) {
    // The mel curve is used as it comes, without the three-way mix. Its weight is not tested here,
    // so with a weight of 0 it still seeds candidates and votes on agreement, though it adds
    // nothing to the weighted sums.
    auto curve = mel_novelty(frames, sample_rate, options->mel_band_count, options->mel_flux_width,
                             options->mel_min_hz, options->mel_max_hz);
    if (!curve) return std::unexpected(curve.error());
    if (!curve->empty()) {
      auto b = band_tempogram(std::move(*curve), "mel", options->mel_band_weight, sample_rate, hop,
                              range);
      if (!b) return std::unexpected(b.error());
      bands.push_back(std::move(*b));
    }
  }
  return bands;
}

// Every band's eight strongest peaks of each tempogram and the full band's
// primary tempi, with their metrical relatives inside the range.
std::vector<float> seeded_candidates(const std::vector<BandTempogram>& bands, float primary_fft, float primary_ac,
                                     const TempoRange& range) {
  std::vector<float> seeds;
  for (const BandTempogram& b : bands) {
    for (std::size_t i = 0; i < std::min<std::size_t>(8, b.fft.size()); ++i) seeds.push_back(b.fft[i].bpm);
    for (std::size_t i = 0; i < std::min<std::size_t>(8, b.autocorr.size()); ++i) {
      seeds.push_back(b.autocorr[i].bpm);
    }
  }
  // 0 marks an empty list. Repeated seeds do no harm, since metrical_candidates merges tempi less
  // than 0.75 BPM apart.
  if (primary_fft > 0.0f) seeds.push_back(primary_fft);
  if (primary_ac > 0.0f) seeds.push_back(primary_ac);
  return metrical_candidates(seeds, range.min_bpm, range.max_bpm);
}

// Each candidate's weighted support in the scoring bands, with the bonus
// for agreeing bands and the penalties outside 60..180 BPM.
std::vector<ScoredTempo> scored_candidates(const std::vector<float>& unique, const std::vector<BandTempogram>& bands,
                                           const std::vector<const BandTempogram*>& scoring, float total,
                                           const TempoRange& range, const TempogramOptions* options) {
  const float threshold =
      options ? std::clamp(options->band_support_threshold, 0.0f, 1.0f) : 0.25f;
  const float bonus = options ? std::fmax(options->band_agreement_bonus, 0.0f) : 0.0f;
  // The tolerance is at least one grid step, so a candidate between two autocorrelation tempi
  // still finds its neighbour: a resolution of 1 gives 1 BPM, a resolution of 0.1 gives 0.5.
  const float ac_tolerance = std::fmax(range.resolution, 0.5f);
  const bool with_bonus =
      options != nullptr && (options->use_multi_band || options->use_mel_band) && bonus > 0.0f;
  std::vector<ScoredTempo> scored;
  scored.reserve(unique.size());
  for (const float c : unique) {
    float f_sum = 0.0f;
    float a_sum = 0.0f;
    for (const BandTempogram* b : scoring) {
      if (!(b->weight > 0.0f)) continue;
      // Dividing by the band's own peak puts spectral power and correlation averages on one 0 to 1
      // scale, so that only the weights decide how much a band counts.
      f_sum += std::clamp(support_in(b->fft, c, 0.75f) / b->fft_scale, 0.0f, 1.0f) * b->weight;
      a_sum += std::clamp(support_in(b->autocorr, c, ac_tolerance) / b->autocorr_scale, 0.0f, 1.0f) *
               b->weight;
    }
    ScoredTempo s;
    s.bpm = c;
    s.fft_norm = std::clamp(f_sum / total, 0.0f, 1.0f);
    s.autocorr_norm = std::clamp(a_sum / total, 0.0f, 1.0f);
    // The factors add up to 1, which keeps the score within 0 to 1 at this point: norms of 0.6 and
    // 0.8 give 0.27 + 0.44 = 0.71.
    s.score = 0.45f * s.fft_norm + 0.55f * s.autocorr_norm;
    if (with_bonus) {
      std::uint32_t agreeing = 0;
      // Votes come from every band but the full one, including bands left out of the scoring. One
      // method reaching the threshold is enough for a vote.
      for (const BandTempogram& b : bands) {
        if (b.name == "full") continue;
        const float fs = std::clamp(support_in(b.fft, c, 0.75f) / b.fft_scale, 0.0f, 1.0f);
        const float as = std::clamp(support_in(b.autocorr, c, ac_tolerance) / b.autocorr_scale, 0.0f, 1.0f);
        if (std::fmax(fs, as) >= threshold) ++agreeing;
      }
      // A single vote earns nothing; each further one adds one bonus share. Three votes with a
      // bonus of 0.1 multiply the score by 1.2, so scores can pass 1.
      if (agreeing > 1) s.score *= 1.0f + static_cast<float>(agreeing - 1) * bonus;
    }
    // Exactly 60 and 180 BPM are not reduced. The upper limit matches the fold limit in
    // choose_scored_tempo, so a faster tempo must win despite this reduction and then withstand
    // the comparison with its half.
    if (c > 180.0f) {
      s.score *= 0.8f;
    } else if (c < 60.0f) {
      s.score *= 0.9f;
    }
    scored.push_back(s);
  }
  return scored;
}

// Shared body of the two public estimates, which differ only in how much of the candidate list
// they return.
Result<TempogramEstimate, DspError> estimate_bpm_tempogram(
    std::span<const std::vector<float>> frames, std::uint32_t sample_rate, std::uint32_t hop,
    const TempoRange& range, const TempogramOptions* options) {
  log_debug(kTarget, [&] {
    return fmt::format(
        "Estimating BPM using tempogram: {} frames, sample_rate={}, hop_size={}, BPM range=[{}, {}]",
        frames.size(), sample_rate, hop, plain_text(range.min_bpm), plain_text(range.max_bpm));
  });
  // The bin count is taken from the first frame, and band_edges needs it to be at least 1.
  if (frames.empty() || frames[0].empty()) return invalid_input("Empty magnitude frames");
  auto band_result = band_tempograms(frames, sample_rate, hop, range, options);
  if (!band_result) return std::unexpected(band_result.error());
  const std::vector<BandTempogram> bands = std::move(*band_result);
  const float primary_fft = bands[0].fft.empty() ? 0.0f : bands[0].fft[0].bpm;
  const float primary_ac = bands[0].autocorr.empty() ? 0.0f : bands[0].autocorr[0].bpm;
  const float primary_fft_conf = primary_confidence(bands[0].fft);
  const float primary_ac_conf = primary_confidence(bands[0].autocorr);

  // Holds pointers into the band list, which is const and so cannot reallocate beneath them.
  std::vector<const BandTempogram*> scoring;
  for (const BandTempogram& b : bands) {
    // The conditional applies to the whole || expression: without options, or when they ask for
    // it, only the full band scores; otherwise every band does.
    if (options == nullptr || options->score_full_band_only ? b.name == "full" : true) {
      scoring.push_back(&b);
    }
  }
  float total = 0.0f;
  for (const BandTempogram* b : scoring) total += std::fmax(b->weight, 0.0f);
  // With no positive weight the sums are 0 as well, so the floor turns 0 / 0 into a score of 0.
  total = std::fmax(total, 1e-6f);
  if (std::all_of(bands.begin(), bands.end(),
                  [](const BandTempogram& b) { return b.fft.empty() && b.autocorr.empty(); })) {
    return processing_error("Both FFT and autocorrelation tempograms are empty");
  }

  const std::vector<float> unique = seeded_candidates(bands, primary_fft, primary_ac, range);
  // Past this check the ranking has at least one entry, which makes indexing it by the chosen
  // position valid.
  if (unique.empty()) return processing_error("No BPM candidates could be scored");

  const TempoChoice choice = choose_scored_tempo(scored_candidates(unique, bands, scoring, total, range, options), range);
  const ScoredTempo* chosen = &choice.sorted[choice.chosen];
  const float confidence = choice.confidence;
  // Counts, from 0 to 2, how many of the full band's primary tempi lie within 2 BPM of the final
  // choice. After a fold from 190 to 95, a primary tempo of 190 no longer counts.
  std::uint32_t agreement = 0;
  if (primary_fft > 0.0f && std::fabs(primary_fft - chosen->bpm) <= 2.0f) ++agreement;
  if (primary_ac > 0.0f && std::fabs(primary_ac - chosen->bpm) <= 2.0f) ++agreement;

  log_debug(kTarget, [&] {
    std::vector<const BandTempogram*> all;
    for (const BandTempogram& b : bands) all.push_back(&b);
    std::string text = fmt::format(
        "Tempogram metrical selection: chosen {} BPM (score={}, conf={}, fft_norm={}, "
        "autocorr_norm={}), primary FFT={} (conf={}), primary Autocorr={} (conf={}), "
        "variants=seed=[{}], score=[{}]",
        plain_text(chosen->bpm), plain_text(chosen->score), plain_text(confidence),
        plain_text(chosen->fft_norm), plain_text(chosen->autocorr_norm), plain_text(primary_fft),
        plain_text(primary_fft_conf), plain_text(primary_ac), plain_text(primary_ac_conf),
        joined_names(all), joined_names(scoring));
    return text;
  });
  const std::vector<ScoredTempo>& ranked = choice.sorted;
  if (ranked.size() >= 2) {
    log_debug(kTarget, [&] {
      return fmt::format("Runner-up {} BPM (score={}, fft_norm={}, autocorr_norm={})",
                         plain_text(ranked[1].bpm), plain_text(ranked[1].score),
                         plain_text(ranked[1].fft_norm), plain_text(ranked[1].autocorr_norm));
    });
  }
  for (std::size_t i = 0; i < std::min<std::size_t>(5, ranked.size()); ++i) {
    log_debug(kTarget, [&] {
      return fmt::format("Top {}: {} BPM (score={}, fft_norm={}, autocorr_norm={})", i + 1,
                         plain_text(ranked[i].bpm), plain_text(ranked[i].score),
                         plain_text(ranked[i].fft_norm), plain_text(ranked[i].autocorr_norm));
    });
  }
  TempogramEstimate out;
  out.bpm = chosen->bpm;
  out.confidence = confidence;
  out.method_agreement = agreement;
  // The ranking is in score order, so a folded choice is not its first entry; the chosen tempo is
  // passed along to identify it.
  out.candidates = mark_selected_candidates(ranked, chosen->bpm);
  return out;
}

}  // namespace

// Reads its settings through settings_of, as the sub-bands do, so all of these curves share the
// same defaults when no options are given.
Result<std::vector<float>, DspError> combined_novelty(std::span<const std::vector<float>> frames,
                                                      std::uint32_t sample_rate,
                                                      const TempogramOptions* options) {
  const NoveltySettings ns = settings_of(options);
  auto sf = spectral_novelty(frames, ns.flux_width);
  if (!sf) return std::unexpected(sf.error());
  auto ef = energy_novelty(frames);
  if (!ef) return std::unexpected(ef.error());
  auto hf = hfc_novelty(frames, sample_rate);
  if (!hf) return std::unexpected(hf.error());
  return combine_novelty(*sf, *ef, *hf, ns.w_spectral, ns.w_energy, ns.w_hfc, ns.local_mean,
                         ns.smoothing);
}

Result<TempogramEstimate, DspError> tempogram_estimate(std::span<const std::vector<float>> frames,
                                                       std::uint32_t sample_rate,
                                                       std::uint32_t hop_size,
                                                       std::size_t max_candidates,
                                                       const TempoRange& range,
                                                       const TempogramOptions* options) {
  auto e = estimate_bpm_tempogram(frames, sample_rate, hop_size, range, options);
  // Trimming comes after the selection, so the limit affects neither tempo nor confidence. The
  // best scored entries remain, and a limit of 0 empties the list.
  if (e && e->candidates.size() > max_candidates) e->candidates.resize(max_candidates);
  return e;
}

Result<TempogramEstimate, DspError> tempogram_bpm(std::span<const std::vector<float>> frames,
                                                  std::uint32_t sample_rate,
                                                  std::uint32_t hop_size, const TempoRange& range,
                                                  const TempogramOptions* options) {
  auto e = estimate_bpm_tempogram(frames, sample_rate, hop_size, range, options);
  if (e) e->candidates.clear();
  return e;
}

}  // namespace mln::tempo
