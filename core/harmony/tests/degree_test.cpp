/*
 * Checks degree labels in two steps: whole chords against a tonic and mode, then the label
 * clean-up on raw text. The first table parses its chords from symbols, so a parser fault can also
 * fail it.
 */
#include <gtest/gtest.h>

#include "core/harmony/chord.hpp"
#include "core/harmony/degree.hpp"

namespace mln::harmony {
namespace {

// Records a failure but still returns a default chord, so the remaining cases run.
Chord chord(std::string_view text) {
  auto c = parse_chord_symbol(text);
  EXPECT_TRUE(c.has_value()) << text;
  return c.value_or(Chord{});
}

TEST(ChordDegreeLabel, MajorAndMinorKeys) {
  struct Case {
    std::string_view chord;
    std::uint8_t tonic;
    bool minor;
    std::string_view label;
  };
  // Labels join degree and suffix without a separator: C13 in D is 0 + 12 - 2 = 10 semitones,
  // "b7", then "13", giving "b713". In E minor, C# lies 9 semitones up and D# 11, giving "b7" and
  // "#7".
  const Case cases[] = {
      {"G7", 0, false, "57"},      {"Am", 0, false, "6m"},     {"Bm7b5", 0, false, "7m7b5"},
      {"Bdim7", 0, false, "7dim"}, {"F/C", 0, false, "4/1"},   {"Eb", 0, false, "b3"},
      {"G", 4, true, "3"},         {"C", 4, true, "6"},        {"D", 4, true, "7"},
      {"Em", 4, true, "1m"},       {"G/B", 4, true, "3/5"},    {"C#", 4, true, "b7"},
      {"D#", 4, true, "#7"},       {"G#", 4, true, "#3"},      {"Cm6", 0, false, "1m"},
      {"CmMaj7", 0, false, "1m"},  {"Cm9", 0, false, "1m"},    {"C7sus4", 0, false, "17sus4"},
      {"C/C", 0, false, "1"},      {"C/B#", 0, false, "1"},    {"C13", 2, false, "b713"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chord);
    EXPECT_EQ(chord_degree_label(chord(c.chord), c.tonic, c.minor), c.label);
  }
}

TEST(NormalizeDegreeLabel, Checks) {
  // Only one leading accidental is allowed, so "##4" fails, and a lone "#" has no degree.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {" 5 ", "5"},           {"", std::nullopt},    {"unKnown5", std::nullopt},
      {"\u266F4", "#4"},      {"\u266D7", "b7"},     {"8", std::nullopt},
      {"m7", std::nullopt},   {"#", std::nullopt},   {"1/1", "1"},
      {"1/2", "1/2"},         {"1m/1", "1m"},        {"b3/b", "b3"},
      {"1/11", "1/11"},       {"##4", std::nullopt}, {"0", std::nullopt},
  };
  for (const auto& [label, expected] : cases) {
    SCOPED_TRACE(label);
    const auto r = normalize_degree_label(label);
    if (expected) {
      EXPECT_EQ(r, std::string(*expected));
    } else {
      EXPECT_EQ(r, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace mln::harmony
