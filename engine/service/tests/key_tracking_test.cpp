/*
 * Checks how chroma frames and segment summaries become a key for the song. Synthetic inputs with
 * a plain C major or A minor profile go through window evidence, then through per-window key
 * choice, and end as segments plus one overall key. The tests pin the boundaries on that path:
 * which frames and summaries belong to a window, when a segment is too weak to keep its key, and
 * which frames are loud enough to decide in its place. Expected profiles are scaled to sum to 1,
 * as the evidence code returns them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/service/harmony_analysis.hpp"
#include "engine/service/key_tracking.hpp"

namespace mln::service {
namespace {

using tonality::KeyMode;
using tonality::KeyTrackingConfig;
using tonality::KeyWindow;
using Profile = std::array<float, 12>;

// C major triad weight on C, E, G with a little of everything else.
constexpr Profile kCMajor{4, 0.2f, 0.5f, 0.2f, 3, 0.8f, 0.2f, 3.5f, 0.2f, 0.6f, 0.2f, 0.4f};
// A minor: A, C, E.
constexpr Profile kAMinor{3, 0.2f, 0.4f, 0.2f, 3, 0.5f, 0.2f, 0.6f, 0.2f, 4, 0.2f, 0.5f};

// Writes into the flat feature array at the named offsets; the twelve chroma values take
// consecutive slots from kChroma, with C first.
spectrum::FrameFeatures frame(float time_s, const Profile& chroma, float rms, float tonalness = 0.5f) {
  spectrum::FrameFeatures f;
  f.values[spectrum::FrameFeatures::kTimeS] = time_s;
  f.values[spectrum::FrameFeatures::kRms] = rms;
  f.values[spectrum::FrameFeatures::kTonalness] = tonalness;
  std::copy(chroma.begin(), chroma.end(), f.values.begin() + spectrum::FrameFeatures::kChroma);
  return f;
}

spectrum::SegmentSummary summary(float start_s, float end_s, const Profile& chroma, float rms,
                                 float tonalness = 0.5f) {
  spectrum::SegmentSummary s;
  s.start_s = start_s;
  s.end_s = end_s;
  s.chroma = chroma;
  s.rms = rms;
  s.tonalness = tonalness;
  return s;
}

// Takes its argument by value, so the shared constants stay as they are. The sum must not be zero:
// kCMajor sums to 13.8, which turns its C weight of 4 into about 0.29.
Profile normalized(Profile p) {
  float sum = 0;
  for (float v : p) sum += v;
  for (float& v : p) v /= sum;
  return p;
}

TEST(TrackKey, ADurationThatIsNotPositiveAndFiniteGivesNoKey) {
  // The frame itself is loud and clearly C major, so the duration alone is the reason for the
  // missing key.
  const std::vector<spectrum::FrameFeatures> frames{frame(0.0f, kCMajor, 0.5f)};
  for (float d : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    const auto tracked = track_key({frames, {}, d}, KeyTrackingConfig{}, "key-tracker-v2");
    EXPECT_EQ(tracked.key, tonality::no_key("key-tracker-v2")) << d;
    EXPECT_TRUE(tracked.segments.empty()) << d;
    // Without a key the signature still names C as tonic; the mode "unknown" and the zero
    // confidence are what tell it from a real C.
    EXPECT_EQ(key_signature_from_key(tracked.key), (harmony::KeySignature{"C", "unknown", 0.0f})) << d;
  }
}

TEST(TrackKey, WindowsFollowTheDuration) {
  // The windows the stage's config gives: one for 3 s, half-window hops for 10 s.
  const KeyTrackingConfig config{};
  EXPECT_EQ(tonality::key_windows(config, 3.0f), (std::vector<KeyWindow>{{0, 3}}));
  // Windows are 4 s long and start every 2 s. The last one starts at 8 and is cut at the duration,
  // which leaves it 2 s long.
  EXPECT_EQ(tonality::key_windows(config, 10.0f),
            (std::vector<KeyWindow>{{0, 4}, {2, 6}, {4, 8}, {6, 10}, {8, 10}}));

  // A clear, loud C major over 3 s: one segment over [0, 3] in C major.
  std::vector<spectrum::FrameFeatures> frames;
  // Thirty frames at 0.1 s steps run from 0 to 2.9 s, so each lies inside the single window [0,
  // 3).
  for (int i = 0; i < 30; ++i) frames.push_back(frame(0.1f * static_cast<float>(i), kCMajor, 0.3f, 0.8f));
  const auto tracked = track_key({frames, {}, 3.0f}, config, "key-tracker-v2");
  ASSERT_EQ(tracked.segments.size(), 1u);
  EXPECT_EQ(tracked.segments[0].start_s, 0.0f);
  EXPECT_EQ(tracked.segments[0].end_s, 3.0f);
  EXPECT_EQ(tracked.segments[0].mode, KeyMode::Major);
  // Tonics are pitch classes counted from C = 0.
  EXPECT_EQ(tracked.segments[0].tonic, 0);
  EXPECT_EQ(tracked.key.label, "key-tracker-v2");
  EXPECT_EQ(key_signature_from_key(tracked.key).tonic, "C");
  EXPECT_EQ(key_signature_from_key(tracked.key).mode, "major");
}

TEST(WindowKeyEvidence, TakesOverlappingSummariesThenFramesInTheWindow) {
  const KeyWindow window{2.0f, 6.0f};
  // Summaries touching the window only at its edges do not count.
  const std::vector<spectrum::SegmentSummary> edges{summary(0.0f, 2.0f, kAMinor, 0.9f),
                                                    summary(6.0f, 8.0f, kAMinor, 0.9f)};
  // A frame at the window's start counts, one at its end does not.
  const std::vector<spectrum::FrameFeatures> frames{frame(2.0f, kCMajor, 0.2f, 0.4f),
                                                    frame(4.0f, kCMajor, 0.4f, 0.6f),
                                                    frame(6.0f, kAMinor, 0.9f, 0.9f)};
  const auto from_frames = window_key_evidence({frames, edges, 8.0f}, window);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(from_frames.profile[i], normalized(kCMajor)[i]) << i;
  // Plain averages over the two C major frames: clarity (0.4 + 0.6) / 2 and level (0.2 + 0.4) / 2.
  // Counting the frame at 6.0 as well would raise clarity to about 0.63.
  EXPECT_FLOAT_EQ(from_frames.clarity, 0.5f);
  EXPECT_FLOAT_EQ(from_frames.rms, 0.3f);

  // One overlapping summary takes precedence over every frame.
  auto with_overlap = edges;
  // The overlap is only 0.1 s, from 5.9 to 6.0, yet it is enough to set the frames aside. The
  // summary's clarity and level come through unscaled by that short overlap.
  with_overlap.push_back(summary(5.9f, 6.5f, kAMinor, 0.7f, 0.1f));
  const auto from_summaries = window_key_evidence({frames, with_overlap, 8.0f}, window);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(from_summaries.profile[i], normalized(kAMinor)[i]) << i;
  EXPECT_FLOAT_EQ(from_summaries.clarity, 0.1f);
  EXPECT_FLOAT_EQ(from_summaries.rms, 0.7f);

  // This window begins after the last summary and the last frame, so there is nothing to average
  // and the evidence stays at its defaults.
  EXPECT_EQ(window_key_evidence({frames, edges, 8.0f}, KeyWindow{8.5f, 9.5f}), KeyEvidence{});
}

TEST(TrackKey, WeakSegmentsLoseTheirKeyAndTheLoudFramesDecide) {
  // One weak C major summary over the whole song; the loud frames are A
  // minor, the quiet ones (below 0.005) C major.
  const std::vector<spectrum::SegmentSummary> summaries{summary(0.0f, 3.0f, kCMajor, 0.3f, 0.3f)};
  std::vector<spectrum::FrameFeatures> frames;
  for (int i = 0; i < 30; ++i) {
    const bool loud = i % 3 == 0;
    // Ten frames sit exactly on the 0.005 level and twenty just below it. If the quiet ones
    // counted, C major would outweigh A minor two to one.
    frames.push_back(frame(0.1f * static_cast<float>(i), loud ? kAMinor : kCMajor, loud ? 0.005f : 0.004f));
  }
  const KeyTrackingInput input{frames, summaries, 3.0f};

  // The window's own key confidence, as the key search scores it.
  const auto evidence = window_key_evidence(input, {0.0f, 3.0f});
  // Repeats the scoring for the one window by hand, to learn the exact confidence that the
  // thresholds below are built around.
  const auto candidates =
      tonality::window_key_candidates(evidence.profile, KeyTrackingConfig{}, "t", evidence.clarity, evidence.rms);
  const std::vector<std::vector<tonality::KeySegment>> lists{candidates};
  // One window gives one candidate list, so the decoded path holds a single index into it.
  const auto chosen = candidates[tonality::decode_key_path(lists)[0]];
  ASSERT_NE(chosen.mode, KeyMode::NoKey);
  // Between the 0.04 floor and the stage's 0.1.
  ASSERT_GT(chosen.confidence, 0.04f);
  ASSERT_LT(chosen.confidence, 0.1f);

  struct Case {
    float min_segment_confidence;
    bool keeps_key;
  };
  // A segment loses its key only when its confidence is strictly below the minimum: a threshold
  // equal to the confidence keeps it, one that is 0.001 higher does not.
  for (auto [min_confidence, keeps] : {Case{0.1f, false}, Case{chosen.confidence + 0.001f, false},
                                       Case{chosen.confidence, true}, Case{0.0f, true}}) {
    KeyTrackingConfig config;
    config.min_segment_confidence = min_confidence;
    const auto tracked = track_key(input, config, "t");
    ASSERT_EQ(tracked.segments.size(), 1u);
    const auto& segment = tracked.segments[0];
    // The tonic survives even when the key is dropped; mode and confidence are what change, so
    // readers of a segment must look at the mode first.
    EXPECT_EQ(segment.tonic, chosen.tonic);
    EXPECT_EQ(segment.start_s, 0.0f);
    EXPECT_EQ(segment.end_s, 3.0f);
    EXPECT_EQ(segment.label, "t");
    if (keeps) {
      EXPECT_EQ(segment.mode, chosen.mode) << min_confidence;
      EXPECT_EQ(segment.confidence, chosen.confidence);
    } else {
      EXPECT_EQ(segment.mode, KeyMode::NoKey) << min_confidence;
      EXPECT_EQ(segment.confidence, 0.0f);
      // With no keyed segment left, the overall key comes from the mean chroma of the loud frames.
      // These are all A minor, although the summary said C major.
      EXPECT_EQ(tracked.key, tonality::key_from_profile(normalized(kAMinor), "t"));
      EXPECT_EQ(key_signature_from_key(tracked.key).tonic, "A");
      EXPECT_EQ(key_signature_from_key(tracked.key).mode, "minor");
    }
  }
}

TEST(MeanChromaProfile, AveragesTheFramesLoudEnough) {
  // The first two frames sit on the level limit and count; the third, at 0.0049, does not.
  const std::vector<spectrum::FrameFeatures> frames{frame(0, kCMajor, 0.005f), frame(1, kAMinor, 0.005f),
                                                    frame(2, kAMinor, 0.0049f)};
  Profile mixed;
  // Raw chroma is averaged first and scaled afterwards: C gives (4 + 3) / 2 = 3.5 of a total 13.4,
  // about 0.2612. Scaling each frame before averaging would give about 0.2603 and fail.
  for (std::size_t i = 0; i < 12; ++i) mixed[i] = (kCMajor[i] + kAMinor[i]) / 2;
  const auto mean = mean_chroma_profile(frames, KeyTrackingConfig{});
  for (std::size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(mean[i], normalized(mixed)[i]) << i;
  const std::vector<spectrum::FrameFeatures> quiet{frame(0, kCMajor, 0.001f)};
  // When no frame is loud enough the result is all zeros, not a division by an empty sum.
  EXPECT_EQ(mean_chroma_profile(quiet, KeyTrackingConfig{}), Profile{});
}

}  // namespace
}  // namespace mln::service
