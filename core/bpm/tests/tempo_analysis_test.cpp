#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/bpm/tempo_analysis.hpp"

namespace mln::bpm {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr BpmRange kHarmonyRange{70.0f, 180.0f};

tempo::AnalysisResult library_result(float bpm, float confidence, std::vector<float> beats = {},
                                      float stability = 0.7f) {
  tempo::AnalysisResult r;
  r.bpm = bpm;
  r.bpm_confidence = confidence;
  r.grid_stability = stability;
  r.beat_grid.beats = std::move(beats);
  return r;
}

std::vector<float> beats_every(float step_s, float first_s, std::size_t count) {
  std::vector<float> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(first_s + step_s * static_cast<float>(i));
  return out;
}

struct Reading {
  std::string source;
  std::string method;
  float bpm;
  bool selected;
  friend bool operator==(const Reading&, const Reading&) = default;
};

std::vector<Reading> readings(const TempoAnalysis& t) {
  std::vector<Reading> out;
  for (const auto& c : t.candidates) out.push_back({c.source, c.method, c.bpm, c.selected});
  return out;
}

TEST(TempoFromLibraryResult, OnlyTheMetricalChecksInsideTheRangeAreAdded) {
  // 60 lies below the range, so the tempo is read at 120.
  const auto t = tempo_from_library_result(library_result(60, 0.8f), std::nullopt, 10 * kRate, kRate, 0,
                                           kHarmonyRange);
  EXPECT_EQ(readings(t), (std::vector<Reading>{{"beatlune-dsp", "selected", 60, false},
                                               {"music-core-metrical-check", "double_time", 120, false},
                                               {"music-core-metrical-check", "range_fold", 120, true}}));
  EXPECT_FLOAT_EQ(t.candidates[1].confidence, 0.6f);
  EXPECT_EQ(t.engine, "beatlune-dsp");
  EXPECT_EQ(t.bpm, 120.0f);
  EXPECT_FLOAT_EQ(t.beat_interval_s, 0.5f);
}

TEST(TempoFromLibraryResult, ATempoOutsideTheRangeIsReadAtItsDoubleOrHalfInside) {
  struct Case {
    float library_bpm;
    std::optional<float> tempogram_reading;
    float expected_bpm;
  };
  for (auto [library_bpm, reading, expected] :
       {Case{41.5f, std::nullopt, 83.0f}, Case{41.5f, 83.9f, 83.9f}, Case{41.5f, 85.0f, 83.0f},
        Case{200.0f, std::nullopt, 100.0f}, Case{30.0f, std::nullopt, 120.0f}, Case{250.0f, std::nullopt, 125.0f},
        // Just outside: the same tempo read a little off, not its double.
        Case{69.0f, 70.7f, 70.7f}, Case{69.0f, std::nullopt, 70.0f}, Case{185.0f, 139.0f, 180.0f}}) {
    auto library = library_result(library_bpm, 0.5f, beats_every(60.0f / library_bpm, 0.3f, 24));
    if (reading) library.metadata.tempogram_candidates = std::vector<tempo::TempogramCandidate>{{*reading, 0.4f, 0, 0, false}};
    const auto t = tempo_from_library_result(library, std::nullopt, 12 * kRate, kRate, 0, kHarmonyRange);
    EXPECT_FLOAT_EQ(t.bpm, expected) << library_bpm;
    EXPECT_TRUE(kHarmonyRange.contains(t.bpm)) << library_bpm;
    EXPECT_EQ(t.grid_source, kCorrectedGrid) << library_bpm;
    EXPECT_EQ(t.candidates.back().method, "range_fold") << library_bpm;
  }
  // A tempo inside the range stays, and so does one with no reading inside.
  EXPECT_EQ(tempo_from_library_result(library_result(70, 0.5f), std::nullopt, 6 * kRate, kRate, 0, kHarmonyRange).bpm,
            70.0f);
  EXPECT_EQ(tempo_from_library_result(library_result(100, 0.5f), std::nullopt, 6 * kRate, kRate, 0, {110, 190}).bpm,
            100.0f);
}

// Accents of a drum pattern over `seconds`: per beat, the low band's and
// the snare band's hits at the given offsets (in beats) and strengths.
struct Hit {
  double at;
  float strength;
};
BeatAccents pattern(double bpm, double seconds, std::vector<Hit> low, std::vector<Hit> snare, int beats_per_cycle = 1) {
  BeatAccents a;
  const double beat = 60.0 / bpm;
  for (double t = 0.25; t + beats_per_cycle * beat <= seconds; t += beats_per_cycle * beat) {
    for (const Hit& h : low) a.low.push_back({static_cast<float>(t + h.at * beat), h.strength});
    for (const Hit& h : snare) a.snare.push_back({static_cast<float>(t + h.at * beat), h.strength});
  }
  return a;
}

TEST(AccentGridFit, IsTheMeanAccentOnTheBestPhasedBeats) {
  // Accents every 0.5 s, the last one 6 ms late: the span ends between two
  // 10 ms steps of the raster.
  std::vector<Accent> clicks;
  for (int i = 0; i <= 20; ++i) clicks.push_back({0.003f + 0.5f * static_cast<float>(i) + (i == 20 ? 0.006f : 0.0f), 1.0f});
  EXPECT_NEAR(accent_grid_fit(clicks, 120.0f), 1.0, 1e-9);
  EXPECT_NEAR(accent_grid_fit(clicks, 240.0f), 0.5, 0.03);
  EXPECT_EQ(accent_grid_fit(std::vector<Accent>{{1.0f, 1.0f}}, 120.0f), 0.0);
  EXPECT_EQ(accent_grid_fit(clicks, 0.0f), 0.0);
}

TEST(DrumPatternTempo, ATrainBeatReadAtTwoThirdsIsReadAtItsBeat) {
  // Kick on every beat, snare on every "and", hats on the eighths.
  const BeatAccents train = pattern(128, 20, {{0.0, 1.0f}}, {{0.0, 0.3f}, {0.5, 1.0f}});
  const auto drums = drum_pattern_tempo(train, 128.0f * 2.0f / 3.0f, kHarmonyRange);
  ASSERT_TRUE(drums);
  EXPECT_NEAR(*drums, 128.0f, 0.01f);
  EXPECT_FALSE(drum_pattern_tempo(train, 128.0f, kHarmonyRange));

  // Kick and snare on every eighth, the snare loud on 2 and 4, read at 3/4.
  const BeatAccents eighths = pattern(150, 20, {{0.0, 1.0f}, {0.5, 0.7f}, {1.0, 1.0f}, {1.5, 0.7f}},
                                      {{0.0, 0.5f}, {0.5, 0.5f}, {1.0, 1.0f}, {1.5, 0.5f}}, 2);
  const auto fast = drum_pattern_tempo(eighths, 112.5f, kHarmonyRange);
  ASSERT_TRUE(fast);
  EXPECT_NEAR(*fast, 150.0f, 0.01f);

  // In the whole chain the decided tempo moves, on a grid of its own.
  auto library = library_result(85.33f, 0.6f, beats_every(60.0f / 85.33f, 0.25f, 28));
  const auto t = tempo_from_library_result(library, std::nullopt, 20 * kRate, kRate, 0, kHarmonyRange, train);
  EXPECT_NEAR(t.bpm, 128.0f, 0.01f);
  EXPECT_EQ(t.candidates.back().method, "drum_pattern");
  EXPECT_EQ(t.grid_source, kCorrectedGrid);
}

TEST(DrumPatternTempo, FunkWithPoppedAndsReadAtTwoThirdsIsReadAtItsBeat) {
  // Kick on 1 and 3, the bass on the beats and popped on every "and", snare
  // on 2 and 4 over sixteenth hats: the dotted grid at 2/3 finds nearly as
  // strong accents, neither band clearly ahead on the beat's grid.
  const BeatAccents funk =
      pattern(114, 20, {{0.0, 1.0f}, {0.5, 0.8f}, {1.0, 0.7f}, {1.5, 0.8f}, {2.0, 1.0f}, {2.5, 0.8f}, {3.0, 0.7f},
                        {3.5, 0.8f}},
              {{0.0, 0.4f}, {0.25, 0.4f}, {0.5, 0.7f}, {0.75, 0.4f}, {1.0, 1.0f}, {1.25, 0.4f}, {1.5, 0.7f},
               {1.75, 0.4f}, {2.0, 0.4f}, {2.25, 0.4f}, {2.5, 0.7f}, {2.75, 0.4f}, {3.0, 1.0f}, {3.25, 0.4f},
               {3.5, 0.7f}, {3.75, 0.4f}},
              4);
  const auto drums = drum_pattern_tempo(funk, 76.0f, kHarmonyRange);
  ASSERT_TRUE(drums);
  EXPECT_NEAR(*drums, 114.0f, 0.01f);
  EXPECT_FALSE(drum_pattern_tempo(funk, 114.0f, kHarmonyRange));
}

TEST(DrumPatternTempo, PatternsThatHoldTheirBeatKeepIt) {
  // A backbeat with eighth hats at 120; a shuffle at 85 (the swung "and" on
  // the last third); a waltz at 120 (kick on 1, snare on 2 and 3).
  const BeatAccents backbeat =
      pattern(120, 20, {{0.0, 1.0f}, {2.0, 1.0f}}, {{0.0, 0.3f}, {0.5, 0.3f}, {1.0, 1.0f}, {1.5, 0.3f}, {2.0, 0.3f},
                                                    {2.5, 0.3f}, {3.0, 1.0f}, {3.5, 0.3f}}, 4);
  const BeatAccents shuffle = pattern(85, 20, {{0.0, 1.0f}, {2.0, 1.0f}},
                                      {{0.667, 0.5f}, {1.0, 1.0f}, {1.667, 0.5f}, {2.667, 0.5f}, {3.0, 1.0f}, {3.667, 0.5f}}, 4);
  const BeatAccents waltz = pattern(120, 20, {{0.0, 1.0f}}, {{1.0, 1.0f}, {2.0, 1.0f}}, 3);
  EXPECT_FALSE(drum_pattern_tempo(backbeat, 120.0f, kHarmonyRange));
  EXPECT_FALSE(drum_pattern_tempo(shuffle, 85.0f, kHarmonyRange));
  EXPECT_FALSE(drum_pattern_tempo(waltz, 120.0f, kHarmonyRange));
  // A 70 BPM backbeat read at double time: its 3/4 (105) is no reading of it.
  const BeatAccents slow = pattern(70, 30, {{0.0, 1.0f}, {2.0, 1.0f}}, {{0.0, 0.3f}, {0.5, 0.3f}, {1.0, 1.0f},
                                                                       {1.5, 0.3f}, {2.0, 0.3f}, {2.5, 0.3f},
                                                                       {3.0, 1.0f}, {3.5, 0.3f}}, 4);
  EXPECT_FALSE(drum_pattern_tempo(slow, 140.0f, kHarmonyRange));
  // No accents, no evidence.
  EXPECT_FALSE(drum_pattern_tempo({}, 85.33f, kHarmonyRange));
}

TEST(TempoFromLibraryResult, AnEstimateOnDoubleTheLibraryTempoCorrectsIt) {
  for (float library_confidence : {0.5f, 0.8f, std::numeric_limits<float>::quiet_NaN()}) {
    const auto library = library_result(80, library_confidence, beats_every(0.75f, 0.2f, 12));
    const auto t = tempo_from_library_result(library, 161.0f, 10 * kRate, kRate, 0, kHarmonyRange);
    const float expected = std::isnan(library_confidence) ? 0.63f : std::max(0.63f, library_confidence);
    EXPECT_EQ(t.bpm, 161.0f);
    EXPECT_FLOAT_EQ(t.confidence, expected);
    EXPECT_EQ(t.grid_source, kCorrectedGrid);
    EXPECT_EQ(t.grid_note, "corrected");
    ASSERT_FALSE(t.beats.empty());
    EXPECT_EQ(t.beats[0].time_s, 0.0f);
    EXPECT_FLOAT_EQ(t.beats[1].time_s, 60.0f / 161.0f);
    int selected = 0;
    for (const auto& c : t.candidates) selected += c.selected ? 1 : 0;
    EXPECT_EQ(selected, 1);
    const auto& last = t.candidates.back();
    EXPECT_EQ(last.source, "music-core-half-double-correction");
    EXPECT_EQ(last.method, "selected_correction");
    EXPECT_TRUE(last.selected);
    EXPECT_FLOAT_EQ(last.confidence, expected);
  }
}

TEST(TempoFromLibraryResult, CorrectionNeedsTheEstimateWithinTwoAndAHalfBpmAndTheRange) {
  struct Case {
    float library_bpm;
    float estimate;
    float expected_bpm;
  };
  for (auto [library_bpm, estimate, expected_bpm] : {Case{80, 163, 80}, Case{80, 162.5f, 162.5f},
                                                     Case{160, 80.5f, 80.5f}, Case{50, 100, 100},
                                                     Case{100, 200, 100}, Case{120, 121, 120}}) {
    const auto t = tempo_from_library_result(library_result(library_bpm, 0.5f, beats_every(0.5f, 0.5f, 10)),
                                             estimate, 6 * kRate, kRate, 0, kHarmonyRange);
    EXPECT_EQ(t.bpm, expected_bpm) << library_bpm << " " << estimate;
    EXPECT_EQ(t.grid_source == kCorrectedGrid, expected_bpm != library_bpm) << library_bpm << " " << estimate;
  }
  const auto none = tempo_from_library_result(library_result(80, 0.5f), 163.0f, 6 * kRate, kRate, 0, kHarmonyRange);
  EXPECT_EQ(readings(none), (std::vector<Reading>{{"music-core-onset-interval", "onset_peak_interval", 163, false},
                                                  {"music-core-metrical-check", "double_time", 160, false}}));
  EXPECT_FLOAT_EQ(none.candidates[0].confidence, 0.7f);
}

TEST(TempoFromLibraryResult, EveryTempogramCandidateIsKept) {
  // The library's default path reports up to 25.
  auto library = library_result(140, 0.9f);
  std::vector<tempo::TempogramCandidate> tempogram;
  for (int i = 0; i < 25; ++i) {
    tempogram.push_back({60.0f + 5.0f * static_cast<float>(i), i == 0 ? 1.5f : -0.1f, 0, 0, i == 12});
  }
  library.metadata.tempogram_candidates = tempogram;
  const auto t = tempo_from_library_result(library, std::nullopt, 4 * kRate, kRate, 0, kHarmonyRange);
  ASSERT_EQ(t.candidates.size(), 25u + 1u);  // and the half-time check at 70 (double 280 is out)
  for (int i = 0; i < 25; ++i) {
    const auto& c = t.candidates[static_cast<std::size_t>(i)];
    EXPECT_EQ(c.source, "beatlune-dsp-tempogram");
    EXPECT_EQ(c.method, i == 12 ? "selected" : "candidate");
    EXPECT_EQ(c.selected, i == 12);
  }
  EXPECT_EQ(t.candidates[0].confidence, 1.0f);
  EXPECT_EQ(t.candidates[1].confidence, 0.0f);
  EXPECT_EQ(t.candidates[25].method, "half_time");
}

TEST(TempoFromLibraryResult, LibraryBeatsCountFromTheRecordingsStart) {
  // The library's beats start at its trimmed start, 1.25 s in.
  const auto library = library_result(120, 0.9f, beats_every(0.5f, 0.0f, 8), 1.4f);
  const auto t = tempo_from_library_result(library, std::nullopt, 6 * kRate, kRate, 55125, kHarmonyRange);
  EXPECT_EQ(t.grid_source, kSanitizedGrid);
  EXPECT_FALSE(t.grid_changed);
  ASSERT_EQ(t.beats.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(t.beats[i].index, i);
    EXPECT_FLOAT_EQ(t.beats[i].time_s, 1.25f + 0.5f * static_cast<float>(i));
    EXPECT_EQ(t.beats[i].strength, 1.0f);
  }
  EXPECT_FLOAT_EQ(t.first_beat_s, 1.25f);
  EXPECT_FLOAT_EQ(t.grid_confidence, 1.0f);
  EXPECT_TRUE(t.grid_monotonic);
}

TEST(TempoFromLibraryResult, ConfidenceIsReportedWithinZeroToOne) {
  const auto t = tempo_from_library_result(library_result(100, 1.7f), std::nullopt, 4 * kRate, kRate, 0, kHarmonyRange);
  EXPECT_EQ(t.confidence, 1.0f);
  EXPECT_EQ(t.candidates[0].confidence, 1.0f);
}

// Short full-scale bursts every `period_s` seconds.
std::vector<float> clicks(double period_s, double seconds, float level = 0.9f) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate), 0.0f);
  for (double t = 0.0; t < seconds; t += period_s) {
    const auto at = static_cast<std::size_t>(t * kRate);
    for (std::size_t i = at; i < std::min(out.size(), at + 441); ++i) out[i] = level;
  }
  return out;
}

