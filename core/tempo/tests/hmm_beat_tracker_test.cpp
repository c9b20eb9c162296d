// HMM beat tracking over onset times.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/tempo/hmm_beat_tracker.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/tests/log_records.hpp"

namespace mln::tempo {
namespace {

using testing::debug;
using testing::lines_of;
using Beats = std::vector<TrackedBeat>;
using Times = std::vector<float>;

TEST(HmmBeats, RefusesTemposOutsideTheRangeAndNoOnsets) {
  const Times onsets = {1.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::pair<float, const char*> refused[] = {
      {0.0f, "Invalid BPM estimate: 0 (must be > 0 and <= 300)"},
      {301.0f, "Invalid BPM estimate: 301 (must be > 0 and <= 300)"},
      {-5.5f, "Invalid BPM estimate: -5.5 (must be > 0 and <= 300)"},
      {nan, "Invalid BPM estimate: NaN (must be > 0 and <= 300)"},
  };
  for (const auto& [bpm, text] : refused) {
    EXPECT_EQ(track_beats_hmm(onsets, bpm).error(), (DspError{DspErrorKind::InvalidInput, text}));
  }
  EXPECT_TRUE(track_beats_hmm(onsets, 300.0f));
  EXPECT_EQ(track_beats_hmm({}, 120.0f).error(),
            (DspError{DspErrorKind::InvalidInput, "Cannot track beats: no onsets provided"}));
}

TEST(HmmBeats, OnsetsOnTheSlotsAreBeatsOfFullConfidence) {
  EXPECT_EQ(track_beats_hmm(Times{1.0f}, 120.0f).value(), (Beats{{0, 1.0f, 1.0f}}));
  LogCapture capture;
  EXPECT_EQ(track_beats_hmm(Times{0.0f, 0.5f, 1.0f, 1.5f}, 120.0f).value(),
            (Beats{{0, 0.0f, 1.0f}, {0, 0.5f, 1.0f}, {0, 1.0f, 1.0f}, {0, 1.5f, 1.0f}}));
  EXPECT_EQ(lines_of(capture, log_target::kHmm),
            (std::vector{debug("Tracking beats with HMM: BPM=120, 4 onsets"),
                         debug("HMM beat tracking complete: 4 beats detected")}));
}

TEST(HmmBeats, ConfidenceFallsWithTheDistanceToTheNearestOnset) {
  const Beats near = track_beats_hmm(Times{0.0f, 0.53f}, 120.0f).value();
  ASSERT_EQ(near.size(), 2u);  // the slot at 1.0 s is 470 ms from any onset
  EXPECT_EQ(near[1].time_s, 0.5f);
  EXPECT_NEAR(near[1].confidence, 0.461f, 5e-4f);

  const Beats far = track_beats_hmm(Times{0.0f, 0.56f}, 120.0f).value();
  EXPECT_EQ(far, (Beats{{0, 0.0f, 1.0f}}));  // 60 ms: emission 0.056
}

TEST(HmmBeats, TheSlotsFollowTheWholeSongNotItsFirstAttack) {
  // 120 BPM from 1.0 s, and an "and" every other beat, the song's first
  // attack among them (0.75 s). The same with 0.3 s of silence in front.
  for (const float lead : {0.0f, 0.3f}) {
    Times onsets;
    for (int k = 0; k < 40; ++k) {
      if (k % 2 == 0) onsets.push_back(lead + 0.75f + 0.5f * static_cast<float>(k));
      onsets.push_back(lead + 1.0f + 0.5f * static_cast<float>(k));
    }
    const Beats beats = track_beats_hmm(onsets, 120.0f).value();
    ASSERT_EQ(beats.size(), 40u) << lead;
    for (std::size_t k = 0; k < beats.size(); ++k) {
      EXPECT_NEAR(beats[k].time_s, lead + 1.0f + 0.5f * static_cast<float>(k), 1e-4f) << lead << " " << k;
    }
  }
}

TEST(HmmBeats, OnsetsOutOfOrder) {
  // The last onset before the first: one slot, at the first onset.
  EXPECT_EQ(track_beats_hmm(Times{1.0f, 0.5f}, 120.0f).value(), (Beats{{0, 1.0f, 1.0f}}));
  // Unsorted onsets are searched one by one.
  const Beats beats = track_beats_hmm(Times{0.0f, 1.5f, 0.5f, 1.0f, 2.0f}, 120.0f).value();
  EXPECT_EQ(beats.size(), 5u);
}

TEST(HmmBeats, UncountableSlotsAreAProcessingError) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const DspError invalid{DspErrorKind::Processing, "Cannot compute emissions: invalid time range"};
  const Times cases[] = {
      {nan, 1.0f},
      {0.0f, nan},
      {0.0f, inf},
      {-inf, 0.0f},
      {0.0f, 1e30f},  // beyond 64-bit slot counts
      {0.0f, 1e12f},  // countable, but more slots than memory holds
  };
  for (const Times& onsets : cases) EXPECT_EQ(track_beats_hmm(onsets, 120.0f).error(), invalid);

  // NaN between finite ends is never the nearest onset.
  EXPECT_EQ(track_beats_hmm(Times{0.0f, nan, 1.0f}, 120.0f).value(),
            (Beats{{0, 0.0f, 1.0f}, {0, 1.0f, 1.0f}}));
}

}  // namespace
}  // namespace mln::tempo
