#include "core/bpm/tempo_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/pcm/channel_conversion.hpp"
#include "core/tempo/analysis_config.hpp"
#include "core/tempo/analyze_audio.hpp"

namespace mln::bpm {
namespace {

constexpr std::uint64_t kEnergyFrame = 1024;
constexpr std::uint64_t kEnergyHop = 512;
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
// A peak of the onset-interval estimate rises 3.5 dB over the lowest level
// of the 8 frames (about 90 ms at 44.1 kHz) before it.
constexpr float kRise = 1.5f;
constexpr std::size_t kRiseFrames = 8;
// A relative's grid must hold one band's accents by this much more than the
// decided tempo's grid, and neither band's by less than this share of it.
constexpr double kDrumMargin = 1.25;
constexpr double kBandFloor = 0.95;
// The grid at 3/2 has half as many points again and shares only every
// third with the slower one: holding the accents as well on average
// (neither band below this share) is already the better reading. Popped
// "and"s under sixteenth hats fill the slower, dotted grid as well.
constexpr double kDenserFloor = 0.9;
constexpr float kEdgeSlack = 0.05f;
// The hits the estimate counts, and those a faster beat must be heard in
// too: 9 dB and 3.7 dB below the loudest.
constexpr float kLoudHits = 0.35f;
constexpr float kLoudestHits = 0.65f;

float clamp_unit(float v) noexcept { return std::clamp(v, 0.0f, 1.0f); }

TempoCandidate candidate(std::string_view source, std::string_view method, float bpm, float confidence,
                         bool selected) {
  return {std::string(source), std::string(method), bpm, confidence, selected};
}

// The library's own reading within 1.5 % of `bpm`, the nearest; else `bpm`.
float tempogram_reading_near(std::span<const TempoCandidate> candidates, float bpm) {
  float out = bpm;
  float distance = 0.015f * bpm;
  for (const TempoCandidate& c : candidates) {
    if (c.source != "beatlune-dsp-tempogram") continue;
    const float d = std::abs(c.bpm - bpm);
    if (d <= distance) {
      distance = d;
      out = c.bpm;
    }
  }
  return out;
}

// The strongest accent within 60 ms (a fifth of the period at most) of each beat.
std::vector<float> accents_at_beats(std::span<const Accent> accents, std::span<const BeatMark> beats) {
  std::vector<float> out(beats.size(), 0.0f);
  if (beats.size() < 2) return out;
  const double period =
      static_cast<double>(beats.back().time_s - beats.front().time_s) / static_cast<double>(beats.size() - 1);
  const double reach = std::min(0.06, 0.2 * period);
  std::size_t j = 0;
  for (std::size_t i = 0; i < beats.size(); ++i) {
    const double t = beats[i].time_s;
    while (j < accents.size() && static_cast<double>(accents[j].time_s) < t - reach) ++j;
    for (std::size_t k = j; k < accents.size() && static_cast<double>(accents[k].time_s) <= t + reach; ++k) {
      out[i] = std::max(out[i], accents[k].strength);
    }
  }
  return out;
}

// The RMS of 1024-sample frames every 512 samples, with each frame's start.
struct EnergyFrames {
  std::vector<std::uint64_t> starts;
  std::vector<float> rms;
  float peak = 0.0f;
};

EnergyFrames energy_frames(std::span<const float> mono) {
  EnergyFrames out;
  const std::uint64_t n = mono.size();
  if (n < kEnergyFrame) return out;
  const std::uint64_t frames = (n - kEnergyFrame) / kEnergyHop + 1;
  out.starts.reserve(frames);
  out.rms.reserve(frames);
  for (std::uint64_t start = 0; start + kEnergyFrame <= n; start += kEnergyHop) {
    float sum = 0.0f;
    for (std::uint64_t i = start; i < start + kEnergyFrame; ++i) sum += mono[i] * mono[i];
    const float r = std::sqrt(sum / static_cast<float>(kEnergyFrame));
    out.starts.push_back(start);
    out.rms.push_back(r);
    out.peak = std::max(out.peak, r);
  }
  return out;
}

// The median spacing of the frames' peaks at `loudness` of the loudest or
// more, as BPM (onset_interval_estimate).
std::optional<float> interval_estimate(const EnergyFrames& frames, std::uint32_t sample_rate, float loudness) {
  const std::vector<std::uint64_t>& starts = frames.starts;
  const std::vector<float>& rms = frames.rms;
  const float peak_rms = frames.peak;
  if (sample_rate == 0 || peak_rms <= kEpsilon || rms.size() < 3) return std::nullopt;

  const auto gap = static_cast<std::uint64_t>(static_cast<double>(sample_rate) * 0.15);
  std::vector<std::uint64_t> peaks;
  std::uint64_t last = 0;
  for (std::size_t j = 1; j + 1 < rms.size(); ++j) {
    const std::uint64_t since_last = saturating_sub(starts[j], last);
    // On a mix every sixteenth's hat is a loud maximum of a level that never
    // drops; a peak must be a hit, rising well above the level just before.
    float before = rms[j - 1];
    for (std::size_t k = j >= kRiseFrames ? j - kRiseFrames : 0; k < j; ++k) before = std::min(before, rms[k]);
    if (rms[j] / peak_rms >= loudness && rms[j] >= rms[j - 1] && rms[j] >= rms[j + 1] && since_last >= gap &&
        rms[j] >= kRise * before) {
      peaks.push_back(starts[j]);
      last = starts[j];
    }
  }
  if (peaks.size() < 4) return std::nullopt;

  std::vector<float> intervals;
  intervals.reserve(peaks.size() - 1);
  for (std::size_t k = 0; k + 1 < peaks.size(); ++k) {
    const float seconds = static_cast<float>(peaks[k + 1] - peaks[k]) / static_cast<float>(sample_rate);
    if (seconds > 0.05f) intervals.push_back(seconds);
  }
  if (intervals.empty()) return std::nullopt;
  std::sort(intervals.begin(), intervals.end());
  // The upper median for an even count.
  const float tempo = 60.0f / intervals[intervals.size() / 2];
  if (!(tempo >= 40.0f && tempo <= 240.0f)) return std::nullopt;
  return tempo;
}

}  // namespace

std::string TempoError::message() const { return fmt::format("analysis failed: {}", text_); }

std::optional<float> onset_interval_estimate(std::span<const float> mono, std::uint32_t sample_rate,
                                             float loudness) {
  return interval_estimate(energy_frames(mono), sample_rate, loudness);
}

double accent_grid_fit(std::span<const Accent> accents, float bpm) {
  if (accents.size() < 2 || !(bpm > 0.0f) || !std::isfinite(bpm)) return 0.0;
  // Strengths on a 10 ms raster, each spread over the reach either side.
  constexpr double kStep = 0.01;
  const double period = 60.0 / static_cast<double>(bpm);
  const double start = accents.front().time_s;
  const double end = accents.back().time_s;
  if (!(end - start >= 2.0 * period)) return 0.0;
  const auto bins = static_cast<std::size_t>((end - start) / kStep) + 1;
  const auto reach = static_cast<std::size_t>(std::lround(std::min(0.04, 0.1 * period) / kStep));
  std::vector<float> raw(bins, 0.0f);
  for (const Accent& a : accents) {
    const auto at = static_cast<std::size_t>(std::lround((a.time_s - start) / kStep));
    if (at < bins) raw[at] = std::max(raw[at], a.strength);
  }
  std::vector<float> near(bins, 0.0f);
  for (std::size_t i = 0; i < bins; ++i) {
    if (raw[i] <= 0.0f) continue;
    for (std::size_t j = i > reach ? i - reach : 0; j <= std::min(bins - 1, i + reach); ++j) {
      near[j] = std::max(near[j], raw[i]);
    }
  }
  double best = 0.0;
  for (double phase = 0.0; phase < period; phase += kStep) {
    double sum = 0.0;
    std::size_t count = 0;
    for (double t = phase; t <= end - start; t += period) {
      const auto at = static_cast<std::size_t>(std::lround(t / kStep));
      if (at >= bins) break;
      sum += near[at];
      ++count;
    }
    if (count > 0) best = std::max(best, sum / static_cast<double>(count));
  }
  return best;
}

std::optional<float> drum_pattern_tempo(const BeatAccents& accents, float bpm, BpmRange range) {
  const double low = accent_grid_fit(accents.low, bpm);
  const double snare = accent_grid_fit(accents.snare, bpm);
  // A slower relative's sparser grid finds strong accents more easily: it
  // must also beat the decided tempo's half-time grid, which holds the same
  // beats but every other one.
  const double half_low = std::max(low, accent_grid_fit(accents.low, 0.5f * bpm));
  const double half_snare = std::max(snare, accent_grid_fit(accents.snare, 0.5f * bpm));
  // The faster relatives first: a faster beat misread as slower is the
  // common case (the library ranks equal readings by tempo, slowest first).
  for (const float ratio : {1.5f, 4.0f / 3.0f, 2.0f / 3.0f, 0.75f}) {
    const float y = bpm * ratio;
    if (!range.contains(y)) continue;
    const double base_low = ratio > 1.0f ? low : half_low;
    const double base_snare = ratio > 1.0f ? snare : half_snare;
    const double y_low = accent_grid_fit(accents.low, y);
    const double y_snare = accent_grid_fit(accents.snare, y);
    const bool no_worse = y_low >= kBandFloor * base_low && y_snare >= kBandFloor * base_snare;
    const bool clearly_better = y_low >= kDrumMargin * base_low || y_snare >= kDrumMargin * base_snare;
    const bool denser_holds = ratio == 1.5f && low > 0.0 && snare > 0.0 && y_low >= kDenserFloor * low &&
                              y_snare >= kDenserFloor * snare && y_low / low + y_snare / snare >= 2.0;
    if ((no_worse && clearly_better && y_low + y_snare > 0.0) || denser_holds) {
      log_debug(kGridLogTarget, [&] {
        return fmt::format("tempo: the drums hold {:.2f} x {:.2f} BPM = {:.2f}: low accents fit {:.3f} -> {:.3f}, "
                           "snare accents {:.3f} -> {:.3f}",
                           ratio, bpm, y, base_low, y_low, base_snare, y_snare);
      });
      return y;
    }
  }
  return std::nullopt;
}

TempoAnalysis tempo_from_library_result(const tempo::AnalysisResult& library,
                                        std::optional<float> onset_estimate_bpm, std::uint64_t sample_count,
                                        std::uint32_t sample_rate, std::uint64_t trim_start_samples,
                                        BpmRange range, const BeatAccents& accents, bool loudest_hits_agree) {
  TempoAnalysis out;
  auto& candidates = out.candidates;
  const float library_bpm = library.bpm;
  const float library_confidence = library.bpm_confidence;

  if (const auto& tempogram = library.metadata.tempogram_candidates) {
    for (const tempo::TempogramCandidate& c : *tempogram) {
      candidates.push_back(candidate("beatlune-dsp-tempogram", c.selected ? "selected" : "candidate", c.bpm,
                                     clamp_unit(c.score), c.selected));
    }
  }
  if (onset_estimate_bpm) {
    candidates.push_back(
        candidate("music-core-onset-interval", "onset_peak_interval", *onset_estimate_bpm, 0.7f, false));
  }
  if (candidates.empty()) {
    candidates.push_back(candidate("beatlune-dsp", "selected", library_bpm, clamp_unit(library_confidence), true));
  }
  const float metrical_confidence = clamp_unit(0.75f * library_confidence);
  for (auto [factor, method] : {std::pair{0.5f, "half_time"}, std::pair{2.0f, "double_time"}}) {
    const float bpm = factor * library_bpm;
    if (range.contains(bpm)) {
      candidates.push_back(candidate("music-core-metrical-check", method, bpm, metrical_confidence, false));
    }
  }

  float final_bpm = library_bpm;
  float final_confidence = library_confidence;
  bool corrected = false;
  const auto onset = std::find_if(candidates.begin(), candidates.end(),
                                  [](const TempoCandidate& c) { return c.method == "onset_peak_interval"; });
  if (onset != candidates.end()) {
    const float c = onset->bpm;
    // On a mix the hits come every eighth as often as every beat: a faster
    // beat must be heard in the loudest hits too.
    const bool on_double = std::abs(c - 2.0f * library_bpm) <= 2.5f && loudest_hits_agree;
    const bool on_half = std::abs(c - 0.5f * library_bpm) <= 2.5f;
    if (range.contains(c) && (on_double || on_half)) {
      log_debug(kGridLogTarget, [&] {
        return fmt::format("tempo: {:.2f} -> {:.2f} BPM: the onset-interval estimate lies on the {} of the library's "
                           "reading{}",
                           library_bpm, c, on_double ? "double" : "half",
                           on_double ? ", and the loudest hits agree" : "");
      });
      corrected = true;
      final_bpm = c;
      const float from_estimate = 0.9f * onset->confidence;
      final_confidence = std::isnan(library_confidence) ? from_estimate : std::max(from_estimate, library_confidence);
    }
  }
  if (corrected) {
    for (TempoCandidate& c : candidates) c.selected = false;
    candidates.push_back(candidate("music-core-half-double-correction", "selected_correction", final_bpm,
                                   final_confidence, true));
  }
  // The caller's range holds the tempo: one outside it is read at the
  // double or half inside it; then the drums may ask for a relative.
  // A reading just outside (within 5 % of an edge) is the same tempo read a
  // little off: it is taken at the library's nearest reading inside, or at
  // the edge.
  std::string_view reread;
  if (!range.contains(final_bpm) && std::isfinite(final_bpm) && final_bpm > 0.0f && range.min_bpm > 0.0f) {
    const float edge = final_bpm < range.min_bpm ? range.min_bpm : range.max_bpm;
    float folded = final_bpm;
    if (std::abs(final_bpm - edge) <= kEdgeSlack * edge) {
      folded = edge;
      float distance = kEdgeSlack * edge;
      for (const TempoCandidate& c : candidates) {
        if (c.source == "beatlune-dsp-tempogram" && range.contains(c.bpm) && std::abs(c.bpm - final_bpm) <= distance) {
          distance = std::abs(c.bpm - final_bpm);
          folded = c.bpm;
        }
      }
    } else {
      for (int i = 0; i < 8 && folded < range.min_bpm; ++i) folded *= 2.0f;
      for (int i = 0; i < 8 && folded > range.max_bpm; ++i) folded *= 0.5f;
      if (range.contains(folded)) folded = tempogram_reading_near(candidates, folded);
    }
    if (range.contains(folded)) {
      log_debug(kGridLogTarget, [&] {
        return fmt::format("tempo: {:.2f} -> {:.2f} BPM: outside {}..{}, read inside it", final_bpm, folded,
                           range.min_bpm, range.max_bpm);
      });
      final_bpm = folded;
      reread = "range_fold";
    }
  }
  if (range.contains(final_bpm)) {
    if (const std::optional<float> drums = drum_pattern_tempo(accents, final_bpm, range)) {
      final_bpm = tempogram_reading_near(candidates, *drums);
      reread = "drum_pattern";
    }
  }
  if (!reread.empty()) {
    corrected = true;
    for (TempoCandidate& c : candidates) c.selected = false;
    candidates.push_back(candidate("music-core-metrical-check", reread, final_bpm, clamp_unit(final_confidence), true));
  }

  const double offset_s =
      sample_rate != 0 ? static_cast<double>(trim_start_samples) / static_cast<double>(sample_rate) : 0.0;
  std::vector<float> onsets;
  onsets.reserve(library.metadata.onset_times.size());
  for (const float t : library.metadata.onset_times) onsets.push_back(static_cast<float>(t + offset_s));

  std::vector<BeatMark> grid_input;
  if (corrected) {
    grid_input = uniform_grid_from_zero(sample_count, sample_rate, final_bpm, final_confidence);
  } else {
    const auto& beats = library.beat_grid.beats;
    const float strength = clamp_unit(library.grid_stability);
    grid_input.reserve(beats.size());
    for (std::size_t i = 0; i < beats.size(); ++i) {
      grid_input.push_back({i, static_cast<float>(static_cast<double>(beats[i]) + offset_s), strength});
    }
  }

  GridResult grid =
      sanitize_beat_grid(std::move(grid_input), sample_count, sample_rate, corrected, final_bpm,
                         final_confidence, onsets, accents);
  out.beats = std::move(grid.beats);
  out.grid_source = std::move(grid.grid_source);
  out.grid_note = std::move(grid.grid_note);
  out.beat_interval_s = grid.beat_interval_s;
  out.first_beat_s = grid.first_beat_s;
  out.grid_confidence = grid.grid_confidence;
  out.grid_changed = grid.grid_changed;
  out.grid_monotonic = grid.grid_monotonic;
  out.bpm = final_bpm;
  out.confidence = clamp_unit(final_confidence);
  out.beat_accents = accents_at_beats(accents.low, out.beats);
  return out;
}

Result<TempoAnalysis, TempoError> analyze_tempo(const pcm::AudioBuffer& recording, BpmRange range) {
  // A mono recording is read in place: its mixdown would be an identical copy.
  std::optional<pcm::AudioBuffer> mixed;
  if (!recording.layout.is_mono()) mixed = pcm::downmix_to_mono(recording);
  const pcm::AudioBuffer& mono = mixed ? *mixed : recording;
  if (mono.samples.empty()) return std::unexpected(TempoError("cannot analyze tempo for empty audio"));

  tempo::AnalysisConfig config = tempo::default_analysis_config();
  config.emit_tempogram_candidates = true;
  config.tempogram_max_candidates = 8;
  auto library = tempo::analyze_audio(mono.samples, mono.sample_rate, config);
  if (!library) {
    return std::unexpected(TempoError(fmt::format("beatlune tempo failed: {}", library.error().message())));
  }
  const EnergyFrames frames = energy_frames(mono.samples);
  const std::optional<float> estimate = interval_estimate(frames, mono.sample_rate, kLoudHits);
  const std::optional<float> loudest = interval_estimate(frames, mono.sample_rate, kLoudestHits);
  const bool agree = estimate && loudest && std::abs(*estimate - *loudest) <= 2.5f;
  return tempo_from_library_result(*library, estimate, mono.samples.size(), mono.sample_rate,
                                   library->metadata.trim_start_samples, range,
                                   beat_accents(mono.samples, mono.sample_rate), agree);
}

}  // namespace mln::bpm
