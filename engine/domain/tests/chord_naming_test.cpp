#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/domain/chord_naming.hpp"

namespace mln::domain {
namespace {

ChordRegion region(std::string_view name, std::uint64_t start, std::uint64_t end,
                   float confidence = 1.0f) {
  ChordRegion r;
  if (auto chord = harmony::parse_chord_symbol(name)) r.chord = *chord;
  r.start_ms = start;
  r.end_ms = end;
  r.confidence = confidence;
  return r;
}

// A region whose stored symbol text is taken as is (names the parser would
// normalise, such as "Bb" or "Db").
ChordRegion raw_region(std::string symbol, std::uint64_t start, std::uint64_t end) {
  ChordRegion r = region("C", start, end);
  r.chord->symbol = std::move(symbol);
  return r;
}

std::vector<std::string> labels(const std::vector<ChordLaneItem>& items) {
  std::vector<std::string> out;
  for (const ChordLaneItem& i : items) out.push_back(i.label);
  return out;
}

TEST(ChordNaming, ParsePitchClass) {
  const std::pair<std::string_view, std::optional<std::uint8_t>> cases[] = {
      {" c ", 0},        {"Bb", 10},  {"B\u266D", 10}, {"Cb", 11},          {"E#", 5},
      {"Fx", 7},         {"G##", 9},  {"Abb", 7},      {"C\u266F\u266F", 2}, {"D\u266D\u266D", 0},
      {"H", std::nullopt}, {"C#b", std::nullopt}, {"", std::nullopt}, {"Cbbb", std::nullopt},
      {"CX", std::nullopt},  {"#C", std::nullopt}, {"DB", std::nullopt},  // an upper-case B is no flat here
  };
  for (const auto& [text, pc] : cases) EXPECT_EQ(parse_pitch_class(text), pc) << text;
}

TEST(ChordNaming, PreferredRootName) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"Db", "Db"},   {" Bb ", "Bb"}, {"F#", "F#"},     {"G\u266D", "Gb"}, {"A\u266F", "A#"},
      {"E", "E"},     {"E#", "F"},    {"Cb", "B"},      {"c", "C"},        {"Fb", "E"},
      {"bb", "A#"},   {"H", std::nullopt}, {"Cbb", "A#"},
  };
  for (const auto& [text, name] : cases) {
    const auto got = preferred_root_name(text);
    if (name) {
      EXPECT_EQ(got, std::string(*name)) << text;
    } else {
      EXPECT_EQ(got, std::nullopt) << text;
    }
  }
}

TEST(ChordNaming, ParseChordName) {
  const auto ebm7 = parse_chord_name("Ebm7");
  ASSERT_TRUE(ebm7);
  EXPECT_EQ(*ebm7, (ParsedChordName{3, "Eb", "m7", std::nullopt}));
  EXPECT_EQ(*parse_chord_name("C:maj"), (ParsedChordName{0, "C", "", std::nullopt}));
  EXPECT_EQ(*parse_chord_name("Dminor/F#"), (ParsedChordName{2, "D", "m", ChordNameBass{6, "F#"}}));
  EXPECT_EQ(*parse_chord_name("G/"), (ParsedChordName{7, "G", "", std::nullopt}));
  EXPECT_EQ(*parse_chord_name("G/Q"), (ParsedChordName{7, "G", "", std::nullopt}));
  EXPECT_EQ(*parse_chord_name(" a\u266D MIN "), (ParsedChordName{8, "G#", "m", std::nullopt}));
  for (std::string_view none : {"N.C.", "n.c.", "N", " n ", "", "Hm", "C###", "7"}) {
    EXPECT_EQ(parse_chord_name(none), std::nullopt) << none;
  }
}

TEST(EffectiveKey, UsesTheDocumentKeyWhenUsable) {
  const std::vector<ChordRegion> regions = {region("Am", 0, 2000)};
  const KeySignature dorian{"Eb", "dorian", 0.7f};
  EXPECT_EQ(effective_key(regions, dorian), dorian);
  // Mode "Unknown" (any case) or an unreadable tonic: estimate instead.
  const auto estimated = effective_key(regions, KeySignature{"E", "Unknown", 0.9f});
  ASSERT_TRUE(estimated);
  EXPECT_EQ(estimated->tonic, "A");
  EXPECT_EQ(estimated->mode, "minor");
  EXPECT_EQ(estimated->confidence, 0.0f);
  EXPECT_EQ(effective_key(regions, KeySignature{"Q", "major", 0.9f})->tonic, "A");
}

