// Tempograms, the tempogram estimate, the multi-resolution fusion and the
// legacy estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/tempo/legacy_bpm.hpp"
#include "core/tempo/multi_resolution.hpp"
#include "core/tempo/tempogram.hpp"

namespace mln::tempo {
namespace {

using Frames = std::vector<std::vector<float>>;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A novelty-like pulse train: 1 every `period` frames, 0 elsewhere.
std::vector<float> pulses(std::size_t length, std::size_t period) {
  // The first pulse is at index 0. pulses(1024, 43) has 24 of them, the last at 989.
  std::vector<float> c(length, 0.0f);
  for (std::size_t i = 0; i < length; i += period) c[i] = 1.0f;
  return c;
}

// A spectrogram with a broadband click every `period` frames over a quiet
// floor.
Frames clicks(std::size_t count, std::size_t period, std::size_t bins = 257) {
  Frames f(count, std::vector<float>(bins, 0.01f));
  for (std::size_t i = 0; i < count; i += period) {
    // The click fills all bins, so the rise is seen in whatever band an estimate looks at.
    for (float& x : f[i]) x = 1.0f;
  }
  return f;
}

TEST(Tempograms, PeaksOfAPulseTrain) {
  // 43 frames at 44100 / 512 Hz is 120.2 BPM; FFT bins lie 5.05 BPM apart for n = 1024.
  const auto curve = pulses(1024, 43);
  const auto fft = fft_tempogram(curve, 44100, 512, 40.0f, 240.0f).value();
  ASSERT_FALSE(fft.empty());
  // The tolerance is one bin, since the FFT can name no tempo between its bins.
  EXPECT_NEAR(fft[0].bpm, 120.2f, 5.05f);
  const auto ac = autocorrelation_tempogram(curve, 44100, 512, 40.0f, 240.0f, 1.0f).value();
  // One entry for each grid tempo, both ends included: 40 to 240 in steps of 1.
  EXPECT_EQ(ac.size(), 201u);
  // Every multiple of the period lines the pulses up; the longest lag has the
  // fewest products and so the largest mean.
  EXPECT_EQ(ac[0].bpm, 40.0f);
  EXPECT_GT(ac[0].strength, 0.0f);

  // A curve of one value gives an empty list, while an empty curve is an error.
  EXPECT_TRUE(fft_tempogram(std::vector<float>{1.0f}, 44100, 512, 40.0f, 240.0f).value().empty());
  // A lag beyond the curve is listed with strength 0.
  const auto short_ac = autocorrelation_tempogram(pulses(5, 2), 44100, 512, 40.0f, 41.0f, 1.0f).value();
  ASSERT_EQ(short_ac.size(), 2u);
  EXPECT_EQ(short_ac[0].strength, 0.0f);
  EXPECT_LT(short_ac[0].bpm, short_ac[1].bpm);  // equal strengths keep ascending BPM
}

TEST(Tempograms, ArgumentChecks) {
  // The curve itself is valid, so each error below comes from the one argument that is wrong.
  const std::vector<float> c(8, 1.0f);
  EXPECT_EQ(fft_tempogram({}, 44100, 512, 40, 240).error().message(), "Invalid input: Novelty curve is empty");
  EXPECT_EQ(fft_tempogram(c, 0, 512, 40, 240).error().message(), "Invalid input: Sample rate must be > 0");
  EXPECT_EQ(fft_tempogram(c, 44100, 0, 40, 240).error().message(), "Invalid input: Hop size must be > 0");
  EXPECT_EQ(fft_tempogram(c, 44100, 512, 100, 100).error().message(),
            "Invalid input: Invalid BPM range: min=100, max=100");
  EXPECT_EQ(autocorrelation_tempogram(c, 44100, 512, 40, 240, 0).error().message(),
            "Invalid input: BPM resolution must be > 0, got 0");
  EXPECT_TRUE(autocorrelation_tempogram(c, 44100, 512, 40, 240, 1e-9f));  // a step that stops moving ends
}

TEST(TempogramEstimate, CandidatesAndChoice) {
  // The results are 120 times 1/2, 2/3, 1 and 3/2. Both ends of the range are included, since 60
  // and 180 stay, and 240 is dropped.
  EXPECT_EQ(metrical_candidates(std::vector<float>{120.0f}, 60.0f, 180.0f),
            (std::vector<float>{60.0f, 80.0f, 120.0f, 180.0f}));
  // 120.5 and its relatives collapse into those of 120.
  EXPECT_EQ(metrical_candidates(std::vector<float>{120.0f, 120.5f}, 60.0f, 180.0f).size(), 4u);

  const TempoRange wide{40.0f, 240.0f, 1.0f};
  // Equal scores: the lower tempo, which came first.
  EXPECT_EQ(choose_scored_tempo({{90, 0.5f, 0.5f, 0.5f}, {100, 0.5f, 0.5f, 0.5f}}, wide).sorted[0].bpm, 90.0f);
  // The half tempo is 100 and the double is 200 with scores of 0.5. The ratios divide 0.5 by the
  // last two scores of the half, and 200 is kept over a half within range when both exceed 2.
  const struct {
    ScoredTempo half;
    TempoRange range;
    float chosen;
  } folds[] = {
      {{100, 0.3f, 0.4f, 0.4f}, wide, 100.0f},           // both ratios 1.25
      {{100, 0.3f, 0.3f, 0.1f}, wide, 100.0f},           // one ratio at most 2
      {{100, 0.3f, 0.1f, 0.1f}, wide, 200.0f},           // both ratios 5
      {{100, 0.3f, 0.4f, 0.4f}, {110, 240, 1}, 200.0f},  // the half is out of range
  };
  for (const auto& f : folds) {
    const auto choice = choose_scored_tempo({f.half, {200, 0.5f, 0.5f, 0.5f}}, f.range);
    // The list stays sorted by score, and the fold moves the index chosen instead. Reading
    // sorted[0] would miss a fold to the half tempo.
    EXPECT_EQ(choice.sorted[choice.chosen].bpm, f.chosen);
  }
  // A lone candidate has no rival, so the confidence is 1 whatever its score.
  EXPECT_EQ(choose_scored_tempo({{120, 0.4f, 0.4f, 0.4f}}, wide).confidence, 1.0f);

  TempogramOptions o;
  o.band_split_low_hz = 150.0f;
  o.band_split_high_hz = 2000.0f;
  o.band_upper_hz = 0.0f;
  // 1025 bins at 44100 Hz lie 21.53 Hz apart, so 150 Hz is bin 7 and 2000 Hz is bin 93 after
  // rounding. Bin 0 is left out, and an upper limit of 0 means up to the end.
  EXPECT_EQ(band_edges(1025, 44100, o), (BandEdges{1, 7, 93, 1025}));
}

TEST(TempogramEstimate, FindsThePulseAndFailsClearly) {
  const TempoRange range{40.0f, 240.0f, 1.0f};
  const Frames f = clicks(1300, 43);
  const auto plain = tempogram_estimate(f, 44100, 512, 1000, range, nullptr).value();
  EXPECT_NEAR(plain.bpm, 120.0f, 2.0f);
  EXPECT_GT(plain.candidates.size(), 10u);  // a larger limit returns the whole list
  // The selected tempo need not be the top score, because the choice between a tempo and its half
  // comes after sorting.
  EXPECT_TRUE(plain.candidates[0].selected || plain.candidates[1].selected);
  const TempogramOptions options;
  const auto banded = tempogram_estimate(f, 44100, 512, 5, range, &options).value();
  EXPECT_NEAR(banded.bpm, 120.0f, 2.0f);
  EXPECT_EQ(banded.candidates.size(), 5u);
  // tempogram_bpm returns the tempo without the candidate list, so callers that need the list must
  // use tempogram_estimate.
  EXPECT_TRUE(tempogram_bpm(f, 44100, 512, range, nullptr).value().candidates.empty());

  EXPECT_EQ(tempogram_estimate({}, 44100, 512, 5, range, nullptr).error().message(),
            "Invalid input: Empty magnitude frames");
  // One frame has no earlier frame to differ from, so no novelty value is left. This is a
  // processing error, whereas having no frames at all is invalid input.
  EXPECT_EQ(tempogram_estimate(clicks(1, 1), 44100, 512, 5, range, nullptr).error().message(),
            "Processing error: Novelty curve is empty after extraction");
}

// Only the tempo and the main score are set. The remaining scores are 0 and nothing is selected,
// so a test depends on these two values alone.
std::vector<TempogramCandidate> list(std::initializer_list<std::pair<float, float>> entries) {
  std::vector<TempogramCandidate> out;
  for (const auto& [bpm, score] : entries) out.push_back({bpm, score, 0.0f, 0.0f, false});
  return out;
}

TEST(MultiResolution, FoldsAndCorrections) {
  const TempoRange range{40.0f, 240.0f, 1.0f};
  const MultiResolutionParams p;
  // 170 folds down to 85 when all three lists hold the half at 45 % or more.
  const auto down = fuse_resolutions({list({{170, 1}, {85, 0.46f}}), list({{170, 1}, {85, 0.46f}}),
                                      list({{170, 1}, {85, 0.46f}})},
                                     {}, 44100, range, p, nullptr)
                        .value();
  EXPECT_EQ(down.bpm, 85.0f);
  EXPECT_EQ(down.method_agreement, 3u);
  // The third list lacks the half, so the fold to 85 does not happen. Two lists would be enough
  // for the upward fold below, but not here.
  const auto two = fuse_resolutions({list({{170, 1}, {85, 0.46f}}), list({{170, 1}, {85, 0.46f}}),
                                     list({{170, 1}})},
                                    {}, 44100, range, p, nullptr)
                       .value();
  EXPECT_EQ(two.bpm, 170.0f);
  // 80 folds up to 160 with two lists at 55 % or more.
  const auto up = fuse_resolutions({list({{80, 1}, {160, 0.85f}}), list({{80, 1}}), list({{80, 1}, {160, 0.85f}})},
                                   {}, 44100, range, p, nullptr)
                      .value();
  EXPECT_EQ(up.bpm, 160.0f);
  // One list with the double is not enough, however high its score, and 80 stays.
  const auto one = fuse_resolutions({list({{80, 1}, {160, 0.85f}}), list({{80, 1}}), list({{80, 1}})}, {},
                                    44100, range, p, nullptr)
                       .value();
  EXPECT_EQ(one.bpm, 80.0f);
}

TEST(MultiResolution, FusedListAndConfidence) {
  const TempoRange range{40.0f, 240.0f, 1.0f};
  const MultiResolutionParams p;
  // Nine tempi far apart (no doubles or halves among them): cut to eight,
  // the second sets the confidence.
  const auto nine = list({{61, 0.9f}, {73, 0.8f}, {85, 0.7f}, {97, 0.6f}, {109, 0.5f}, {131, 0.4f},
                          {143, 0.3f}, {157, 0.2f}, {167, 0.1f}});
  // Two of the three lists are empty, which is allowed. It leaves an agreement of 1.
  const auto e = fuse_resolutions({{}, nine, {}}, {}, 44100, range, p, nullptr).value();
  EXPECT_EQ(e.bpm, 61.0f);
  // The confidence is the lead of the best over the second, relative to the best: 0.1 / 0.9 is
  // about 0.111.
  EXPECT_NEAR(e.confidence, (0.9f - 0.8f) / 0.9f, 1e-5f);
  EXPECT_EQ(e.method_agreement, 1u);
  // The returned candidates are not cut to eight: nine went in and nine come back.
  EXPECT_EQ(e.candidates.size(), 9u);
  EXPECT_TRUE(e.candidates[0].selected);

  // Tempi of 0 and NaN are passed over and do not spread into the result. Nothing else is in the
  // lists, so the fusion has no tempo to offer and fails.
  EXPECT_EQ(fuse_resolutions({{}, list({{0, 1}, {kNan, 1}}), {}}, {}, 44100, range, p, nullptr).error().message(),
            "Processing error: Multi-resolution fusion produced no hypotheses");
  // 100 samples do not fill one frame of 2048, and the audio is refused before any fusion.
  EXPECT_EQ(estimate_bpm_multi_resolution(std::vector<float>(100), 44100, 2048, 5, range, p, nullptr)
                .error()
                .message(),
            "Invalid input: Audio too short for STFT");
}

TEST(MultiResolution, BeatAlignment) {
  const auto curve = pulses(400, 43);
  // The two scores are compared with each other and not with fixed numbers. 120.2 BPM matches the
  // pulse period of 43 frames, while 160 BPM drifts against it.
  EXPECT_GT(beat_alignment_score(curve, 44100, 120.2f), beat_alignment_score(curve, 44100, 160.0f));
  // Too short a curve and a NaN tempo both score 0, so neither can win by alignment and NaN does
  // not reach a comparison.
  EXPECT_EQ(beat_alignment_score(pulses(15, 3), 44100, 120.0f), 0.0f);
  EXPECT_EQ(beat_alignment_score(curve, 44100, kNan), 0.0f);
}

TEST(LegacyEstimate, GuardrailsAndReasons) {
  const LegacyGuardrails g;
  const LegacyRanges r = legacy_ranges(g);
  // 65 lies below the preferred range of 72 to 168 and is scaled down, 120 is raised, and 240 is
  // almost removed. An infinite tempo gets 0, which rules it out entirely.
  EXPECT_EQ(guardrail_multiplier(65.0f, g, r), 0.7f);
  EXPECT_EQ(guardrail_multiplier(120.0f, g, r), 1.3f);
  EXPECT_EQ(guardrail_multiplier(240.0f, g, r), 0.01f);
  EXPECT_EQ(guardrail_multiplier(INFINITY, g, r), 0.0f);
  EXPECT_EQ(legacy_win_reasons({120.0f, 1.2f, 1}, g),
            (std::vector<std::string>{"in preferred range (72-168 BPM)", "boosted confidence (1.2)"}));
  // Without guardrails there is no preferred range, and the reasons speak of 60 to 180 BPM
  // instead. A tempo of 200 is out of that range, yet its agreement is still listed.
  EXPECT_EQ(legacy_win_reasons({200.0f, 0.5f, 5}, std::nullopt),
            (std::vector<std::string>{"high method agreement (5)", "OUT OF RANGE (penalized)"}));
  EXPECT_EQ(legacy_win_reasons({100.0f, 0.5f, 1}, std::nullopt),
            (std::vector<std::string>{"in reasonable range (60-180 BPM)"}));
}

TEST(LegacyEstimate, FindsTheTempoOfEvenOnsets) {
  std::vector<std::uint64_t> onsets;
  for (std::uint64_t i = 0; i < 40; ++i) onsets.push_back(i * 22050);
  // The result is wrapped twice: value() opens the outer layer, and the assertion below checks
  // that an estimate is inside.
  const auto e = estimate_bpm_legacy(onsets, 44100, 512, LegacyGuardrails{}, {40, 240, 1}).value();
  ASSERT_TRUE(e);
  EXPECT_NEAR(e->bpm, 120.0f, 2.0f);
  // With no onsets the outer layer itself is false, so this is a failed call and not a success
  // without an estimate.
  EXPECT_FALSE(estimate_bpm_legacy({}, 44100, 512, std::nullopt, {40, 240, 1}));
}

}  // namespace
}  // namespace mln::tempo
