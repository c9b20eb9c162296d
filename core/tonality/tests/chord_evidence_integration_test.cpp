// C - Am - F - G over a bass on each root, two seconds a chord, through the
// front and the candidate lists.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/tonality/candidate_reinforcement.hpp"
#include "core/tonality/chord_candidates.hpp"
#include "core/tonality/spectral_front.hpp"
#include "tests/support/tonal_signal.hpp"

namespace mln::tonality {
namespace {

// Pitch class and minor flag of each step. Four steps of kChordSeconds fill kDuration exactly, so
// a change to one of the three needs the others adjusted.
const std::vector<test::ChordStep> kProgression = {{0, false}, {9, true}, {5, false}, {7, false}};
constexpr double kChordSeconds = 2.0;
constexpr double kDuration = 8.0;

// lists[i] holds the candidates of frames[i]; both have the same length.
struct Analysis {
  std::vector<FrameEvidence> frames;
  std::vector<std::vector<ChordCandidate>> lists;
};

struct Setup {
  std::uint32_t rate;
  bool panned;  // chords hard left, bass in both channels, analysed with the side
};

// Takes a rendered signal through input creation, spectral frames, one candidate list per frame
// and the recurrence bonus. No key segments are passed, so no key prior enters the scores.
Analysis analyse(const test::TonalSignal& signal, bool with_side) {
  const test::StereoSignal stereo = signal.render();
  const auto mono = stereo.mono();
  const auto side = stereo.side();
  std::optional<std::span<const float>> side_span;
  // The span only views the samples, so side has to be a named local that outlives the analysis.
  // Without the side signal the optional stays empty, which differs from passing an empty span.
  if (with_side) side_span = side;
  auto input = TonalSpectralInput::create(mono, side_span, stereo.sample_rate,
                                          static_cast<float>(kDuration));
  EXPECT_TRUE(input);
  const ChordAnalysisConfig config;
  auto frames = analyze_spectral_frames(*input, config);
  EXPECT_TRUE(frames);
  Analysis out{.frames = *frames, .lists = {}};
  for (const FrameEvidence& f : out.frames) out.lists.push_back(frame_candidates(f, config, {}));
  // Works on all frames and lists together, so it has to wait until the loop has filled every
  // list.
  recurrence_bonus(out.frames, out.lists);
  return out;
}

test::TonalSignal progression(const Setup& setup) {
  test::TonalSignal s(setup.rate, kDuration);
  s.chord_progression(kProgression, kChordSeconds, setup.panned ? -1.0 : 0.0);
  return s;
}

// The step sounding at t when t is more than 0.4 s from every change.
std::optional<test::ChordStep> clear_step(float t) {
  // Starts at 1 because the start of the signal is not a chord change; the changes are at 2, 4 and
  // 6 s. For example, t = 2.3 is too close to 2 and gives nullopt, while t = 2.5 gives step 1, A
  // minor.
  for (std::size_t i = 1; i < kProgression.size(); ++i) {
    if (std::fabs(t - static_cast<float>(i * kChordSeconds)) <= 0.4f) return std::nullopt;
  }
  // A time at or past the end stays on the last step: 8.0 / 2 = 4 is cut to 3.
  return kProgression[std::min<std::size_t>(static_cast<std::size_t>(t / kChordSeconds),
                                            kProgression.size() - 1)];
}

void expect_progression(const Analysis& a, const char* what) {
  ASSERT_GE(a.frames.size(), 70u) << what;
  // Counts the frames really compared, so that a run in which clear_step rejects nearly everything
  // cannot pass.
  std::size_t checked = 0;
  for (std::size_t i = 0; i < a.frames.size(); ++i) {
    const auto step = clear_step(a.frames[i].time_s);
    if (!step) continue;
    ++checked;
    const ChordCandidate& top = a.lists[i].front();
    EXPECT_EQ(top.root, step->root) << what << " at " << a.frames[i].time_s;
    EXPECT_EQ(top.kind, step->minor ? ChordKind::Minor : ChordKind::Major)
        << what << " at " << a.frames[i].time_s;
    const auto& bass = a.frames[i].bass_chroma;
    // The index of the strongest bass bin is its pitch class, and the bass plays the root of each
    // chord.
    EXPECT_EQ(std::max_element(bass.begin(), bass.end()) - bass.begin(), step->root)
        << what << " at " << a.frames[i].time_s;
  }
  // The clear stretches add up to 5.6 of the 8 s, so 70 evenly spread frames would leave about 49
  // to check.
  EXPECT_GE(checked, 40u) << what;
}

class ChordEvidence : public ::testing::TestWithParam<Setup> {};

TEST_P(ChordEvidence, ClearFramesCarryTheChordOnTopAndItsRootInTheBass) {
  expect_progression(analyse(progression(GetParam()), GetParam().panned), "in tune");
}

// Thirty cents is less than half a semitone, so the nearest notes, and with them the expected
// roots, stay the same.
TEST_P(ChordEvidence, ThirtyCentsSharpReadsTheSame) {
  test::TonalSignal sharp = progression(GetParam());
  sharp.detune(30.0);
  expect_progression(analyse(sharp, GetParam().panned), "+30 cents");
}

TEST_P(ChordEvidence, ANaNBurstStaysLocal) {
  const Analysis clean = analyse(progression(GetParam()), GetParam().panned);
  test::TonalSignal burst = progression(GetParam());
  burst.nan_burst(3.0, 0.05);
  const Analysis dirty = analyse(burst, GetParam().panned);
  // The frames are compared by index below, which needs equal counts; the burst may not drop or
  // add a frame.
  ASSERT_EQ(dirty.frames.size(), clean.frames.size());
  for (std::size_t i = 0; i < clean.frames.size(); ++i) {
    // Holds for all frames, also those that overlap the burst: a NaN sample may not reach any
    // score.
    for (const ChordCandidate& c : dirty.lists[i]) ASSERT_TRUE(std::isfinite(c.score)) << i;
    // The burst runs from 3.0 to 3.05 s, so 3.025 is its middle. Frames within 1 s of it may
    // change their chord.
    if (std::fabs(clean.frames[i].time_s - 3.025f) <= 1.0f) continue;
    // Far from the burst only the tuning estimate, which reads the whole
    // signal, moves the scores a little; the chord on top stays.
    const ChordCandidate& a = clean.lists[i].front();
    const ChordCandidate& b = dirty.lists[i].front();
    EXPECT_EQ(a.root, b.root) << i;
    EXPECT_EQ(a.kind, b.kind) << i;
    // The tolerance is relative: a top score of 2 may move by 0.02.
    EXPECT_NEAR(a.score, b.score, 0.01f * a.score) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(RatesAndPlacement, ChordEvidence,
                         ::testing::Values(Setup{44100, false}, Setup{44100, true},
                                           Setup{22050, false}, Setup{22050, true}),
                         [](const auto& param_info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique within the suite, so rate and placement are both spelled out,
                           // as in 44100_chords_hard_left.
                           return std::to_string(param_info.param.rate) +
                                  (param_info.param.panned ? "_chords_hard_left" : "_mono");
                         });

}  // namespace
}  // namespace mln::tonality