TEST(EffectiveKey, EstimatesFromWeightedChords) {
  const std::vector<ChordRegion> major = {region("C", 0, 2000), region("F", 2000, 4000),
                                          region("G", 4000, 6000)};
  EXPECT_EQ(effective_key(major, std::nullopt), (KeySignature{"C", "major", 0.0f}));
  const std::vector<ChordRegion> minor = {region("Am", 0, 2000), region("Dm", 2000, 4000),
                                          region("E", 4000, 6000)};
  EXPECT_EQ(effective_key(minor, std::nullopt), (KeySignature{"A", "minor", 0.0f}));
  const std::vector<ChordRegion> none = {ChordRegion{}, region("N", 0, 1000)};
  EXPECT_EQ(effective_key(none, std::nullopt), std::nullopt);
  EXPECT_EQ(effective_key({}, std::nullopt), std::nullopt);

  // C major 24 leads A minor 21. An added Am of weight w gives A minor 4w
  // and C major 3.5w: w = 4 leaves C ahead (38 to 37), w = 6 ties them at 45
  // and the tie goes to the later key, A minor.
  std::vector<ChordRegion> tipped = major;
  tipped.push_back(region("Am", 6000, 10000));
  EXPECT_EQ(effective_key(tipped, std::nullopt)->tonic, "C");
  tipped.back().end_ms = 12000;
  EXPECT_EQ(effective_key(tipped, std::nullopt), (KeySignature{"A", "minor", 0.0f}));
}

TEST(EffectiveKey, TiesShortRegionsAndLowConfidence) {
  // One C chord: C, F and G major all score 4; the later key in the order
  // wins.
  EXPECT_EQ(effective_key(std::vector{region("C", 0, 1000)}, std::nullopt)->tonic, "G");
  // Short, unconfident and NaN regions still count (at least 250 ms, 0.2).
  const std::vector<ChordRegion> weak = {
      region("Bdim", 0, 10, 0.0f),
      region("Bdim", 100, 50, std::numeric_limits<float>::quiet_NaN())};
  const auto key = effective_key(weak, std::nullopt);
  ASSERT_TRUE(key);
  // A dim chord counts as a major one (B, F# and E major score 4; B last).
  EXPECT_EQ(*key, (KeySignature{"B", "major", 0.0f}));
  // On the leading tone it weighs 3.5 instead of 2: with C, C major scores
  // 7.5 over G major's 6 (which would win the tie without that rule).
  const std::vector<ChordRegion> leading = {region("C", 0, 1000), region("Bdim", 1000, 2000)};
  EXPECT_EQ(effective_key(leading, std::nullopt)->tonic, "C");
}

TEST(ChordLaneLabels, TransposedAbsoluteNames) {
  const std::vector<ChordRegion> regions = {raw_region("Bb", 0, 1000), raw_region("Am/C", 1000, 2000),
                                            raw_region("Db", 2000, 3000)};
  EXPECT_EQ(labels(chord_lane_labels(regions, 10000, std::nullopt, false, 2.0f, 0)),
            (std::vector<std::string>{"C", "Bm/D", "D#"}));
  EXPECT_EQ(labels(chord_lane_labels(regions, 10000, std::nullopt, false, 0.0f, 0)),
            (std::vector<std::string>{"Bb", "Am/C", "Db"}));
  EXPECT_EQ(labels(chord_lane_labels(regions, 10000, std::nullopt, false, 1.6f, 0)),
            (std::vector<std::string>{"C", "Bm/D", "D#"}));
  EXPECT_EQ(labels(chord_lane_labels(regions, 10000, std::nullopt, false,
                                     std::numeric_limits<float>::quiet_NaN(), 0)),
            (std::vector<std::string>{"Bb", "Am/C", "Db"}));
  // A slash bass that lands on the root is not shown.
  const std::vector<ChordRegion> same = {raw_region("C/C", 0, 1000)};
  EXPECT_EQ(labels(chord_lane_labels(same, 10000, std::nullopt, false, 0.0f, 0)),
            (std::vector<std::string>{"C"}));
}

