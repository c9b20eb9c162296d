// Tempo periods by autocorrelation and by comb filter.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/period_autocorrelation.hpp"
#include "core/tempo/period_comb_filter.hpp"
#include "core/tempo/tests/log_records.hpp"

namespace mln::tempo {
namespace {

using testing::lines_of;
using testing::warn;
using Onsets = std::vector<std::uint64_t>;

// Returns the sample positions 0, step, 2 * step and so on, so the last onset lies at (count - 1)
// * step. every(22050, 21) therefore ends at 441000, ten seconds at 44100 Hz.
Onsets every(std::uint64_t step, std::size_t count) {
  Onsets o;
  for (std::size_t i = 0; i < count; ++i) o.push_back(i * step);
  return o;
}

TEST(Autocorrelation, HalfSecondOnsetsGive120Bpm) {
  const Onsets onsets = every(22050, 21);  // 43.07 frames apart at hop 512
  LogCapture capture;
  const auto r = autocorrelation_tempo_candidates(onsets, 44100, 512, 60.0f, 180.0f);
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->empty());
  // Lags are whole frames, so an exact 120 BPM cannot come out: lag 43 gives 120.185 and its
  // neighbour, lag 44, gives 117.45.
  EXPECT_NEAR(r->front().bpm, 120.185f, 0.001f);  // lag 43: 2646000 / 22016
  EXPECT_GT(r->front().confidence, 0.5f);
  EXPECT_LE(r->front().confidence, 1.0f);
  // The onsets also line up at twice the period, 86.13 frames. Lag 86 would give 60.09 BPM and lag
  // 85 60.80, both inside the requested range, so the bound of 61 is what shows that neither was
  // reported.
  for (const BpmCandidate& c : *r) {
    EXPECT_GE(c.bpm, 60.0f);
    EXPECT_LE(c.bpm, 180.0f);
    EXPECT_GT(c.bpm, 61.0f);  // lag 86 ends the stretch and cannot be a peak
  }
  const auto lines = lines_of(capture, log_target::kAutocorrelation);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].second,
            "Estimating BPM from autocorrelation: 21 onsets, 44100 Hz, hop=512, range=[60, 180] BPM");
  // The count is taken from the result, so this checks that the log agrees with the returned list
  // without fixing how many peaks there are.
  EXPECT_EQ(lines[1].second, fmt::format("Autocorrelation found {} BPM candidates", r->size()));
}

TEST(Autocorrelation, ShortTrainsWarnOrFail) {
  // Positions 0 and 100 fall within one hop of 512, so the train covers a single frame. That is an
  // error, unlike the two cases below, which succeed with an empty list.
  EXPECT_EQ(autocorrelation_tempo_candidates(Onsets{0, 100}, 44100, 512, 60.0f, 180.0f).error(),
            (DspError{DspErrorKind::Processing, "Signal too short for autocorrelation"}));
  {
    LogCapture capture;
    // Position 2000 lies in frame 3 at hop 512, which gives a length of 4. The range of 60 to 180
    // BPM needs lags from 28.7 to 86.1 frames, logged as 29 and 86, so no lag fits and the call
    // warns.
    EXPECT_EQ(autocorrelation_tempo_candidates(Onsets{0, 2000}, 44100, 512, 60.0f, 180.0f).value(),
              std::vector<BpmCandidate>{});
    EXPECT_EQ(lines_of(capture, log_target::kAutocorrelation).back(),
              warn("Invalid lag range: [29, 86] for ACF length 4"));
  }
  {
    LogCapture capture;
    // A single onset has no distance to another one. The caller gets a success with no candidates,
    // and the reason is found in the log alone.
    EXPECT_EQ(autocorrelation_tempo_candidates(Onsets{5000}, 44100, 512, 60.0f, 180.0f).value(),
              std::vector<BpmCandidate>{});
    EXPECT_EQ(lines_of(capture, log_target::kAutocorrelation).back(),
              warn("Too few onsets for autocorrelation: 1"));
  }
  // A train longer than one transform takes is refused, not allocated.
  EXPECT_EQ(autocorrelation_tempo_candidates(Onsets{0, std::numeric_limits<std::uint64_t>::max()},
                                             44100, 1, 60.0f, 180.0f)
                .error()
                .kind,
            DspErrorKind::Processing);
}

TEST(Autocorrelation, RefusesBadArguments) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Onsets two = {0, 22050};
  // The first row breaks each numeric argument as well as the list, so its text pins the onset
  // check as the first one. The other rows break one thing at a time: equal bounds, a zero minimum
  // and a NaN maximum are all refused as ranges.
  const struct {
    Onsets onsets;
    std::uint32_t rate;
    std::uint64_t hop;
    float min, max;
    const char* text;
  } cases[] = {
      {{}, 0, 0, 0.0f, 0.0f, "Empty onset list"},
      {two, 0, 512, 60.0f, 180.0f, "Invalid sample rate: 0"},
      {two, 44100, 0, 60.0f, 180.0f, "Invalid hop size: 0"},
      {two, 44100, 512, 120.0f, 120.0f, "Invalid BPM range: [120, 120]"},
      {two, 44100, 512, 0.0f, 180.0f, "Invalid BPM range: [0, 180]"},
      {two, 44100, 512, 60.0f, nan, "Invalid BPM range: [60, NaN]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(autocorrelation_tempo_candidates(c.onsets, c.rate, c.hop, c.min, c.max).error(),
              (DspError{DspErrorKind::InvalidInput, c.text}));
  }
}

