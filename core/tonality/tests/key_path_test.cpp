/*
 * Checks the path from per-window key candidates to one overall key. decode_key_path picks one
 * candidate index per window, key_segments turns these indices into timed segments by looking them
 * up in the same lists, and dominant_key reduces segments to a single estimate. The windows, lists
 * and path are parallel, so index i means the same window in each.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/tonality/key_path.hpp"

namespace mln::tonality {
namespace {

KeySegment key(std::uint8_t tonic, KeyMode mode, float confidence, float start = 0, float end = 0) {
  return {"key-tracker-v2", start, end, confidence, mode, tonic};
}

// The 25 candidates of a window, all at 0 but one.
std::vector<KeySegment> window(std::uint8_t tonic, KeyMode mode, float confidence) {
  // The push order fixes the indices: major on tonic t is 2t, minor is 2t + 1, and NoKey is 24.
  std::vector<KeySegment> out;
  for (std::uint8_t t = 0; t < 12; ++t) {
    for (KeyMode m : {KeyMode::Major, KeyMode::Minor}) {
      out.push_back(key(t, m, t == tonic && m == mode ? confidence : 0.0f));
    }
  }
  out.push_back(key(0, KeyMode::NoKey, 0.0f));
  return out;
}

TEST(DecodeKeyPath, OneWindowAndNoWindows) {
  EXPECT_TRUE(decode_key_path({}).empty());
  const std::vector<std::vector<KeySegment>> one{
      {key(0, KeyMode::Major, 0.3f), key(7, KeyMode::Major, 0.5f), key(9, KeyMode::Minor, 0.5f)}};
  // Candidates 1 and 2 tie at 0.5, and the later one wins.
  EXPECT_EQ(decode_key_path(one), (std::vector<std::uint64_t>{2}));
}

TEST(DecodeKeyPath, AlternatingWindowsStayInOneKey) {
  std::vector<std::vector<KeySegment>> lists;
  std::vector<KeyWindow> windows;
  for (int i = 0; i < 10; ++i) {
    // Even windows favour index 0 by 0.1, odd ones index 19 by 0.12. Following each window's best
    // would switch keys nine times.
    lists.push_back(i % 2 ? window(9, KeyMode::Minor, 0.12f) : window(0, KeyMode::Major, 0.1f));
    windows.push_back({2.0f * i, 2.0f * i + 4});
  }
  const auto path = decode_key_path(lists);
  ASSERT_EQ(path.size(), 10u);
  for (auto p : path) EXPECT_EQ(p, path[0]);
  const auto segments = key_segments(windows, lists, path, "key-tracker-v2");
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].start_s, 0.0f);
  // The last window starts at 2 x 9 = 18 and ends at 22.
  EXPECT_EQ(segments[0].end_s, 22.0f);
}

TEST(KeySegments, MergesEqualKeysAndSkipsBadIndices) {
  const std::vector<KeyWindow> windows{{0, 4}, {2, 6}, {4, 8}, {6, 10}, {8, 10}};
  const std::vector<std::vector<KeySegment>> lists{
      {key(0, KeyMode::Major, 0.2f)}, {key(0, KeyMode::Major, 0.6f)}, {key(0, KeyMode::Major, 0.4f)},
      {key(0, KeyMode::NoKey, 0.0f)}, {key(0, KeyMode::NoKey, 0.5f)}};
  const std::vector<std::uint64_t> path{0, 0, 0, 0, 0};
  const auto s = key_segments(windows, lists, path, "L");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], (KeySegment{"L", 0, 8, 0.6f, KeyMode::Major, 0}));
  // Windows overlap, so this segment starts at 6, before the previous one ends at 8.
  EXPECT_EQ(s[1], (KeySegment{"L", 6, 10, 0.5f, KeyMode::NoKey, 0}));

  // Index 7 lies outside a one-entry list, so window 1 is skipped, and windows 0 and 2 still merge
  // into 0 to 8.
  const std::vector<std::uint64_t> out_of_range{0, 7, 0};
  const auto skipped = key_segments(windows, lists, out_of_range, "L");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].end_s, 8.0f);
}

TEST(DominantKey, WeighsConfidenceByDuration) {
  EXPECT_FALSE(dominant_key(std::vector<KeySegment>{key(0, KeyMode::NoKey, 1, 0, 10),
                                                     key(0, KeyMode::Major, 0, 10, 20)}));
  // A minor: 0.5 x 4; C major: 0.25 x 8 then 0.9 x 0: equal, A minor came first.
  const std::vector<KeySegment> tied{key(9, KeyMode::Minor, 0.5f, 0, 4), key(0, KeyMode::Major, 0.25f, 4, 12),
                                     key(0, KeyMode::Major, 0.9f, 12, 12)};
  const auto d = dominant_key(tied);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, (KeyEstimate{"key-tracker-v2", 0.5f, KeyMode::Minor, 9}));
  // More time wins, with the largest confidence of its segments.
  const std::vector<KeySegment> longer{key(9, KeyMode::Minor, 0.5f, 0, 4), key(0, KeyMode::Major, 0.3f, 4, 12),
                                       key(0, KeyMode::Major, 0.4f, 12, 13)};
  // C major weighs 0.3 x 8 + 0.4 x 1 = 2.8 against 2.0 for A minor.
  EXPECT_EQ(*dominant_key(longer), (KeyEstimate{"key-tracker-v2", 0.4f, KeyMode::Major, 0}));
}

}  // namespace
}  // namespace mln::tonality
