/*
 * Pins down the per-note measurements with small inputs whose results can be worked out by hand.
 * Tables of named cases cover the median and attack windows, with each name printed on failure.
 * The remaining tests fix the edges: clipped windows, missing samples, absent channels, inclusive
 * span ends and empty ranges.
 */
#include "core/measure/note_measurement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace mln::measure {
namespace {

constexpr PitchFrame voiced(float pitch, float confidence) { return {pitch, confidence, true}; }
// The confidence is high on purpose, so only the voiced flag can exclude this frame.
constexpr PitchFrame unvoiced(float pitch = 40.0f) { return {pitch, 0.99f, false}; }

struct MedianCase {
  std::string name;
  std::vector<PitchFrame> frames;
  std::uint64_t index;  // the frame looked at
  std::uint8_t lower;
  std::uint8_t upper;
  MedianPitchFlag expected;
};

TEST(MedianPitchFlags, TableOfWindows) {
  // In the even-count row the window sorts to 40, 40, 41, 52, and slot 4 / 2 holds 41. In the row
  // with negative and NaN pitches all three round to 0, which also lies inside the bounds 0 to 10.
  const std::vector<MedianCase> cases = {
      {"lone voiced frame takes its own rounded pitch",
       {unvoiced(), unvoiced(), voiced(40.5f, 0.8f), unvoiced(), unvoiced()}, 2, 28, 60,
       {true, 41}},
      {"even count takes the upper middle",
       {voiced(40, 0.5f), voiced(41, 0.8f), voiced(52, 0.5f), voiced(40, 0.5f)}, 1, 0, 127,
       {true, 41}},
      {"neighbours two away count, three away do not",
       {voiced(90, 0.9f), voiced(50, 0.9f), voiced(50, 0.9f), voiced(60, 0.9f), voiced(60, 0.9f),
        voiced(60, 0.9f)},
       3, 0, 127, {true, 60}},
      {"neighbour confidence 0.35 counts, below does not",
       {voiced(70, 0.35f), voiced(71, 0.34f), voiced(40, 0.9f)}, 2, 0, 127, {true, 70}},
      {"centre below 0.75 is not in range", {voiced(40, 0.74f)}, 0, 0, 127, {false, 0}},
      {"unvoiced centre is not in range", {unvoiced()}, 0, 0, 127, {false, 0}},
      {"median outside the bounds", {voiced(40, 0.9f)}, 0, 41, 60, {false, 40}},
      {"bounds are inclusive", {voiced(41, 0.9f)}, 0, 41, 41, {true, 41}},
      {"pitch clamps to 127", {voiced(300, 0.9f)}, 0, 0, 127, {true, 127}},
      {"negative and NaN pitch clamp to 0",
       {voiced(-3, 0.9f), voiced(std::nanf(""), 0.9f), voiced(-1, 0.9f)}, 1, 0, 10, {true, 0}},
      {"half rounds away from zero", {voiced(44.5f, 0.9f)}, 0, 0, 127, {true, 45}},
  };
  for (const MedianCase& c : cases) {
    // Asks for a single frame, yet the function still sees the whole list and can use the
    // neighbours.
    const auto got = median_pitch_flags(c.frames, c.index, c.index + 1, c.lower, c.upper);
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].in_range, c.expected.in_range) << c.name;
    // A rejected centre has no meaningful median, so rows expecting false and 0 check only the
    // flag. The out-of-bounds row expects 40 and is still compared.
    if (c.expected.in_range || c.expected.median != 0) {
      EXPECT_EQ(got[0].median, c.expected.median) << c.name;
    }
  }
}

TEST(MedianPitchFlags, OnePairPerFrameOfTheRange) {
  const std::vector<PitchFrame> frames = {voiced(40, 0.9f), voiced(41, 0.9f), voiced(42, 0.2f),
                                          voiced(43, 0.9f)};
  // Starts at frame 1 to show that frame 0, outside the range, still feeds the first window. Frame
  // 2 is too weak to be a centre, but keeps its place in the result.
  const auto got = median_pitch_flags(frames, 1, 4, 0, 127);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (MedianPitchFlag{true, 41}));  // window 40, 41, 43 (42 too weak)
  EXPECT_FALSE(got[1].in_range);
  EXPECT_EQ(got[2], (MedianPitchFlag{true, 43}));  // window 41, 43
  // An empty range inside the list gives an empty result.
  EXPECT_TRUE(median_pitch_flags(frames, 2, 2, 0, 127).empty());
}

// Works in double and has no floor, so the silent cases state -100 directly.
double db(double level) { return 20.0 * std::log10(level); }