TEST(Autocorrelation, PeaksNeedATenthOfTheMaximumAsProminence) {
  // The second argument of acf_peaks is added to the index, so bin 4 is reported as lag 14. The
  // maximum is 1.0 and the needed prominence 0.1, which bin 1 misses. Bin 6 rises above bin 5 but
  // is the last bin and is not a peak.
  const std::vector<float> s = {0.0f, 1.0f, 0.95f, 0.2f, 0.5f, 0.1f, 0.3f};
  // Bin 1 stands only 0.05 above bin 2; bin 4 stands 0.3 above bin 3.
  EXPECT_EQ(acf_peaks(s, 10), (std::vector<AcfPeak>{{14, 0.5f}}));
  EXPECT_EQ(acf_peaks(std::vector<float>(5, 0.0f), 0), std::vector<AcfPeak>{});
  const std::vector<float> two = {0.0f, 0.4f, 0.0f, 0.9f, 0.0f};
  // Peaks are ordered by strength, not by lag: 0.9 at lag 3 comes before 0.4 at lag 1.
  EXPECT_EQ(acf_peaks(two, 0), (std::vector<AcfPeak>{{3, 0.9f}, {1, 0.4f}}));
}

TEST(CombFilter, HalfSecondOnsetsScore60And120Fully) {
  // 0 to 20 s: long enough for the combs of nearby tempi to drift off.
  const Onsets onsets = every(22050, 41);
  LogCapture capture;
  // At 60 BPM the period is 44100 samples and at 120 BPM 22050, so the teeth of both combs fall on
  // onsets throughout. Equal scores keep ascending BPM, which puts 60 first.
  const auto r = comb_filter_tempo_candidates(onsets, 44100, 60.0f, 180.0f, 1.0f);
  ASSERT_TRUE(r);
  ASSERT_GE(r->size(), 2u);
  EXPECT_EQ((*r)[0], (BpmCandidate{60.0f, 1.0f}));
  EXPECT_EQ((*r)[1], (BpmCandidate{120.0f, 1.0f}));
  for (std::size_t i = 2; i < r->size(); ++i) {
    EXPECT_LT((*r)[i].confidence, 1.0f);
    EXPECT_GE((*r)[i].confidence, 0.1f);
  }
  const auto lines = lines_of(capture, log_target::kCombFilter);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].second, "Estimating BPM from comb filter: 41 onsets, 44100 Hz, "
                             "range=[60, 180] BPM, resolution=1");
  EXPECT_EQ(lines[1].second, fmt::format("Comb filter found {} BPM candidates (max confidence: 1)",
                                         r->size()));
}

TEST(CombFilter, RefusesBadArgumentsAndSubSamplePeriods) {
  const Onsets two = {0, 22050};
  EXPECT_EQ(comb_filter_tempo_candidates(two, 44100, 60.0f, 180.0f, 0.0f).error(),
            (DspError{DspErrorKind::InvalidInput, "Invalid BPM resolution: 0"}));
  EXPECT_EQ(comb_filter_tempo_candidates({}, 44100, 60.0f, 180.0f, 1.0f).error().text,
            "Empty onset list");
  EXPECT_EQ(comb_filter_tempo_candidates(two, 0, 60.0f, 180.0f, 1.0f).error().text,
            "Invalid sample rate: 0");
  EXPECT_EQ(comb_filter_tempo_candidates(two, 44100, 180.0f, 60.0f, 1.0f).error().text,
            "Invalid BPM range: [180, 60]");
  // At a rate of 1 Hz, 60 BPM has a period of exactly one sample and passes. The next grid step,
  // 61 BPM, has 60 / 61 = 0.98 samples, and this fails the whole call instead of being skipped.
  EXPECT_EQ(comb_filter_tempo_candidates(Onsets{0, 1, 2}, 1, 60.0f, 180.0f, 1.0f).error(),
            (DspError{DspErrorKind::Numerical,
                      fmt::format("Invalid period: {} samples for BPM 61",
                                  plain_text(60.0f * 1.0f / 61.0f))}));
}

TEST(CombFilter, EdgeGridsAndOnsets) {
  {
    // A step too small to move 40 BPM in single precision ends the grid.
    const auto r = comb_filter_tempo_candidates(every(22050, 9), 44100, 40.0f, 240.0f, 1e-6f);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (std::vector<BpmCandidate>{{40.0f, 1.0f}}));
  }
  {
    // All onsets at 0: one tooth each, every tempo scores 1.
    const auto r = comb_filter_tempo_candidates(Onsets{0, 0}, 44100, 60.0f, 180.0f, 1.0f);
    ASSERT_TRUE(r);
    // Both ends of the range belong to the grid: 60 to 180 in steps of 1 makes 121 tempi. As all
    // scores are equal, the order is ascending BPM.
    ASSERT_EQ(r->size(), 121u);
    for (std::size_t i = 0; i < r->size(); ++i) {
      EXPECT_EQ((*r)[i], (BpmCandidate{60.0f + static_cast<float>(i), 1.0f}));
    }
  }
  {
    LogCapture capture;
    EXPECT_EQ(comb_filter_tempo_candidates(Onsets{7}, 44100, 60.0f, 180.0f, 1.0f).value(),
              std::vector<BpmCandidate>{});
    EXPECT_EQ(lines_of(capture, log_target::kCombFilter).back(),
              warn("Too few onsets for comb filter: 1"));
  }
}

}  // namespace
}  // namespace mln::tempo