TEST(ChordLaneLabels, DegreeMode) {
  const KeySignature c_major{"C", "major", 0.8f};
  const std::vector<ChordRegion> regions = {
      region("G7", 0, 1000),       region("Am", 1000, 2000),    region("F/A", 2000, 3000),
      region("Bdim", 3000, 4000),  region("Cmaj7", 4000, 5000), raw_region("Cmin7", 5000, 6000),
      raw_region("C-", 6000, 7000), raw_region("Caug", 7000, 8000), raw_region("C-7b5", 8000, 9000),
  };
  const auto items = chord_lane_labels(regions, 100000, c_major, true, 3.0f, 0);
  EXPECT_EQ(labels(items), (std::vector<std::string>{"5(7)", "6m", "4/6", "7dim", "1maj7", "1m7",
                                                     "1m", "1aug", "1m"}));
  // Degrees stay put under a shift; the alternate is then the transposed name.
  const auto absolute = chord_lane_labels(regions, 100000, c_major, false, 3.0f, 0);
  EXPECT_EQ(absolute[0].label, "A#7");
  EXPECT_EQ(absolute[0].alternate, "5(7)");
  EXPECT_EQ(items[0].alternate, "5(7)");
  // Without a usable key or chords to estimate one, degree mode shows names.
  const std::vector<ChordRegion> one = {region("G7", 0, 1000)};
  const auto no_key = chord_lane_labels({}, 1000, std::nullopt, true, 0.0f, 0);
  EXPECT_TRUE(no_key.empty());
  const auto estimated = chord_lane_labels(one, 1000, KeySignature{"?", "major", 1.0f}, true, 0.0f, 0);
  EXPECT_EQ(labels(estimated), (std::vector<std::string>{"1(7)"}));
}

TEST(ChordLaneLabels, MergingClippingAndActive) {
  const KeySignature c_major{"C", "major", 0.8f};
  const std::vector<ChordRegion> regions = {
      region("Am", 0, 1000), raw_region("A-", 1080, 2000),  // both "6m" in degree mode, 80 ms apart
      region("Am", 2081, 3000),                            // 81 ms after: a new item
      region("G", 9500, 12000),                            // crosses the lane end
      region("C", 10000, 11000),                           // starts at the lane end
  };
  const auto items = chord_lane_labels(regions, 10000, c_major, true, 0.0f, 1500);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (ChordLaneItem{"6m", "6m", 0, 2000, true}));
  EXPECT_EQ(items[1], (ChordLaneItem{"6m", "6m", 2081, 3000, false}));
  EXPECT_EQ(items[2], (ChordLaneItem{"5", "5", 9500, 10000, false}));
  // Absolute names differ (Am, A-): no merge.
  EXPECT_EQ(chord_lane_labels(regions, 10000, c_major, false, 0.0f, 0).size(), 4u);
  // A region without length still shows 1 ms; the playhead at the end is
  // outside.
  const std::vector<ChordRegion> point = {region("E", 500, 500)};
  const auto p = chord_lane_labels(point, 10000, std::nullopt, false, 0.0f, 501);
  ASSERT_EQ(p.size(), 1u);
  // The key estimated from the lone E is B major: the alternate is "4".
  EXPECT_EQ(p[0], (ChordLaneItem{"E", "4", 500, 501, false}));
}

TEST(TransposedKeyLabel, NamesAndShifts) {
  const KeySignature db{"Db", "major", 0.5f};
  const std::pair<float, std::string_view> shifts[] = {
      {0.0f, "Db maj"}, {2.0f, "D# maj"}, {0.4f, "Db maj"}, {-1.0f, "C maj"}, {12.0f, "C# maj"}};
  for (const auto& [shift, text] : shifts) EXPECT_EQ(transposed_key_label(db, shift), text) << shift;
  const KeySignature a{"A", " Minor ", 0.5f};
  EXPECT_EQ(transposed_key_label(a, 2.5f), "C min");
  EXPECT_EQ(transposed_key_label(a, -2.5f), "F# min");
  EXPECT_EQ(transposed_key_label(KeySignature{"E#", "major", 0}, 0.0f), "F maj");
  EXPECT_EQ(transposed_key_label(KeySignature{"A", "unknown", 0}, 0.0f), "");
  EXPECT_EQ(transposed_key_label(KeySignature{"A", "dorian", 0}, 0.0f), "");
  EXPECT_EQ(transposed_key_label(KeySignature{"H", "major", 0}, 0.0f), "");
  EXPECT_EQ(transposed_key_label(std::nullopt, 0.0f), "");
}

}  // namespace
}  // namespace mln::domain