TEST(OnsetIntervalEstimate, FindsTheSpacingOfLoudPeaks) {
  for (double bpm : {60.0, 90.0, 120.0, 174.0}) {
    const auto estimate = onset_interval_estimate(clicks(60.0 / bpm, 8.0), kRate);
    ASSERT_TRUE(estimate) << bpm;
    // Peaks land on a 512-sample hop: within one hop of the true spacing.
    const double spacing = 60.0 / bpm;
    EXPECT_NEAR(*estimate, bpm, bpm - 60.0 / (spacing + 512.0 / kRate) + 0.01) << bpm;
  }
}

// A mix: a held chord under hats on every sixteenth and a hit on every beat.
std::vector<float> busy_mix(double bpm, double seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate), 0.0f);
  std::uint32_t noise = 1;
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * 220.0 * static_cast<double>(i) / kRate));
  }
  const double sixteenth = 15.0 / bpm;
  for (int k = 0; k * sixteenth < seconds; ++k) {
    const auto at = static_cast<std::size_t>(k * sixteenth * kRate);
    const bool beat = k % 4 == 0;
    const std::size_t length = beat ? 2646 : 441;
    for (std::size_t i = 0; i < length && at + i < out.size(); ++i) {
      noise = noise * 1664525u + 1013904223u;
      const float n = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
      const double decay = std::exp(-static_cast<double>(i) / (beat ? 900.0 : 200.0));
      out[at + i] += static_cast<float>((beat ? 0.9 : 0.25) * decay) * n;
    }
  }
  return out;
}