TEST(NoteAttackLoudness, TableOfSpans) {
  // 1 kHz, so one frame per millisecond.
  std::vector<float> mono(1000, 0.0f);
  // The ones fill exactly the 160 frames of a window starting at 0; reading further would bring in
  // zeros and lower the 0 dB result.
  for (int i = 0; i < 160; ++i) mono[i] = 1.0f;
  // A lone sample amid zeros, so the 0 ms span gives 0.5 only if it reads exactly this frame.
  mono[500] = 0.5f;
  const InterleavedAudio one_channel{mono, 1, 1000, 1000};

  struct Case {
    std::string name;
    NoteSpan span;
    double expected_db;
  };
  // The span 150 to 170 covers ten ones and ten zeros, a mean square of 0.5. In the last row start
  // + 160 would pass the 64-bit limit, so the sum has to saturate and both ends clip to frame
  // 1000, leaving nothing to measure.
  const std::vector<Case> cases = {
      {"the window stops 160 ms after the start", {0, 900}, 0.0},
      {"a span shorter than 160 ms ends the window", {150, 170}, db(std::sqrt(10.0 / 20.0))},
      {"a 0 ms span still measures one frame", {500, 500}, db(0.5)},
      {"silence is -100 dB", {600, 700}, -100.0},
      {"a span after the end of the audio", {1000, 1200}, -100.0},
      {"a span far beyond any 64-bit product", {UINT64_MAX - 10, UINT64_MAX}, -100.0},
  };
  // All spans go through one call, so the test also checks that results keep the order of the
  // notes.
  const std::vector<NoteSpan> spans = [&] {
    std::vector<NoteSpan> s;
    for (const Case& c : cases) s.push_back(c.span);
    return s;
  }();
  const std::vector<float> got = note_attack_loudness_db(spans, one_channel);
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_NEAR(got[i], cases[i].expected_db, 1e-4) << cases[i].name;
  }
}

TEST(NoteAttackLoudness, CountsEveryChannelAndMissingSamplesAsZero) {
  // Two channels, four frames claimed, but only two frames of samples held.
  const std::vector<float> samples = {1, 1, 1, 1};
  const InterleavedAudio audio{samples, 2, 4, 1000};
  // The first span counts 4 frames x 2 channels = 8 samples, of which four are held, for a mean
  // square of 4 / 8. The second covers only held samples and gives 0 dB.
  const std::vector<NoteSpan> spans = {{0, 4}, {0, 2}};
  const std::vector<float> got = note_attack_loudness_db(spans, audio);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(got[0], db(std::sqrt(0.5)), 1e-4);
  EXPECT_NEAR(got[1], 0.0, 1e-4);
}

TEST(NoteAttackLoudness, FramesComeFromTheSampleRate) {
  // 48 kHz: 10 ms starts at frame 480.
  std::vector<float> samples(48000, 0.0f);
  // These 48 frames are exactly the millisecond from 10 to 11, so a window shifted or widened by
  // even one frame would take in a zero and read lower.
  for (int i = 480; i < 480 + 48; ++i) samples[i] = 0.25f;
  const InterleavedAudio audio{samples, 1, 48000, 48000};
  const std::vector<NoteSpan> spans = {{10, 11}};
  EXPECT_NEAR(note_attack_loudness_db(spans, audio)[0], db(0.25), 1e-4);
}

TEST(NoteAttackLoudness, NoChannelsMeasuresNothing) {
  // Frames are claimed but there are no channels, so the sample count is zero and the fixed -100
  // must come back instead of a NaN.
  const InterleavedAudio audio{{}, 0, 10, 1000};
  const std::vector<NoteSpan> spans = {{0, 5}};
  EXPECT_EQ(note_attack_loudness_db(spans, audio)[0], -100.0f);
}

TEST(NoteLevel, MixesEarlyPeakWithSpanRms) {
  // The points just outside the span are the loud 3.0 and 9.0, so wrongly including either would
  // clearly change the result.
  const std::vector<EnvelopePoint> envelope = {
      {90, 3.0f},    // before the span
      {100, 0.5f},   // start
      {200, 1.0f},   // peak window
      {230, 0.8f},   // start + 130: still in the peak window
      {231, 2.0f},   // after the peak window, inside the span
      {400, 0.2f},   // end, inclusive
      {401, 9.0f},   // after the span
  };
  // The last span has no length but still holds the point at 231, which is then both its peak and
  // its RMS.
  const std::vector<NoteSpan> spans = {{100, 400}, {500, 600}, {231, 231}};
  const std::vector<float> got = note_level_db(spans, envelope);
  ASSERT_EQ(got.size(), 3u);
  // Five points lie in the span. The 2.0 at 231 counts here but misses the peak window, which ends
  // at 230, so the peak used below is 1.0.
  const double rms = std::sqrt((0.25 + 1.0 + 0.64 + 4.0 + 0.04) / 5.0);
  EXPECT_NEAR(got[0], db(1.0 * 0.65 + rms * 0.35), 1e-4);
  EXPECT_EQ(got[1], -100.0f);  // no points
  EXPECT_NEAR(got[2], db(2.0 * 0.65 + 2.0 * 0.35), 1e-4);
}

TEST(NoteLevel, SilenceIsMinus100Db) {
  const std::vector<EnvelopePoint> envelope = {{0, 0.0f}, {10, 0.0f}};
  const std::vector<NoteSpan> spans = {{0, 10}};
  EXPECT_NEAR(note_level_db(spans, envelope)[0], -100.0, 1e-4);
}

TEST(GatherChannel, TakesStrideAndOffset) {
  const std::vector<float> samples = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Read as two interleaved channels, this takes the second channel of frames 1 to 3; the next
  // call takes the first channel of all five frames.
  EXPECT_EQ(gather_channel(samples, 1, 4, 2, 1), (std::vector<float>{3, 5, 7}));
  EXPECT_EQ(gather_channel(samples, 0, 5, 2, 0), (std::vector<float>{0, 2, 4, 6, 8}));
  EXPECT_TRUE(gather_channel(samples, 3, 3, 2, 0).empty());
}

}  // namespace
}  // namespace mln::measure
