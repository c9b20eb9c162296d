#include "core/bpm/tempo_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/base/saturating_sub.hpp"
#include "core/pcm/channel_conversion.hpp"
#include "core/tempo/analysis_config.hpp"
#include "core/tempo/analyze_audio.hpp"

namespace mln::bpm {
namespace {

constexpr std::uint64_t kEnergyFrame = 1024;
constexpr std::uint64_t kEnergyHop = 512;
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

float clamp_unit(float v) noexcept { return std::clamp(v, 0.0f, 1.0f); }

TempoCandidate candidate(std::string_view source, std::string_view method, float bpm, float confidence,
                         bool selected) {
  return {std::string(source), std::string(method), bpm, confidence, selected};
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

}  // namespace

std::string TempoError::message() const { return fmt::format("analysis failed: {}", text_); }

std::optional<float> onset_interval_estimate(std::span<const float> mono, std::uint32_t sample_rate) {
  const std::uint64_t n = mono.size();
  if (n == 0 || sample_rate == 0 || n < kEnergyFrame) return std::nullopt;

  std::vector<std::uint64_t> starts;
  std::vector<float> rms;
  const std::uint64_t frames = (n - kEnergyFrame) / kEnergyHop + 1;
  starts.reserve(frames);
  rms.reserve(frames);
  float peak_rms = 0.0f;
  for (std::uint64_t start = 0; start + kEnergyFrame <= n; start += kEnergyHop) {
    float sum = 0.0f;
    for (std::uint64_t i = start; i < start + kEnergyFrame; ++i) sum += mono[i] * mono[i];
    const float r = std::sqrt(sum / static_cast<float>(kEnergyFrame));
    starts.push_back(start);
    rms.push_back(r);
    if (r > peak_rms) peak_rms = r;
  }
  if (peak_rms <= kEpsilon || rms.size() < 3) return std::nullopt;

  const auto gap = static_cast<std::uint64_t>(static_cast<double>(sample_rate) * 0.15);
  std::vector<std::uint64_t> peaks;
  std::uint64_t last = 0;
  for (std::size_t j = 1; j + 1 < rms.size(); ++j) {
    const std::uint64_t since_last = saturating_sub(starts[j], last);
    if (rms[j] / peak_rms >= 0.35f && rms[j] >= rms[j - 1] && rms[j] >= rms[j + 1] && since_last >= gap) {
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

TempoAnalysis tempo_from_library_result(const tempo::AnalysisResult& library,
                                        std::optional<float> onset_estimate_bpm, std::uint64_t sample_count,
                                        std::uint32_t sample_rate, std::uint64_t trim_start_samples,
                                        BpmRange range, const BeatAccents& accents) {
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
    const bool on_double = std::abs(c - 2.0f * library_bpm) <= 2.5f;
    const bool on_half = std::abs(c - 0.5f * library_bpm) <= 2.5f;
    if (range.contains(c) && (on_double || on_half)) {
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
  const std::optional<float> estimate = onset_interval_estimate(mono.samples, mono.sample_rate);
  return tempo_from_library_result(*library, estimate, mono.samples.size(), mono.sample_rate,
                                   library->metadata.trim_start_samples, range,
                                   beat_accents(mono.samples, mono.sample_rate));
}

}  // namespace mln::bpm
