/*
 * Covers a set of small independent helpers for ASCII case folding, saturating arithmetic,
 * directory comparison, clamping with a fallback and reading pitch names. Each test calls its
 * helper directly on literal values and shares no state with the others, so they can run in any
 * order. Most of the cases sit on a boundary, such as the largest integer or the step from B to C.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/ascii_lower.hpp"
#include "core/base/clamp_or.hpp"
#include "core/base/parse_pitch_class.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/base/same_directory.hpp"

namespace mln {
namespace {

TEST(AsciiLower, FoldsOnlyAsciiLetters) {
  // Bytes of other characters stay as they are, so UTF-8 stays valid and
  // invalid bytes are not touched either.
  EXPECT_EQ(ascii_lower("WAV \u00C4\u0416 Z@[`{\xff"), "wav \u00C4\u0416 z@[`{\xff");
  EXPECT_TRUE(ascii_iequals("LocalHost", "localhOST"));
  // The two letters are a case pair in Unicode but not in ASCII, so they stay different.
  EXPECT_FALSE(ascii_iequals("\u00C4", "\u00E4"));
  EXPECT_FALSE(ascii_iequals("abc", "abcd"));
  EXPECT_TRUE(ascii_iends_with("Take.MLNPROJ", ".mlnproj"));
  // The text is shorter than the suffix, so the length must be checked before the tail is taken.
  EXPECT_FALSE(ascii_iends_with("proj", ".mlnproj"));
  EXPECT_TRUE(ascii_iends_with("x", ""));
}

TEST(SaturatingAdd, StopsAtTheLargestValue) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(saturating_add(2, 3), 5u);
  EXPECT_EQ(saturating_add(kMax - 1, 1), kMax);
  // The true sum is one past the largest value and would wrap to 0; the line before reaches the
  // limit exactly, without overflow.
  EXPECT_EQ(saturating_add(kMax - 1, 2), kMax);
  EXPECT_EQ(saturating_add(kMax, kMax), kMax);
}

TEST(SaturatingSub, StopsAtZeroInTheFirstOperandsType) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(saturating_sub(std::uint64_t{5}, 3), 2u);
  EXPECT_EQ(saturating_sub(std::uint64_t{3}, 3), 0u);
  EXPECT_EQ(saturating_sub(std::uint64_t{3}, 5), 0u);
  EXPECT_EQ(saturating_sub(kMax, kMax - 1), 1u);
  EXPECT_EQ(saturating_sub(std::size_t{0}, kMax), 0u);
  // The int literal must not widen the result, although plain subtraction would promote both
  // operands to int.
  static_assert(std::is_same_v<decltype(saturating_sub(std::uint8_t{200}, 1)), std::uint8_t>);
}

TEST(SameDirectory, NamesAlikeComponentByComponentAreOne) {
  const std::pair<const char*, const char*> same[] = {
      {"a/b/c", "a//b/./c/"}, {"/opt/x", "/opt/./x"}, {"./a", "./a/."}, {"", ""}};
  for (const auto& [a, b] : same) EXPECT_TRUE(same_directory(a, b)) << a << " | " << b;
  // The comparison goes by spelling and never looks at the disk. ".." is not resolved, because a
  // may be a link and a/../b then need not be b. A leading "." counts as a component too.
  const std::pair<const char*, const char*> other[] = {{"a/b", "a/c"}, {"/a", "a"}, {"a/../b", "b"}, {"./a", "a"}};
  for (const auto& [a, b] : other) EXPECT_FALSE(same_directory(a, b)) << a << " | " << b;

  std::vector<std::filesystem::path> list;
  for (const char* p : {"/r/models", "/r//models/", "/r/onnxruntime", "/r/./models"}) push_unique_directory(list, p);
  // The second and fourth paths name the first one again, so the first spelling stays and the
  // order of arrival is kept.
  EXPECT_EQ(list, (std::vector<std::filesystem::path>{"/r/models", "/r/onnxruntime"}));
}

TEST(ClampOr, NonFiniteValuesTakeTheFallback) {
  EXPECT_EQ(clamp_or(std::numeric_limits<double>::quiet_NaN(), 0.5, 1.5, 1.0), 1.0);
  // Infinity gives the fallback 1 and not the upper limit 2; only finite values are clamped to the
  // nearer limit.
  EXPECT_EQ(clamp_or(std::numeric_limits<float>::infinity(), 0.0f, 2.0f, 1.0f), 1.0f);
  EXPECT_EQ(clamp_or(-std::numeric_limits<float>::infinity(), 0.0f, 2.0f, 1.0f), 1.0f);
  EXPECT_EQ(clamp_or(7.0f, -6.0f, 6.0f, 0.0f), 6.0f);
  EXPECT_EQ(clamp_or(-7.0f, -6.0f, 6.0f, 0.0f), -6.0f);
  EXPECT_EQ(clamp_or(0.75, 0.5, 1.5, 1.0), 0.75);
}

TEST(ParsePitchClass, OnlyTheGivenAccidentalsAreRead) {
  constexpr PitchAccidental kSharps[] = {{"#", 1}, {"##", 2}};
  EXPECT_EQ(parse_pitch_class(" e ", kSharps), 4);
  // B is 11, and 11 + 1 = 12 wraps to 0.
  EXPECT_EQ(parse_pitch_class("B#", kSharps), 0);   // wraps past B
  EXPECT_EQ(parse_pitch_class("c##", kSharps), 2);
  EXPECT_EQ(parse_pitch_class("Cb", kSharps), std::nullopt);
  EXPECT_EQ(parse_pitch_class("H", kSharps), std::nullopt);
  EXPECT_EQ(parse_pitch_class("", kSharps), std::nullopt);
  constexpr PitchAccidental kFlats[] = {{"bb", -2}};
  // C is 0, and 0 - 2 wraps to 10. The remainder operator alone would leave -2 here.
  EXPECT_EQ(parse_pitch_class("Cbb", kFlats), 10);  // wraps below C
}

}  // namespace
}  // namespace mln
