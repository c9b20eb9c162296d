/*
 * Turns one recording into a HarmonyAnalysis holding tempo, beats, key signature and chord
 * regions. The public overloads all lead to run_with, which runs the analysis, hands a successful
 * result to the callback and then releases the handle. The steps in analyse depend on each other:
 * beats cut the segments, the segments and frame features become summaries, the summaries feed the
 * key tracker, and the tracked keys go into the chord step and name the degrees. Large buffers are
 * freed between steps, so moving a step can leave it reading released memory.
 */
#include "engine/service/harmony_analysis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/base/numeric.hpp"
#include "core/bpm/beat_grid.hpp"
#include "core/cancel/thread_cancel.hpp"
#include "core/harmony/chord.hpp"
#include "core/harmony/degree.hpp"
#include "core/harmony/pitch_class.hpp"
#include "core/pcm/channel_conversion.hpp"
#include "core/resample/convert.hpp"
#include "core/spectrum/segment_summary.hpp"
#include "core/tonality/chord_analysis.hpp"
#include "core/tonality/tonal_input.hpp"
#include "engine/domain/chord_region_json.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/service/key_tracking.hpp"

namespace mln::service {
namespace {

// The smallest sum the smoothing divides by. A silent profile stays at zeros instead of turning
// into NaN.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
constexpr std::uint32_t kAnalysisRate = 44100;
// The zero sample rate is a placeholder that frames_of replaces. At 44100 Hz a frame spans about
// 93 ms and the hop about 11.6 ms.
constexpr fft::FrameConfig kFineFrames{.frame_size = 4096, .hop = 512, .sample_rate = 0};
// Twice the fine frame length halves the bin width, from about 10.8 Hz to 5.4 Hz at 44100 Hz, at
// the price of coarser timing: frames start about 46 ms apart.
constexpr fft::FrameConfig kTonalFrames{.frame_size = 8192, .hop = 2048, .sample_rate = 0};

std::unexpected<TextError> stage_error(const std::string& cause) {
  return text_error(fmt::format("chord analysis failed: {}", cause));
}

// Finite positive seconds to milliseconds; everything else is 0.
std::uint64_t region_ms(float seconds) noexcept {
  // The test is written as a negation so that NaN, which fails every comparison, also ends up as
  // 0.
  if (!(seconds > 0.0f && std::isfinite(seconds))) return 0;
  return seconds_to_ms(static_cast<double>(seconds));
}

Result<std::vector<spectrum::FrameFeatures>, TextError> frames_of(const pcm::AudioBuffer& mono,
                                                                  fft::FrameConfig config) {
  // The config is a by-value copy, so setting the rate here leaves the shared constants alone.
  config.sample_rate = mono.sample_rate;
  const spectrum::FeatureExtractor extractor = spectrum::new_feature_extractor(config);
  auto frames = spectrum::extract_frame_features(extractor, mono.samples);
  if (!frames) return stage_error(frames.error().message());
  return std::move(*frames);
}

std::unexpected<TextError> cancelled_error() { return text_error("operation cancelled"); }

// Everything but the callback; every intermediate list is gone when it
// returns. A cancel is seen between the steps.
Result<HarmonyAnalysis, TextError> analyse(const pcm::AudioBuffer& source, const TempoStep& tempo_step,
                                           const cancel::CancellationToken* cancel) {
  const auto cancelled = [cancel] { return cancel && cancel->is_cancelled(); };
  pcm::AudioBuffer mono = pcm::downmix_to_mono(source);
  // Taken from the mono signal before any resampling, so beat segments, key windows and chords
  // share one duration. A zero rate gives 0, for which track_key returns no key.
  const float duration_s =
      mono.sample_rate != 0 ? static_cast<float>(mono.frame_count()) / static_cast<float>(mono.sample_rate) : 0.0f;

  // Tempo, beats and key read the music at one rate: their frames are fixed
  // in samples, so at another rate each frame spans another time and its
  // bins other pitches, and a 48 kHz copy of a song took another key. The
  // chords bring their input to their own rate.
  std::optional<pcm::AudioBuffer> resampled;
  // An empty buffer or one without a rate skips the conversion and goes to the tempo step as it
  // is.
  if (mono.sample_rate != 0 && mono.sample_rate != kAnalysisRate && !mono.samples.empty()) {
    auto r = resample::resample_clip(mono, kAnalysisRate);
    if (!r) return stage_error(r.error().message());
    resampled = std::move(*r);
  }
  // Refers either to the resampled copy or to mono. It must not be used after resampled.reset()
  // below, which would leave it dangling in the first case.
  const pcm::AudioBuffer& analysed = resampled ? *resampled : mono;
  if (cancelled()) return cancelled_error();

  // The tempo step holds this stage's largest buffers, so it runs first and
  // alone; its failure still ranks after the frame features'.
  auto tempo = tempo_step(analysed, kHarmonyTempoRange);
  // Checked before the tempo result is looked at, so a cancelled run reports the cancel and not an
  // error from the tempo step.
  if (cancelled()) return cancelled_error();
  auto fine = frames_of(analysed, kFineFrames);
  // Errors from frames_of already carry the stage prefix and pass through unchanged; wrapping them
  // again would print it twice.
  if (!fine) return std::unexpected(std::move(fine.error()));
  if (cancelled()) return cancelled_error();
  auto tonal = frames_of(analysed, kTonalFrames);
  if (!tonal) return std::unexpected(std::move(tonal.error()));
  // The last reader of `analysed` is done, so the resampled copy can go before the key and chord
  // steps allocate.
  resampled.reset();
  // Must come before the summaries and the key tracker, as both are given these frames and should
  // see the smoothed chroma.
  smooth_frame_chroma(*tonal);
  // The tempo error, held since the step ran, is reported only now that both feature extractions
  // have succeeded. From here on tempo can be dereferenced.
  if (!tempo) return stage_error(tempo.error().message());
  if (cancelled()) return cancelled_error();

  std::vector<spectrum::Segment> segments;
  for (const bpm::BeatSegment& s : bpm::beat_segments(std::span<const bpm::BeatMark>(tempo->beats), duration_s,
                                                      kMinBeatSegmentS)) {
    segments.push_back({s.start_s, s.end_s});
  }
  const std::vector<spectrum::SegmentSummary> summaries = spectrum::summarize_segments(segments, *fine, *tonal);
  // Only the summaries needed the fine frames. The tonal frames stay, because the key tracker
  // views them directly.
  fine = {};

  const tonality::KeyTrackingConfig key_config{};
  TrackedKeys keys = track_key({*tonal, summaries, duration_s}, key_config, kKeyTrackerLabel);
  if (cancelled()) return cancelled_error();

  // The mono signal goes before the side is made: a long recording's two
  // signals need not live at once beside the separation.
  std::optional<pcm::AudioBuffer> side;
  // Runs when the chord input asks for the side signal. Swapping with an empty vector gives the
  // memory back, where clear() would keep the capacity; afterwards no view of mono.samples may be
  // read. The returned span points into `side`, which is why that variable lives outside the
  // lambda.
  auto make_side = [&]() -> std::optional<std::span<const float>> {
    std::vector<float>().swap(mono.samples);
    side = pcm::side_signal(source);
    if (!side) return std::nullopt;
    return std::span<const float>(side->samples);
  };
  const auto input =
      tonality::TonalSpectralInput::create_with_deferred_side(mono.samples, make_side, mono.sample_rate, duration_s);
  if (!input) return stage_error(input.error().message());
  // The chord step gets the key segments over time, while the regions below take their degrees
  // from the single overall key.
  const auto chords = tonality::analyze_chords(*input, tonality::ChordAnalysisConfig{}, keys.segments, {});
  if (!chords) return stage_error(chords.error().message());
  if (cancelled()) return cancelled_error();

  HarmonyAnalysis out;
  out.key_signature = key_signature_from_key(keys.key);
  out.chord_regions = domain::normalize_chord_regions(collect_chord_regions(chords->segments, keys.key));
  out.tempo_bpm = reported_tempo(tempo->bpm);
  out.beat_times_s.reserve(tempo->beats.size());
  for (const bpm::BeatMark& b : tempo->beats) out.beat_times_s.push_back(b.time_s);
  out.beat_accents = std::move(tempo->beat_accents);
  // Keeps one accent per beat: with 4 beats and 3 accents the last beat gets 0, and surplus
  // accents are cut off.
  out.beat_accents.resize(out.beat_times_s.size(), 0.0f);
  out.bar_origin_ms = domain::bar_origin_from_grid(out.beat_times_s, {});
  return out;
}

}  // namespace

// With no key the tonic name is still filled in from key.tonic; only the mode "unknown" tells a
// reader that there is none.
harmony::KeySignature key_signature_from_key(const tonality::KeyEstimate& key) {
  const char* mode = key.mode == tonality::KeyMode::Major   ? "major"
                     : key.mode == tonality::KeyMode::Minor ? "minor"
                                                            : "unknown";
  return {std::string(harmony::pitch_class_name(key.tonic)), mode, key.confidence};
}

std::optional<harmony::ChordRegion> chord_region_from_segment(const tonality::ChordSegment& segment,
                                                              const tonality::KeyEstimate& key) {
  const std::uint64_t start_ms = region_ms(segment.start_s);
  const std::uint64_t end_ms = region_ms(segment.end_s);
  if (segment.kind == harmony::ChordKind::NoChord) return std::nullopt;
  auto symbol = harmony::chord_symbol_text(segment.root, segment.kind, segment.bass);
  const auto quality = harmony::chord_kind_quality(segment.kind);
  // A region needs both a symbol and a quality, so a segment lacking either is dropped here,
  // before the values are dereferenced.
  if (!symbol || !quality) return std::nullopt;

  harmony::ChordRegion region;
  const auto intervals = harmony::quality_intervals(*quality);
  // A bass on the root is no separate bass: the symbol leaves it out, and so
  // does the chord, as it reads back from that symbol.
  const std::uint8_t bass =
      segment.bass < harmony::kNoBass && segment.bass != segment.root ? segment.bass : harmony::kNoBass;
  region.chord = harmony::Chord{std::move(*symbol), {intervals.begin(), intervals.end()}, segment.root, bass,
                                *quality};
  if (key.mode != tonality::KeyMode::NoKey) {
    region.degree = harmony::chord_degree_label(*region.chord, key.tonic, key.mode == tonality::KeyMode::Minor);
  }
  if (!region.degree) region.degree = segment.degree;
  region.start_ms = start_ms;
  // Saturating: a start at the largest value keeps its end there.
  const std::uint64_t min_end = start_ms == std::numeric_limits<std::uint64_t>::max() ? start_ms : start_ms + 1;
  // Keeps a region at least 1 ms long. A segment that starts and ends at 1500 ms becomes 1500 to
  // 1501, and an end that region_ms turned into 0 is lifted to start + 1 too.
  region.end_ms = std::max(end_ms, min_end);
  region.confidence = std::clamp(segment.confidence, 0.0f, 1.0f);
  return region;
}

std::optional<harmony::ChordRegion> next_chord_region(std::span<const tonality::ChordSegment>& remaining,
                                                      const tonality::KeyEstimate& key) {
  while (!remaining.empty()) {
    auto region = chord_region_from_segment(remaining.front(), key);
    // The span moves on before the region is tested, so each call makes progress and the loop in
    // collect_chord_regions ends.
    remaining = remaining.subspan(1);
    if (region) return region;
  }
  return std::nullopt;
}

// The span is a by-value copy that next_chord_region shrinks, so the caller's view keeps its full
// length. The reserve is an upper bound, since segments without a chord give no region.
std::vector<harmony::ChordRegion> collect_chord_regions(std::span<const tonality::ChordSegment> segments,
                                                        const tonality::KeyEstimate& key) {
  std::vector<harmony::ChordRegion> out;
  out.reserve(segments.size());
  while (auto region = next_chord_region(segments, key)) out.push_back(std::move(*region));
  return out;
}

// Works in two passes, first copying the chroma and then writing the blended profiles back into
// the frames. One or two frames are left exactly as they came, without even being normalised.
void smooth_frame_chroma(std::span<spectrum::FrameFeatures> frames) {
  if (frames.size() < 3) return;
  // Smoothing reads the unsmoothed neighbours.
  std::vector<std::array<float, 12>> chroma(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::copy_n(frames[i].chroma().begin(), 12, chroma[i].begin());
  }
  constexpr std::array<std::pair<int, float>, 3> kWeights{{{-1, 0.25f}, {0, 0.5f}, {1, 0.25f}}};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::array<float, 12> sum{};
    float weight_total = 0.0f;
    for (auto [offset, weight] : kWeights) {
      const auto j = static_cast<std::ptrdiff_t>(i) + offset;
      // Frames at the ends lack one neighbour, so their weights add up to 0.75 instead of 1. A
      // first frame with 0.3 in a bin and 0.6 in the next frame gives (0.15 + 0.15) / 0.75 = 0.4
      // before the profile is normalised.
      if (j < 0 || j >= static_cast<std::ptrdiff_t>(frames.size())) continue;
      const auto& neighbour = chroma[static_cast<std::size_t>(j)];
      for (std::size_t k = 0; k < 12; ++k) sum[k] += weight * neighbour[k];
      weight_total += weight;
    }
    if (weight_total > kEpsilon) {
      for (float& v : sum) v /= weight_total;
    }
    float total = 0.0f;
    for (float v : sum) total += v;
    if (total > kEpsilon) {
      for (float& v : sum) v /= total;
    }
    // Only the 12 chroma values are replaced; the frame's other features keep their measured
    // values.
    std::copy(sum.begin(), sum.end(), frames[i].values.begin() + spectrum::FrameFeatures::kChroma);
  }
}

