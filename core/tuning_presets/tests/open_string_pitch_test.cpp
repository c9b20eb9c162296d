/*
 * Checks the order and pitches of the tuning lists by converting them to MIDI numbers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/tuning_presets/open_string_pitch.hpp"

namespace mln::tuning_presets {
namespace {

std::vector<int> midi(std::span<const OpenStringPitch> list) {
  std::vector<int> out;
  for (const OpenStringPitch& p : list) out.push_back(p.midi_pitch());
  return out;
}

TEST(OpenStringPitch, ListsLowestStringFirst) {
  // E1 is 12 x (1 + 1) + 4 = 28, and each further string is five semitones higher.
  EXPECT_EQ(midi(tuning_standard_4()), (std::vector<int>{28, 33, 38, 43}));
  EXPECT_EQ(midi(tuning_standard_5()), (std::vector<int>{23, 28, 33, 38, 43}));
  EXPECT_EQ(midi(tuning_standard_6()), (std::vector<int>{23, 28, 33, 38, 43, 48}));
  // Only the lowest string differs from standard, 26 instead of 28.
  EXPECT_EQ(midi(tuning_drop_d()), (std::vector<int>{26, 33, 38, 43}));
  EXPECT_EQ(tuning_standard_6().back(), (OpenStringPitch{0, 3}));
  EXPECT_EQ(tuning_drop_d().front(), (OpenStringPitch{2, 1}));
}

}  // namespace
}  // namespace mln::tuning_presets
