/*
 * Takes raw samples through to a filled tempo and key result. A private copy is normalised and
 * trimmed if enabled, then gives energy-flux onsets and a magnitude spectrogram. Voting among
 * several detectors may replace the onset list, which feeds both the tempo decision and the beat
 * grid; the key stage reads the signal, the spectrogram and the beats. An error from a main stage
 * ends the run, while a failed extra detector, vote or beat grid is logged and a fallback is used.
 * Warnings and scores come last because they read the finished estimates.
 */
#include "core/tempo/analyze_audio.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/tempo/beat_grid.hpp"
#include "core/tempo/chroma_spectrogram.hpp"
#include "core/tempo/confidence.hpp"
#include "core/tempo/key_stage.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/normalization.hpp"
#include "core/tempo/onset_consensus.hpp"
#include "core/tempo/onset_energy_flux.hpp"
#include "core/tempo/onset_hfc_hpss.hpp"
#include "core/tempo/onset_spectral_flux.hpp"
#include "core/tempo/shared_features.hpp"
#include "core/tempo/silence_trim.hpp"
#include "core/tempo/tempo_decision.hpp"
#include "core/cancel/thread_cancel.hpp"

// Sections: onset conversion; the onset stage; the pipeline.

namespace mln::tempo {

namespace {

// Samples copied between two cancellation checks.
constexpr std::size_t kCancelBlock = 16384;

constexpr std::string_view kTarget = log_target::kAnalysis;

// Frame indices to sample positions below `length`, ascending and distinct.
std::vector<std::uint64_t> onset_frames_to_samples(std::span<const std::uint64_t> frames,
                                                   std::uint64_t hop, std::uint64_t length) {
  std::vector<std::uint64_t> out;
  out.reserve(frames.size());
  for (const std::uint64_t f : frames) {
    std::uint64_t p = 0;
    // The checked multiply drops a product that overflows, which could otherwise wrap to a small
    // position and pass the length test. With hop 512 and length 1000, frames 0, 1 and 2 give 0
    // and 512; 1024 is dropped.
    if (!__builtin_mul_overflow(f, hop, &p) && p < length) out.push_back(p);
  }
  // Sorting has to come first, as unique only removes equal neighbours.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Turns a failed detector into an empty list, so that the vote goes on with the others; the name
// appears in the warning.
std::vector<std::uint64_t> or_empty(Result<std::vector<std::uint64_t>, DspError> r,
                                    std::string_view what) {
  if (r) return std::move(*r);
  log_warn(kTarget, [&] { return fmt::format("{} onset detection failed: {}", what, r.error().message()); });
  return {};
}

// The consensus of the four detectors, or the energy-flux onsets when it
// yields nothing.
std::vector<std::uint64_t> consensus_onsets(const std::vector<std::uint64_t>& energy,
                                            std::span<const std::vector<float>> frames,
                                            std::size_t length, std::uint32_t sample_rate,
                                            const AnalysisConfig& c) {
  const std::uint64_t hop = c.hop_size;
  OnsetLists lists;
  // These are sample positions already, while the other detectors return frame indices that need
  // converting.
  lists.energy_flux = energy;
  lists.spectral_flux = onset_frames_to_samples(
      or_empty(detect_spectral_flux_onsets(frames, c.onset_threshold_percentile), "Spectral flux"), hop, length);
  lists.hfc = onset_frames_to_samples(
      or_empty(detect_hfc_onsets(frames, sample_rate, c.onset_threshold_percentile), "HFC"), hop, length);
  if (c.enable_hpss_onsets) {
    auto hpss = hpss_separate(frames, c.hpss_margin);
    // A placeholder error; both branches below replace it before it is read.
    Result<std::vector<std::uint64_t>, DspError> onsets = std::unexpected(DspError{});
    if (hpss) {
      // Only the percussive part is read from here on, so the harmonic one is dropped before the
      // detector runs.
      hpss->harmonic = {};
      onsets = detect_hpss_onsets(hpss->percussive, c.onset_threshold_percentile);
    } else {
      onsets = std::unexpected(hpss.error());
    }
    lists.hpss = onset_frames_to_samples(or_empty(std::move(onsets), "HPSS"), hop, length);
  }
  log_debug(kTarget, [&] {
    return fmt::format(
        "Onset detectors: energy_flux(samples)={}, spectral_flux(samples)={}, hfc(samples)={}, hpss(samples)={}",
        lists.energy_flux.size(), lists.spectral_flux.size(), lists.hfc.size(), lists.hpss.size());
  });
  // The list sizes are logged before this call because the lists are moved into it.
  auto voted = vote_onsets(std::move(lists), c.onset_consensus_weights, c.onset_consensus_tolerance_ms,
                           sample_rate);
  if (!voted) {
    log_warn(kTarget, [&] { return fmt::format("Onset consensus voting failed: {}", voted.error().message()); });
    return energy;
  }
  std::vector<std::uint64_t> strong;
  std::vector<std::uint64_t> all;
  for (const OnsetCandidate& o : *voted) {
    // A cluster is strong when at least two methods agree. With method counts 1, 2 and 3, the last
    // two are used; the full list serves only when no cluster is strong.
    if (o.method_count >= 2) strong.push_back(o.sample_position);
    all.push_back(o.sample_position);
  }
  // Taken before duplicates go, so the logged strong count can be larger than the number chosen.
  const std::size_t strong_count = strong.size();
  for (auto* list : {&strong, &all}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  std::vector<std::uint64_t>& chosen = strong.empty() ? all : strong;
  if (chosen.empty()) {
    log_debug(kTarget, [] { return std::string("Onset consensus produced no candidates; using energy-flux onsets"); });
    return energy;
  }
  log_debug(kTarget, [&] {
    return fmt::format("Onset consensus: chosen {} onsets (strong>=2 methods: {}, total_clusters: {})",
                       chosen.size(), strong_count, voted->size());
  });
  // A reference is not moved from implicitly, so without the move this return would copy the list.
  return std::move(chosen);
}

// Whole seconds and the remaining nanoseconds are converted apart: 1.25 s becomes 1 + 0.25, then
// 1250 ms.
float elapsed_ms(std::chrono::steady_clock::time_point start) {
  const auto d = std::chrono::steady_clock::now() - start;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
  return (static_cast<float>(secs.count()) + static_cast<float>(nanos.count()) / 1e9f) * 1000.0f;
}

}  // namespace

// Needs the grid and key fields filled in first. A run without a grid or a key still has 0 in them
// and so gets these warnings too. The limits are strict, so a value equal to its limit raises
// nothing.
void add_result_warnings(AnalysisResult& result, bool bpm_failed) {
  AnalysisMetadata& m = result.metadata;
  if (bpm_failed) m.warnings.push_back("BPM detection failed: insufficient onsets or estimation error");
  if (result.grid_stability < 0.5f) {
    m.warnings.push_back(fmt::format("Low beat grid stability: {} (may indicate tempo variation)",
                                     plain_text(result.grid_stability)));
  }
  if (result.key_confidence < 0.3f) {
    m.warnings.push_back(fmt::format("Low key detection confidence: {} (may indicate ambiguous or atonal music)",
                                     plain_text(result.key_confidence)));
  }
  if (result.key_clarity < 0.2f) {
    m.warnings.push_back(fmt::format("Low key clarity: {} (track may be atonal or have weak tonality)",
                                     plain_text(result.key_clarity)));
    // Only low clarity sets the flag; low confidence alone adds just its warning.
    m.flags.push_back(AnalysisFlag::WeakTonality);
  }
}

// The caller's samples are read only while the copy is built; later stages change and read that
// copy, so the caller's buffer stays as it was.
Result<AnalysisResult, DspError> analyze_audio(std::span<const float> samples,
                                               std::uint32_t sample_rate, AnalysisConfig config) {
  const auto start = std::chrono::steady_clock::now();
  log_debug(kTarget, [&] { return fmt::format("Starting audio analysis: {} samples at {} Hz", samples.size(), sample_rate); });
  if (samples.empty()) return invalid_input("Empty audio samples");
  if (sample_rate == 0) return invalid_input("Invalid sample rate");
  // A block at a time: the first touch of a long recording's copy takes a
  // while, and a cancelled analysis stops within a block.
  std::vector<float> owned;
  // Reserving once keeps the inserts below from moving the data again as it grows.
  owned.reserve(samples.size());
  for (std::size_t i = 0; i < samples.size(); i += kCancelBlock) {
    cancel::interruption_point();
    // The last block is shorter: 40000 samples are copied as 16384, 16384 and 7232.
    const auto block = samples.subspan(i, std::min(kCancelBlock, samples.size() - i));
    owned.insert(owned.end(), block.begin(), block.end());
  }

  // Runs before trimming, so the silence threshold applies to the scaled signal; swapping the two
  // could change what is cut.
  if (config.enable_normalization) {
    const NormalizationParams params{-14.0f, 1.0f, config.normalization_method};
    if (auto r = normalize_audio(owned, params, static_cast<float>(sample_rate)); !r) {
      return std::unexpected(r.error());
    }
  } else {
    log_debug(kTarget, [] { return std::string("Skipping normalization (enable_normalization=false)"); });
  }

  std::uint64_t trim_start = 0;
  if (config.enable_silence_trimming) {
    auto regions = trim_silence_in_place(owned, sample_rate, {config.frame_size, config.silence_threshold_db, 500});
    if (!regions) return std::unexpected(regions.error());
    // Only a cut that begins at sample 0 shifts the time axis: a first region of 0 to 4410 sets
    // 4410. Otherwise the offset stays 0.
    if (!regions->empty() && (*regions)[0].start == 0 && !owned.empty()) trim_start = (*regions)[0].end;
  } else {
    log_debug(kTarget, [] { return std::string("Skipping silence trimming (enable_silence_trimming=false)"); });
  }
  // From here the signal is fixed, so all positions and times below share one axis.
  const std::vector<float> signal = std::move(owned);
  if (signal.empty()) return processing_error("Audio is entirely silent after trimming");

  auto energy = detect_energy_flux_onsets(signal, config.frame_size, config.hop_size, -20.0f);
  if (!energy) return std::unexpected(energy.error());
  log_debug(kTarget, [&] { return fmt::format("Detected {} onsets using energy flux", energy->size()); });
  auto spectrogram = magnitude_spectrogram(signal, config.frame_size, config.hop_size);
  if (!spectrogram) return std::unexpected(spectrogram.error());
  const Spectrogram& frames = *spectrogram;

  // The legacy estimate and the beat grid read the same positions, so one
  // list serves both.
  std::vector<std::uint64_t> onsets = *energy;
  // Without frames the spectral detectors have nothing to read, so the energy-flux list stays.
  if (config.enable_onset_consensus && !frames.empty()) {
    onsets = consensus_onsets(*energy, frames, signal.size(), sample_rate, config);
  }

  auto tempo = decide_tempo(onsets, frames, signal, sample_rate, config);
  // An error ends the run, while a tempo that could not be estimated arrives as a value with its
  // failed mark set and becomes a warning further down.
  if (!tempo) return std::unexpected(tempo.error());

  AnalysisResult result;
  result.metadata.onset_times = positions_to_seconds(onsets, sample_rate);
  // The list may be the energy-flux one, which is not sorted in this function, so the ascending
  // order of the metadata is made sure of here.
  std::sort(result.metadata.onset_times.begin(), result.metadata.onset_times.end());
  result.bpm = tempo->bpm;
  result.bpm_confidence = tempo->confidence;
  // Two onsets are the fewest that span an interval, and a tempo of 0 means there was no estimate.
  if (tempo->bpm > 0.0f && onsets.size() >= 2) {
    const std::vector<float> times = positions_to_seconds(onsets, sample_rate);
    auto grid = generate_beat_grid(times, sample_rate, tempo->bpm, tempo->confidence);
    // A failure leaves the default empty grid with stability 0, which later brings the
    // low-stability warning.
    if (!grid) {
      log_warn(kTarget, [&] { return fmt::format("Beat tracking failed: {}, using empty grid", grid.error().message()); });
    } else {
      result.beat_grid = std::move(grid->first);
      result.grid_stability = grid->second;
      log_debug(kTarget, [&] {
        return fmt::format("Beat grid generated: {} beats, {} downbeats, stability={}", result.beat_grid.beats.size(),
                           result.beat_grid.downbeats.size(), plain_text(result.grid_stability));
      });
    }
  } else {
    log_debug(kTarget, [&] {
      return fmt::format("Skipping beat tracking: BPM={}, onsets={}", plain_text(tempo->bpm), energy->size());
    });
  }
  // The position list is finished with; the onset presence below reads the energy-flux list
  // instead.
  onsets = {};

  // The limit is the general frame size, not the key stage's own. When key detection is skipped,
  // the result keeps C major with zero confidence and clarity.
  if (signal.size() < config.frame_size) {
    log_debug(kTarget, [&] {
      return fmt::format("Skipping key detection: insufficient samples (need at least {} samples)", config.frame_size);
    });
  } else {
    // The beats are empty when no grid was made, and the key stage is still called.
    auto key = estimate_key(signal, sample_rate, frames, result.beat_grid.beats, config);
    if (!key) return std::unexpected(key.error());
    result.key = key->key;
    result.key_confidence = key->confidence;
    result.key_clarity = key->clarity;
  }
  // The name frames refers to this same object, so it must not be used for spectral data after
  // this line.
  spectrogram = Spectrogram{};

  AnalysisMetadata& m = result.metadata;
  // Read here, so the time leaves out the warnings and the scoring below.
  m.processing_time_ms = elapsed_ms(start);
  add_result_warnings(result, tempo->failed);
  m.methods = {"energy_flux", "chroma_extraction", "key_detection"};
  m.algorithm_version = "0.1.0-alpha";
  m.duration_seconds = static_cast<float>(signal.size()) / static_cast<float>(sample_rate);
  m.trim_start_samples = trim_start;
  m.sample_rate = sample_rate;
  m.onset_presence = energy->empty() ? 0.0f : 1.0f;
  m.multi_resolution_attempted = tempo->multi_resolution_attempted;
  m.multi_resolution_used = tempo->multi_resolution_used;
  m.low_trap_zone = tempo->low_trap_zone;
  m.percussive_fallback_used = tempo->percussive_fallback_used;
  m.tempogram_candidates = std::move(tempo->candidates);

  // Runs once the result is complete. The scores go only into the log line; the result keeps the
  // confidences its stages gave.
  const ConfidenceScores scores = compute_confidence_scores(result);
  log_debug(kTarget, [&] {
    return fmt::format("Analysis complete: BPM={} (conf={}), Key={} (conf={}), Overall confidence={}",
                       plain_text(result.bpm), plain_text(scores.bpm_confidence), key_diagnostic_text(result.key),
                       plain_text(scores.key_confidence), plain_text(scores.overall));
  });
  return result;
}

}  // namespace mln::tempo