// Out-of-range tempos are clamped, not rejected: 12 becomes 20 and 410 becomes 300. Zero,
// negative, infinite and NaN values give none.
std::optional<float> reported_tempo(float bpm) noexcept {
  if (!(bpm > 0.0f && std::isfinite(bpm))) return std::nullopt;
  return std::clamp(bpm, 20.0f, 300.0f);
}

namespace {

// Given a token, the steps' own frame loops see it too (core/cancel/
// thread_cancel.hpp): a cancel stops the tempo and chord analyses within a
// frame, not after them.
Result<HarmonyAnalysis, TextError> analyse_within(const pcm::AudioBuffer& source, const TempoStep& tempo_step,
                                                  const cancel::CancellationToken* cancel) {
  if (!cancel) return analyse(source, tempo_step, nullptr);
  const cancel::ThreadCancelScope scope(*cancel);
  // A step may leave by throwing Interrupted from deep inside its loops. Catching it here gives
  // the same error text as the checks between the steps, and unwinding frees the buffers analyse
  // held.
  try {
    return analyse(source, tempo_step, cancel);
  } catch (const cancel::Interrupted&) {
    return cancelled_error();
  }
}

Result<HarmonyAnalysis, TextError> run_with(const pcm::AudioBuffer& source, HarmonyAnalysisCallback analysis_callback,
                                            const TempoStep& tempo_step, const cancel::CancellationToken* cancel) {
  auto result = analyse_within(source, tempo_step, cancel);
  // Tests success, then the handle, then the function inside it, because calling an empty
  // std::function throws.
  if (result && analysis_callback && *analysis_callback) (*analysis_callback)(*result);
  analysis_callback.reset();
  return result;
}

}  // namespace

Result<HarmonyAnalysis, TextError> run_harmony_analysis(const pcm::AudioBuffer& source,
                                                        HarmonyAnalysisCallback analysis_callback,
                                                        const TempoStep& tempo_step) {
  return run_with(source, std::move(analysis_callback), tempo_step, nullptr);
}

Result<HarmonyAnalysis, TextError> run_harmony_analysis(const pcm::AudioBuffer& source,
                                                        HarmonyAnalysisCallback analysis_callback,
                                                        const TempoStep& tempo_step,
                                                        const cancel::CancellationToken& cancel) {
  return run_with(source, std::move(analysis_callback), tempo_step, &cancel);
}

Result<HarmonyAnalysis, TextError> run_harmony_analysis(const pcm::AudioBuffer& source,
                                                        HarmonyAnalysisCallback analysis_callback) {
  return run_harmony_analysis(source, std::move(analysis_callback), bpm::analyze_tempo);
}

}  // namespace mln::service
