/*
 * Feeds hand-made records with known times and levels to the range filter and the summaries, so
 * that each expected mean can be worked out by hand. Fine and coarse lists get different levels or
 * pitch classes where a test must tell which list a value came from. Records placed on or beyond a
 * segment's end show that they are left out.
 */
#include "core/spectrum/segment_summary.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mln::spectrum {
namespace {

using F = FrameFeatures;

// A record at time t whose every measure is `level`, with chroma at one class.
FrameFeatures record_at(float t, float level, std::size_t pitch_class = 0) {
  FrameFeatures r;
  // The fill has to come first, as chroma and time are then written over it.
  r.values.fill(level);
  for (std::size_t i = 0; i < 12; ++i) r.values[F::kChroma + i] = i == pitch_class ? level : 0.0f;
  r.values[F::kTimeS] = t;
  return r;
}

TEST(FramesInRange, StartIsInsideAndEndBelongsToTheNextSegment) {
  const std::vector<FrameFeatures> records{record_at(0.0f, 1), record_at(0.5f, 2),
                                           record_at(1.0f, 3), record_at(1.5f, 4)};
  const auto first = frames_in_range(records, {0.0f, 1.0f});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].time_s(), 0.5f);
  const auto second = frames_in_range(records, {1.0f, 2.0f});
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].time_s(), 1.0f);
}

TEST(SummarizeSegments, FineMeansAndNormalisedCoarseChroma) {
  // The record at 1.0 s sits on the segment's end; if it were counted, the mean would be 3.2
  // instead of 0.3.
  const std::vector<FrameFeatures> fine{record_at(0.0f, 0.2f), record_at(0.5f, 0.4f),
                                        record_at(1.0f, 9.0f)};
  const std::vector<FrameFeatures> coarse{record_at(0.0f, 3.0f, 9), record_at(0.5f, 1.0f, 4),
                                          record_at(1.0f, 5.0f, 2)};
  const std::vector<Segment> segments{{0.0f, 1.0f}};
  const auto s = summarize_segments(segments, fine, coarse);
  ASSERT_EQ(s.size(), 1u);
  // The class means are 1.5 and 0.5; divided by their sum of 2 they give 0.75 and 0.25.
  EXPECT_FLOAT_EQ(s[0].chroma[9], 0.75f);
  EXPECT_FLOAT_EQ(s[0].chroma[4], 0.25f);
  EXPECT_EQ(s[0].chroma[2], 0.0f) << "the record at the end is outside";
  for (float e : s[0].energy) EXPECT_FLOAT_EQ(e, 0.3f);
  for (float t : s[0].timbre) EXPECT_FLOAT_EQ(t, 0.3f);
  for (float m : {s[0].rms, s[0].flux_norm, s[0].low_band_ratio, s[0].centroid_hz, s[0].rolloff_hz,
                  s[0].tonalness, s[0].onset}) {
    EXPECT_FLOAT_EQ(m, 0.3f);
  }
  EXPECT_EQ(s[0].start_s, 0.0f);
  EXPECT_EQ(s[0].end_s, 1.0f);
}

TEST(SummarizeSegments, ShortSegmentsAreSkippedButCounted) {
  const std::vector<FrameFeatures> fine{record_at(0.0f, 1.0f)};
  // In turn: too short, exactly at the 1 ms limit (still skipped), kept, and reversed.
  const std::vector<Segment> segments{{0.0f, 0.0005f}, {0.0f, 0.001f}, {0.0f, 1.0f}, {2.0f, 1.0f}};
  const auto s = summarize_segments(segments, fine, {});
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].segment_index, 2u);
}

TEST(SummarizeSegments, WithoutFineRecordsRmsAndTonalnessComeFromTheCoarseOnes) {
  // The fine list is not empty, but its one record lies outside both segments, so the fallback
  // must be decided per segment.
  const std::vector<FrameFeatures> fine{record_at(5.0f, 1.0f)};
  const std::vector<FrameFeatures> coarse{record_at(0.0f, 0.2f, 3), record_at(0.5f, 0.6f, 3)};
  const std::vector<Segment> segments{{0.0f, 1.0f}, {3.0f, 4.0f}};
  const auto s = summarize_segments(segments, fine, coarse);
  ASSERT_EQ(s.size(), 2u);

  EXPECT_FLOAT_EQ(s[0].rms, 0.4f);
  EXPECT_FLOAT_EQ(s[0].tonalness, 0.4f);
  EXPECT_FLOAT_EQ(s[0].chroma[3], 1.0f);
  // The coarse records average 0.4 in these measures too, so 0 shows that they are not borrowed.
  for (float m : {s[0].flux_norm, s[0].low_band_ratio, s[0].centroid_hz, s[0].rolloff_hz,
                  s[0].onset}) {
    EXPECT_EQ(m, 0.0f);
  }
  for (float e : s[0].energy) EXPECT_EQ(e, 0.0f);
  for (float t : s[0].timbre) EXPECT_EQ(t, 0.0f);

  // Neither kind of record: all zeros but the index and bounds.
  SegmentSummary empty;
  empty.segment_index = 1;
  empty.start_s = 3.0f;
  empty.end_s = 4.0f;
  // The defaulted comparison covers every field, so a stray NaN or leftover value would fail here.
  EXPECT_EQ(s[1], empty);
}

}  // namespace
}  // namespace mln::spectrum
