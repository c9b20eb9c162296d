/*
 * Checks the merging and dropping of chord segments on hand-made lists, and the whole chord
 * analysis on synthesised audio. For the audio tests, render makes the mono and side buffers of a
 * test signal, and analyse wraps them in a TonalSpectralInput, runs analyze_chords and unwraps the
 * result. Segment bounds are compared exactly at the ends of the audio and with a tolerance at the
 * chord changes between.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/tonality/chord_analysis.hpp"
#include "tests/support/tonal_signal.hpp"

namespace mln::tonality {
namespace {

ChordSegment seg(float start, float end, std::uint8_t root, ChordKind kind = ChordKind::Major,
                 std::uint8_t bass = 0, float confidence = 0.5f) {
  ChordSegment s;
  s.start_s = start;
  s.end_s = end;
  s.root = root;
  s.kind = kind;
  // The bass defaults to 0, not to the root, so seg(3, 3.3f, 7) is root 7 over bass 0. A no-chord
  // segment gets kNoBass whatever was passed.
  s.bass = kind == ChordKind::NoChord ? kNoBass : bass;
  s.confidence = confidence;
  s.label = std::string(kChordLabel);
  return s;
}

TEST(MergeChordSegments, JoinsCloseEqualNeighboursAndClamps) {
  const auto close = merge_chord_segments(std::vector{seg(-1, 2, 0, ChordKind::Major, 0, 0.4f),
                                                      seg(2.1f, 4, 0, ChordKind::Major, 0, 0.7f)},
                                          3.0f);
  // The 0.1 s gap is bridged, then -1 is cut to 0 and 4 to the duration 3. A confidence of 0.7
  // rules out the mean, 0.55.
  ASSERT_EQ(close.size(), 1u);
  EXPECT_EQ(close[0].start_s, 0.0f);
  EXPECT_EQ(close[0].end_s, 3.0f);
  EXPECT_FLOAT_EQ(close[0].confidence, 0.7f);

  // A gap of 0.2 s is already too wide. In the next case the segments touch, but the different
  // bass keeps them apart.
  EXPECT_EQ(merge_chord_segments(std::vector{seg(0, 2, 0), seg(2.2f, 4, 0)}, 5.0f).size(), 2u);
  EXPECT_EQ(merge_chord_segments(std::vector{seg(0, 2, 0), seg(2, 4, 0, ChordKind::Major, 4)}, 5.0f).size(), 2u);
  // A NaN in the earlier segment must not survive the join; the valid 0.5 has to replace it.
  auto nan_first = seg(0, 2, 0);
  nan_first.confidence = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(merge_chord_segments(std::vector{nan_first, seg(2, 4, 0)}, 5.0f)[0].confidence, 0.5f);
}

TEST(DropShortChords, ShortChordsBecomeNoChordAndJoinTouchingOnes) {
  // A 0.3 s chord between two no-chord spans that touch it: one no-chord span.
  const auto touching = drop_short_chords(
      std::vector{seg(0, 2, 0), seg(2, 3, 0, ChordKind::NoChord), seg(3, 3.3f, 7), seg(3.3f, 5, 0, ChordKind::NoChord)},
      0.45f);
  // Four segments become two: the short chord turns into no-chord and joins both neighbours, so 2
  // to 3, 3 to 3.3 and 3.3 to 5 become 2 to 5.
  ASSERT_EQ(touching.size(), 2u);
  EXPECT_EQ(touching[1].kind, ChordKind::NoChord);
  EXPECT_EQ(touching[1].start_s, 2.0f);
  EXPECT_EQ(touching[1].end_s, 5.0f);

  // Between chords it stays a span of its own; not joined across a gap.
  const auto between = drop_short_chords(std::vector{seg(0, 2, 0), seg(2, 2.3f, 7), seg(2.3f, 4, 5)}, 0.45f);
  ASSERT_EQ(between.size(), 3u);
  EXPECT_EQ(between[1].kind, ChordKind::NoChord);
  // The segment went in with bass 0, so kNoBass shows that the bass is cleared along with the
  // kind.
  EXPECT_EQ(between[1].bass, kNoBass);
  EXPECT_TRUE(between[1].alternatives.empty());
  EXPECT_FALSE(between[1].degree);
  // This 0.1 s gap is one that merge_chord_segments bridges between equal chords; here only
  // touching spans are joined.
  const auto gap = drop_short_chords(std::vector{seg(0, 2, 0, ChordKind::NoChord), seg(2.1f, 2.4f, 7)}, 0.45f);
  EXPECT_EQ(gap.size(), 2u);

  // A short first segment stays a chord.
  const auto first = drop_short_chords(std::vector{seg(0, 0.3f, 7), seg(0.3f, 3, 0)}, 0.45f);
  EXPECT_EQ(first[0].kind, ChordKind::Major);
  EXPECT_EQ(first[0].root, 7);
}

// C - Am - F - G, two seconds each, over a bass on each root.
const std::vector<test::ChordStep> kProgression = {{0, false}, {9, true}, {5, false}, {7, false}};

// Owns the samples that analyse passes on as spans, so it has to outlive the analysis.
struct Rendered {
  test::StereoSignal stereo;
  std::vector<float> mono;
  std::vector<float> side;
};

Rendered render(const test::TonalSignal& signal) {
  Rendered r{signal.render(), {}, {}};
  r.mono = r.stereo.mono();
  r.side = r.stereo.side();
  return r;
}

ChordAnalysis analyse(const Rendered& r, float duration, std::span<const KeySegment> keys = {},
                      std::span<const ChordModelFrame> model = {}, ChordAnalysisConfig config = {}) {
  auto input = TonalSpectralInput::create(r.mono, std::span<const float>(r.side), r.stereo.sample_rate, duration);
  EXPECT_TRUE(input);
  auto out = analyze_chords(*input, config, keys, model);
  EXPECT_TRUE(out);
  return *out;
}

// The fields are filled by position: start, end, confidence, mode, tonic. Mode comes before tonic
// here, the reverse of the parameters.
KeySegment key_over(float end, std::uint8_t tonic, KeyMode mode) {
  return {"key-tracker-v2", 0.0f, end, 0.8f, mode, tonic};
}

TEST(AnalyzeChords, FindsTheProgressionWithBassAndDegrees) {
  test::TonalSignal signal(44100, 8.0);
  signal.chord_progression(kProgression, 2.0);
  const auto rendered = render(signal);

  const std::vector<KeySegment> c_major{key_over(8, 0, KeyMode::Major)};
  const auto in_c = analyse(rendered, 8.0f, c_major);
  ASSERT_EQ(in_c.segments.size(), 4u);
  const std::vector<std::string> c_degrees{"1", "6m", "4", "5"};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& s = in_c.segments[i];
    EXPECT_EQ(s.root, kProgression[i].root) << i;
    EXPECT_EQ(s.kind, kProgression[i].minor ? ChordKind::Minor : ChordKind::Major) << i;
    EXPECT_EQ(s.bass, s.root) << i;
    // Inner bounds may be off by 0.25 s, two and a half hops, since a 16384-sample frame lasts
    // 0.37 s and straddles the chord change. The first start and the last end must be exact.
    EXPECT_NEAR(s.start_s, 2.0f * i, i == 0 ? 0.0f : 0.25f) << i;
    EXPECT_NEAR(s.end_s, 2.0f * (i + 1), i == 3 ? 0.0f : 0.25f) << i;
    EXPECT_EQ(s.degree, c_degrees[i]) << i;
    EXPECT_EQ(s.label, kChordLabel);
    EXPECT_FALSE(s.alternatives.empty());
    EXPECT_LE(s.alternatives.size(), 8u);
  }
  EXPECT_EQ(in_c.segments.front().start_s, 0.0f);
  EXPECT_EQ(in_c.segments.back().end_s, 8.0f);
  // The leading candidates have their own count, here larger than the 8 alternatives a segment may
  // carry.
  EXPECT_EQ(in_c.leading_candidates.size(), 12u);

  const std::vector<KeySegment> a_minor{key_over(8, 9, KeyMode::Minor)};
  const auto in_am = analyse(rendered, 8.0f, a_minor);
  ASSERT_EQ(in_am.segments.size(), 4u);
  // The same chords counted from tonic 9: root 0 lies 3 semitones up and is degree 3, root 5 lies
  // 8 up and is 6, root 7 lies 10 up and is 7.
  const std::vector<std::string> am_degrees{"3", "1m", "6", "7"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(in_am.segments[i].degree, am_degrees[i]) << i;

  // Reruns give the same bits.
  const auto again = analyse(rendered, 8.0f, c_major);
  ASSERT_EQ(again.segments.size(), in_c.segments.size());
  for (std::size_t i = 0; i < again.segments.size(); ++i) {
    EXPECT_EQ(again.segments[i], in_c.segments[i]);
    // Stricter than the comparison above, since == takes 0.0 and -0.0 for equal.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(again.segments[i].confidence),
              std::bit_cast<std::uint32_t>(in_c.segments[i].confidence));
  }
}

TEST(AnalyzeChords, InvertedChordKeepsItsBass) {
  // C major over a quieter E in the bass.
  test::TonalSignal signal(44100, 4.0);
  signal.triad(0, false, 0.0, 4.0);
  // MIDI note 40 has pitch class 40 mod 12 = 4, an E. It belongs to the C major triad, so the root
  // must stay 0 while the bass becomes 4.
  signal.tone({.freq_hz = test::midi_hz(40), .amplitude = 0.03, .start_s = 0.0, .end_s = 4.0, .partials = 4});
  const auto out = analyse(render(signal), 4.0f);
  ASSERT_FALSE(out.segments.empty());
  EXPECT_EQ(out.segments[0].root, 0);
  EXPECT_EQ(out.segments[0].bass, 4);
}

TEST(AnalyzeChords, SilenceAndDegenerateInput) {
  const test::TonalSignal silent(44100, 3.0);
  const auto quiet = analyse(render(silent), 3.0f);
  // Silence still gives one no-chord span over the whole duration, unlike the zero duration below,
  // which gives no segments.
  ASSERT_EQ(quiet.segments.size(), 1u);
  EXPECT_EQ(quiet.segments[0].kind, ChordKind::NoChord);
  EXPECT_EQ(quiet.segments[0].start_s, 0.0f);
  EXPECT_EQ(quiet.segments[0].end_s, 3.0f);

  // A zero duration accepts a side of another length and gives nothing.
  const std::vector<float> mono(1000, 0.1f), side(999, 0.1f);
  auto zero = TonalSpectralInput::create(mono, std::span<const float>(side), 44100, 0.0f);
  ASSERT_TRUE(zero);
  auto empty = analyze_chords(*zero, {}, {}, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->segments.empty());
  EXPECT_TRUE(empty->leading_candidates.empty());
}

TEST(AnalyzeChords, ModelLabelAndTopK) {
  test::TonalSignal signal(44100, 4.0);
  signal.chord_progression(std::vector<test::ChordStep>{{0, false}, {7, false}}, 2.0);
  const auto rendered = render(signal);

  // Half the probability goes to no-chord and half to class 0, over the whole signal. Only the
  // label is checked, so the test does not depend on which chord wins.
  ChordModelFrame frame;
  frame.probabilities[kChordModelNoChord] = 0.5f;
  frame.probabilities[0] = 0.5f;
  frame.start_s = 0.0f;
  frame.end_s = 4.0f;
  const std::vector<ChordModelFrame> model{frame};
  const auto with_model = analyse(rendered, 4.0f, {}, model);
  ASSERT_FALSE(with_model.segments.empty());
  for (const auto& s : with_model.segments) EXPECT_EQ(s.label, kChordModelLabel);

  ChordAnalysisConfig one;
  // A top_k of 0 acts as 1: one leading candidate is still returned, and the first segment keeps
  // exactly one alternative.
  one.top_k = 0;
  const auto top0 = analyse(rendered, 4.0f, {}, {}, one);
  EXPECT_EQ(top0.leading_candidates.size(), 1u);
  for (const auto& s : top0.segments) EXPECT_LE(s.alternatives.size(), 1u);
  ASSERT_FALSE(top0.segments.empty());
  EXPECT_EQ(top0.segments[0].alternatives.size(), 1u);
}

}  // namespace
}  // namespace mln::tonality
