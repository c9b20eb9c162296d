/*
 * Tests for the tuning tables, name parsing, and the conversions between pitches and fretboard
 * places. Most cases are tables run through one loop, covering the three tunings and inputs beyond
 * the strings, frets or pitches that exist. Strings count from the highest-pitched one, so index 0
 * is the G string and the last index is the lowest string.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/domain/tuning.hpp"

namespace mln::domain {
namespace {

TEST(Tuning, KeysLabelsAndOpenStrings) {
  struct Case {
    Tuning tuning;
    std::string_view key, label;
    std::vector<std::int32_t> open;
    PitchRange range;
  };
  // Open pitches run from the highest string down, while the labels read from the lowest string
  // up. The top of the range is 67 in each row because the G string is shared: 43 + 24.
  const Case cases[] = {
      {Tuning::Standard, "standard", "E A D G", {43, 38, 33, 28}, {28, 67}},
      {Tuning::DropD, "drop-d", "D A D G", {43, 38, 33, 26}, {26, 67}},
      {Tuning::FiveString, "standard-5", "B E A D G", {43, 38, 33, 28, 23}, {23, 67}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(tuning_key(c.tuning), c.key);
    EXPECT_EQ(tuning_label(c.tuning), c.label);
    const auto open = open_string_pitches(c.tuning);
    EXPECT_EQ(std::vector<std::int32_t>(open.begin(), open.end()), c.open);
    EXPECT_EQ(last_string_index(c.tuning), c.open.size() - 1);
    EXPECT_EQ(tuning_pitch_range(c.tuning).lowest, c.range.lowest);
    EXPECT_EQ(tuning_pitch_range(c.tuning).highest, c.range.highest);
    // Parsing a tuning's own key has to give the tuning back.
    EXPECT_EQ(parse_tuning_name(c.key), c.tuning);
  }
}

TEST(Tuning, ParseNameAliases) {
  // The trim covers Unicode spaces such as U+3000 and U+00A0, not just ASCII ones. Matching is by
  // exact alias: "5string" is one, but "dropd" without a separator is not and falls back to
  // Standard.
  const std::pair<std::string_view, Tuning> cases[] = {
      {"DROP D", Tuning::DropD},        {"  Drop_D\t", Tuning::DropD},
      {"drop-d", Tuning::DropD},        {"\u3000drop d\u00A0", Tuning::DropD},
      {"5-String", Tuning::FiveString}, {"5string", Tuning::FiveString},
      {"STANDARD_5", Tuning::FiveString}, {"standard-5", Tuning::FiveString},
      {"standard-6", Tuning::Standard}, {"drop-c", Tuning::Standard},
      {"", Tuning::Standard},           {"standard", Tuning::Standard},
      {"dropd", Tuning::Standard},
  };
  for (const auto& [text, tuning] : cases) {
    EXPECT_EQ(parse_tuning_name(text), tuning) << text;
  }
}

TEST(Tuning, PitchAtPositionCaps) {
  // String 7 is capped at 3 and fret 30 at 24, so the pitch is 28 + 24 = 52.
  EXPECT_EQ(pitch_at_position(Tuning::Standard, 7, 30).pitch, 52);
  EXPECT_EQ(pitch_at_position(Tuning::Standard, 7, 30).fret, 24);
  EXPECT_EQ(pitch_at_position(Tuning::FiveString, 4, 0).pitch, 23);
  EXPECT_EQ(pitch_at_position(Tuning::DropD, 3, 2).pitch, 28);
  EXPECT_EQ(pitch_at_position(Tuning::FiveString, 9, 3).pitch, 26);
}

TEST(Tuning, PlacesForPitchOnAllTunings) {
  struct Case {
    Tuning tuning;
    std::int32_t pitch;
    std::vector<FretPosition> all;
    FretPosition best;
  };
  // When no string can play the pitch the list is empty, but a best place is still given. Pitch 20
  // lies below all open strings and is nearest to the lowest one, 28. Pitch 80 is nearest to the G
  // string's top, 67.
  const Case cases[] = {
      {Tuning::Standard, 43, {{0, 0}, {1, 5}, {2, 10}, {3, 15}}, {0, 0}},
      {Tuning::Standard, 45, {{0, 2}, {1, 7}, {2, 12}, {3, 17}}, {0, 2}},
      {Tuning::Standard, 30, {{3, 2}}, {3, 2}},
      {Tuning::Standard, 35, {{2, 2}, {3, 7}}, {2, 2}},
      {Tuning::Standard, 20, {}, {3, 0}},
      {Tuning::Standard, 80, {}, {0, 24}},
      {Tuning::Standard, 67, {{0, 24}}, {0, 24}},
      {Tuning::DropD, 26, {{3, 0}}, {3, 0}},
      {Tuning::DropD, 28, {{3, 2}}, {3, 2}},
      {Tuning::DropD, 25, {}, {3, 0}},
      {Tuning::FiveString, 23, {{4, 0}}, {4, 0}},
      {Tuning::FiveString, 40, {{1, 2}, {2, 7}, {3, 12}, {4, 17}}, {1, 2}},
      {Tuning::FiveString, 10, {}, {4, 0}},
      {Tuning::FiveString, 68, {}, {0, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << tuning_key(c.tuning) << " " << c.pitch);
    const FretPositions all = positions_for_pitch(c.tuning, c.pitch);
    // Copied into a vector so that the order is compared as well as the places.
    EXPECT_EQ(std::vector<FretPosition>(all.begin(), all.end()), c.all);
    EXPECT_EQ(best_position_for_pitch(c.pitch, open_string_pitches(c.tuning)), c.best);
  }
}

TEST(Tuning, UnplayablePitchTiesGoToTheEarlierString) {
  // Pitch 70 is 3 above both strings' tops in this made-up tuning.
  const std::int32_t open[] = {43, 43};
  EXPECT_EQ(best_position_for_pitch(70, open), (FretPosition{0, 24}));
}

TEST(Tuning, PositionForPitchPrefersTheGivenString) {
  // The given string wins even at fret 43 - 28 = 15, although the G string plays this pitch open.
  EXPECT_EQ(position_for_pitch(Tuning::Standard, 43, 3), (FretPosition{3, 15}));
  EXPECT_EQ(position_for_pitch(Tuning::Standard, 43, 9), (FretPosition{3, 15}));
  // String 3 would need fret 60 - 28 = 32, past 24, so the search over all strings decides: fret
  // 17 on the G string.
  EXPECT_EQ(position_for_pitch(Tuning::Standard, 60, 3), (FretPosition{0, 17}));
  EXPECT_EQ(position_for_pitch(Tuning::Standard, 43, std::nullopt), (FretPosition{0, 0}));
  EXPECT_EQ(position_for_pitch(Tuning::FiveString, 30, 9), (FretPosition{4, 7}));
}

TEST(Tuning, MidiNoteNames) {
  const std::pair<std::int32_t, std::string_view> cases[] = {
      {0, "C-1"}, {28, "E1"}, {60, "C4"}, {127, "G9"}, {-5, "C-1"}, {200, "G9"}, {34, "A#1"}};
  for (const auto& [pitch, name] : cases) EXPECT_EQ(midi_note_name(pitch), name) << pitch;
}

}  // namespace
}  // namespace mln::domain