TEST(OnsetIntervalEstimate, ReadsTheBeatOfAMixWithDenseSubdivisions) {
  for (double bpm : {84.0, 64.0, 120.0}) {
    const auto estimate = onset_interval_estimate(busy_mix(bpm, 12.0), kRate);
    ASSERT_TRUE(estimate) << bpm;
    EXPECT_NEAR(*estimate, bpm, 0.03 * bpm) << bpm;
  }
}

// A hit on every beat and one half as loud on every "and" (bass pops,
// an open hat), over a held chord.
std::vector<float> eighths_mix(double bpm, double seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate), 0.0f);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(0.2 * std::sin(2.0 * 3.141592653589793 * 220.0 * static_cast<double>(i) / kRate));
  }
  std::uint32_t noise = 7;
  const double eighth = 30.0 / bpm;
  for (int k = 0; k * eighth < seconds; ++k) {
    const auto at = static_cast<std::size_t>(k * eighth * kRate);
    for (std::size_t i = 0; i < 2646 && at + i < out.size(); ++i) {
      noise = noise * 1664525u + 1013904223u;
      const float n = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
      out[at + i] += static_cast<float>((k % 2 ? 0.45 : 0.9) * std::exp(-static_cast<double>(i) / 900.0)) * n;
    }
  }
  return out;
}

TEST(TempoFromLibraryResult, ADoublingMustBeHeardInTheLoudestHits) {
  // The hits read twice the beat, the loudest alone the beat.
  const std::vector<float> mix = eighths_mix(88.0, 12.0);
  const auto hits = onset_interval_estimate(mix, kRate);
  const auto loudest = onset_interval_estimate(mix, kRate, 0.65f);
  ASSERT_TRUE(hits && loudest);
  EXPECT_NEAR(*hits, 176.0, 6.0);
  EXPECT_NEAR(*loudest, 88.0, 3.0);
  // The library read 88 right: the eighths do not double it.
  const auto library = library_result(88, 0.4f, beats_every(60.0f / 88.0f, 0.1f, 17));
  const auto kept = tempo_from_library_result(library, hits, 12 * kRate, kRate, 0, kHarmonyRange, {}, false);
  EXPECT_EQ(kept.bpm, 88.0f);
  EXPECT_NE(kept.candidates.back().method, "selected_correction");
  // Halving needs no such agreement: a slow song read at double time.
  const auto doubled = library_result(176, 0.4f, beats_every(60.0f / 176.0f, 0.1f, 34));
  EXPECT_EQ(tempo_from_library_result(doubled, 88.5f, 12 * kRate, kRate, 0, kHarmonyRange, {}, false).bpm, 88.5f);
}

TEST(OnsetIntervalEstimate, GivesNoneWithoutEnoughEvidence) {
  EXPECT_FALSE(onset_interval_estimate(std::vector<float>(1023, 0.5f), kRate));
  EXPECT_FALSE(onset_interval_estimate(std::vector<float>(1024, 0.5f), kRate));
  EXPECT_FALSE(onset_interval_estimate(clicks(0.5, 8.0), 0));
  // Quiet but not silent: every frame's RMS at most f32 epsilon.
  EXPECT_FALSE(onset_interval_estimate(clicks(0.5, 8.0, 1.19e-7f), kRate));
  // 30 BPM is below 40; three clicks give three peaks at most.
  EXPECT_FALSE(onset_interval_estimate(clicks(2.0, 10.0), kRate));
  EXPECT_FALSE(onset_interval_estimate(clicks(0.5, 1.4), kRate));
}

}  // namespace
}  // namespace mln::bpm
