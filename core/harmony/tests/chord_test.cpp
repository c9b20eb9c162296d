/*
 * Checks chord reading and writing with tables of inputs and expected results, from single pitch
 * names up to whole symbols. Most tables go through parse_chord_symbol and compare the rewritten
 * symbol, the quality or the intervals, so a change in spelling rules shows up as well as a wrong
 * note. The formula table and its aliases are checked both directly and through the parser. The
 * last tests go the other way, building symbols from detected chord kinds and parsing them back to
 * prove that the two directions agree.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/harmony/chord.hpp"
#include "core/harmony/chord_formula.hpp"
#include "core/harmony/pitch_class.hpp"

namespace mln::harmony {
namespace {

using Kind = ChordParseError::Kind;
using Q = ChordQuality;
using Intervals = std::vector<std::uint8_t>;

TEST(PitchClass, NamesAndSpellings) {
  struct Case {
    std::string text;
    int expected;  // -1: InvalidRoot
  };
  // An accidental can carry the pitch over the octave edge: "Cb" is 0 - 1, giving 11, and "B#" is
  // 11 + 1, giving 0. Outer white space is ignored, including the no-break space, but a space
  // inside the name fails, as do a second accidental and a leading one.
  const Case cases[] = {
      {"C", 0},        {"c", 0},         {" \u00A0g\t", 7},   {"Bb", 10},        {"BB", 10},
      {"bb", 10},      {"B\u266D", 10},  {"C\u266F", 1},      {"Db", 1},         {"E#", 5},
      {"B#", 0},       {"Cb", 11},       {"Fb", 4},           {"A#", 10},        {"H", -1},
      {"", -1},        {"C##", -1},      {"\u266DB", -1},     {"Cx", -1},        {"C #", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse_pitch_class(c.text);
    if (c.expected < 0) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), (ChordParseError{Kind::InvalidRoot, c.text}));
    } else {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, c.expected);
    }
  }
  EXPECT_EQ(pitch_class_text(10), "A#");
  EXPECT_EQ(pitch_class_name(1), "C#");
}

TEST(SplitChordRoot, RootAndRest) {
  struct Case {
    std::string text, root, rest;
  };
  // An accidental right after the letter belongs to the root, so "Cb5" is C flat with "5" and not
  // C with a flat fifth. The root keeps the letter case and flat spelling of the input; turning it
  // into a sharp name is left to later steps.
  const Case cases[] = {{"Bb7", "Bb", "7"},   {"BB", "BB", ""},   {"Cb5", "Cb", "5"},
                        {" gm7 ", "g", "m7"}, {"F#m", "F#", "m"}, {"E\u266D7", "E\u266D", "7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = split_chord_root(c.text);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->first, c.root);
    EXPECT_EQ(r->second, c.rest);
  }
  // The two errors carry different text: the empty case returns the input with its spaces, while
  // the bad root is reported trimmed.
  EXPECT_EQ(split_chord_root("  ").error(), (ChordParseError{Kind::EmptyText, "  "}));
  EXPECT_EQ(split_chord_root(" H7").error(), (ChordParseError{Kind::InvalidRoot, "H7"}));
}

// One input with every field the parser should produce. The symbol is the canonical respelling,
// not the input, and a bass of 12 means that none was written.
struct ParseCase {
  std::string text;
  std::string symbol;
  int root;
  int bass;
  Q quality;
  Intervals intervals;
};

TEST(ParseChordSymbol, QuickAndFormulaRoutes) {
  // The case of a lone "m" matters in "CM7" and "Cm7", yet "CM7b5" comes out as the
  // half-diminished "Cm7b5". A slash does not always start a bass: "C6/9" keeps bass 12. A written
  // bass equal to the root is kept, so "C/C" has bass 0 and its symbol still ends in "/C". Quality
  // is coarser than the intervals: "C7b9" is Dominant7, and its flat ninth survives only as the 13
  // in the list.
  const ParseCase cases[] = {
      {"Bb7", "A#7", 10, 12, Q::Dominant7, {0, 4, 7, 10}},
      {"Dbmaj7", "C#maj7", 1, 12, Q::Major7, {0, 4, 7, 11}},
      {"bbm", "A#m", 10, 12, Q::Minor, {0, 3, 7}},
      {"E#", "F", 5, 12, Q::Major, {0, 4, 7}},
      {"Cb", "B", 11, 12, Q::Major, {0, 4, 7}},
      {"CM7", "Cmaj7", 0, 12, Q::Major7, {0, 4, 7, 11}},
      {"Cm7", "Cm7", 0, 12, Q::Minor7, {0, 3, 7, 10}},
      {"CM", "C", 0, 12, Q::Major, {0, 4, 7}},
      {"Cm", "Cm", 0, 12, Q::Minor, {0, 3, 7}},
      {"CM7b5", "Cm7b5", 0, 12, Q::HalfDiminished7, {0, 3, 6, 10}},
      {"C/E", "C/E", 0, 4, Q::Major, {0, 4, 7}},
      {"C/C", "C/C", 0, 0, Q::Major, {0, 4, 7}},
      {"C#m7/G#", "C#m7/G#", 1, 8, Q::Minor7, {0, 3, 7, 10}},
      {"C-7", "Cm7", 0, 12, Q::Minor7, {0, 3, 7, 10}},
      {"C6/9", "C6/9", 0, 12, Q::Major, {0, 4, 7, 9, 14}},
      {"C7b9", "C7b9", 0, 12, Q::Dominant7, {0, 4, 7, 10, 13}},
      {"Cm11", "Cm11", 0, 12, Q::Minor7, {0, 3, 7, 10, 14, 17}},
      {"C7#9", "C7#9", 0, 12, Q::Dominant7, {0, 4, 7, 10, 15}},
      {"Cmaj7 (#11)", "Cmaj7#11", 0, 12, Q::Major7, {0, 4, 7, 11, 18}},
      {"C5", "C5", 0, 12, Q::Major, {0, 7}},
      {"Cm7b5/Gb", "Cm7b5/F#", 0, 6, Q::HalfDiminished7, {0, 3, 6, 10}},
      {"E\u266D\u00F8", "D#m7b5", 3, 12, Q::HalfDiminished7, {0, 3, 6, 10}},
      {"A\u266Fsus", "A#sus4", 10, 12, Q::Sus4, {0, 5, 7}},
      {" G / B ", "G/B", 7, 11, Q::Major, {0, 4, 7}},
      {"Csus2add6", "Csus2add6", 0, 12, Q::Major, {0, 2, 7, 9}},
      {"C7sus2", "C7sus2", 0, 12, Q::Dominant7, {0, 2, 7, 10}},
      {"C9sus4", "C9sus4", 0, 12, Q::SevenSus4, {0, 5, 7, 10, 14}},
      {"C7susadd3", "C7susadd3", 0, 12, Q::Dominant7, {0, 4, 5, 7, 10}},
      {"Cmadd9", "Cmadd9", 0, 12, Q::Minor, {0, 3, 7, 14}},
      {"CmMaj9", "CmMaj9", 0, 12, Q::MinorMajor7, {0, 3, 7, 11, 14}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse_chord_symbol(c.text);
    // Stops here on failure, because the lines below dereference the result; the error kind and
    // text are printed to show why the parse failed.
    ASSERT_TRUE(r.has_value()) << static_cast<int>(r.error().kind) << " " << r.error().text;
    EXPECT_EQ(r->symbol, c.symbol);
    EXPECT_EQ(r->root, c.root);
    EXPECT_EQ(r->bass, c.bass);
    EXPECT_EQ(r->quality, c.quality);
    EXPECT_EQ(r->intervals, c.intervals);
  }
}

TEST(ParseChordSymbol, Errors) {
  // Blank input and bare parentheses both report empty text, so the error holds what remains after
  // clean-up. An unknown suffix is reported whole: "Cm7b5add11" gives "m7b5add11", although "m7b5"
  // alone is known. "N", the name that chord_region_name gives a region without a chord, is not a
  // chord symbol and fails on its root.
  const std::pair<std::string, ChordParseError> cases[] = {
      {"", {Kind::EmptyText, ""}},
      {"   ", {Kind::EmptyText, ""}},
      {"(())", {Kind::EmptyText, ""}},
      {"H7", {Kind::InvalidRoot, "H7"}},
      {"7", {Kind::InvalidRoot, "7"}},
      {"Cfoo", {Kind::UnknownSuffix, "foo"}},
      {"C/E/G", {Kind::UnknownSuffix, "/E"}},
      {"N", {Kind::InvalidRoot, "N"}},
      {"Cm7b5add11", {Kind::UnknownSuffix, "m7b5add11"}},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    const auto r = parse_chord_symbol(text);
    ASSERT_FALSE(r.has_value()) << r->symbol;
    EXPECT_EQ(r.error(), error);
  }
}

TEST(ParseChordSymbol, QuickSpellingsTable) {
  const std::pair<std::string, Q> cases[] = {
      {"M", Q::Major},          {"M6", Q::Six},           {"M7", Q::Major7},
      {"M9", Q::Major9},        {"", Q::Major},           {"+", Q::Augmented},
      {"6", Q::Six},            {"7", Q::Dominant7},      {"9", Q::Nine},
      {"m", Q::Minor},          {"m7", Q::Minor7},        {"\u00F8", Q::HalfDiminished7},
      {"\u00B0", Q::Diminished}, {"m6", Q::Minor6},       {"m9", Q::Minor9},
      {"11", Q::Eleven},        {"13", Q::Thirteen},      {"maj", Q::Major},
      {"min", Q::Minor},        {"ma7", Q::Major7},       {"\u03947", Q::Major7},
      {"\u00F87", Q::HalfDiminished7}, {"\u00B07", Q::Diminished7}, {"dim", Q::Diminished},
      {"aug", Q::Augmented},    {"sus", Q::Sus4},         {"ma9", Q::Major9},
      {"dom7", Q::Dominant7},   {"maj7", Q::Major7},      {"\u25B37", Q::Major7},
      {"min7", Q::Minor7},      {"m\u03947", Q::MinorMajor7}, {"m7b5", Q::HalfDiminished7},
      {"dim7", Q::Diminished7}, {"sus2", Q::Sus2},        {"sus4", Q::Sus4},
      {"7sus", Q::SevenSus4},   {"sus7", Q::SevenSus4},   {"add9", Q::Add9},
      {"min6", Q::Minor6},      {"maj9", Q::Major9},      {"min9", Q::Minor9},
      {"major", Q::Major},      {"minor", Q::Minor},      {"mmaj7", Q::MinorMajor7},
      {"m\u25B37", Q::MinorMajor7}, {"7sus4", Q::SevenSus4}, {"major7", Q::Major7},
      {"minor7", Q::Minor7},    {"minor6", Q::Minor6},    {"major9", Q::Major9},
      {"minor9", Q::Minor9},    {"minmaj7", Q::MinorMajor7}, {"halfdim", Q::HalfDiminished7},
      {"half-dim", Q::HalfDiminished7}, {"minormaj7", Q::MinorMajor7}, {"MAJ7", Q::Major7},
      {"Dim", Q::Diminished},   {"SUS4", Q::Sus4},
  };
  for (const auto& [suffix, quality] : cases) {
    SCOPED_TRACE(suffix);
    // None of the suffixes starts with a sharp or flat, which would be read as part of the root
    // instead.
    const auto r = parse_chord_symbol("D" + suffix);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->quality, quality);
    // Whatever the spelling, the symbol ends in the quality's own suffix: "Ddom7" becomes "D7" and
    // "Dsus" becomes "Dsus4".
    EXPECT_EQ(r->symbol, "D" + std::string(quality_suffix(quality)));
    EXPECT_EQ(r->root, 2);
  }
}

// Parsing a formula's name after "C" must give back the same name and intervals. This fails if a
// new entry is shadowed by an alias or by another reading of its name.
TEST(ChordFormulaTable, EveryEntryParsesToItself) {
  const auto formulas = chord_formulas();
  ASSERT_EQ(formulas.size(), 81u);
  std::set<std::string_view> names;
  for (const ChordFormula& f : formulas) {
    SCOPED_TRACE(std::string(f.name));
    EXPECT_TRUE(names.insert(f.name).second) << "duplicate name";
    // Must stop the test on an empty list, since the next check reads element 0.
    ASSERT_FALSE(f.intervals.empty());
    EXPECT_EQ(f.intervals[0], 0);
    // Intervals are listed in ascending order from the root's 0. Notes past the octave keep their
    // full distance, so a ninth is 14 and not 2.
    EXPECT_TRUE(std::is_sorted(f.intervals.begin(), f.intervals.end()));
    const auto r = parse_chord_symbol("C" + std::string(f.name));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->symbol, "C" + std::string(f.name));
    EXPECT_EQ(r->intervals, Intervals(f.intervals.begin(), f.intervals.end()));
  }
  // Rows spelled out independently of the table.
  const std::pair<std::string_view, Intervals> rows[] = {
      {"", {0, 4, 7}},
      {"6/9", {0, 4, 7, 9, 14}},
      {"addb9", {0, 4, 7, 13}},
      {"maj13", {0, 4, 7, 11, 14, 21}},
      {"13sus4", {0, 5, 7, 10, 14, 21}},
      {"m11b5", {0, 3, 6, 10, 14, 17}},
      {"7alt", {0, 4, 6, 8, 10, 13, 15}},
      {"maj13#11", {0, 4, 7, 11, 14, 18, 21}},
      {"7add13", {0, 4, 7, 10, 21}},
  };
  // The self-parse above cannot notice a wrong interval, because it compares the table with
  // itself; these literal rows can.
  for (const auto& [name, intervals] : rows) {
    const ChordFormula* f = find_chord_formula(name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(Intervals(f->intervals.begin(), f->intervals.end()), intervals) << name;
  }
  // Pins both ends of the table order, with the major triad's empty name first.
  EXPECT_EQ(formulas.front().name, "");
  EXPECT_EQ(formulas.back().name, "7add13");
}

TEST(ChordFormulaTable, AliasesReachTheirCanonicalName) {
  // Some aliases combine two signs, such as "-^7", where "-" is minor and "^7" the major seventh,
  // giving "mMaj7". An empty target means the plain major triad.
  const std::pair<std::string, std::string> aliases[] = {
      {"-", "m"},           {"M", ""},             {"^", "maj7"},        {"h", "m7b5"},
      {"2", "sus2"},        {"o", "dim"},          {"+", "aug"},         {"M6", "6"},
      {"M7", "maj7"},       {"^7", "maj7"},        {"-7", "m7"},         {"M9", "maj9"},
      {"^9", "maj9"},       {"-6", "m6"},          {"69", "6/9"},        {"-9", "m9"},
      {"h7", "m7b5"},       {"h9", "m9b5"},        {"o7", "dim7"},       {"\u00F8", "m7b5"},
      {"\u00B0", "dim"},    {"maj", ""},           {"min", "m"},         {"\u03947", "maj7"},
      {"-^7", "mMaj7"},     {"M13", "maj13"},      {"^13", "maj13"},     {"-69", "m6/9"},
      {"-^9", "mMaj9"},     {"-11", "m11"},        {"-b6", "mb6"},       {"-#5", "m#5"},
      {"sus", "sus4"},      {"\u00F87", "m7b5"},   {"\u00B07", "dim7"},  {"\u25B37", "maj7"},
      {"min7", "m7"},       {"^7#5", "maj7#5"},    {"-7b5", "m7b5"},     {"7sus", "7sus4"},
      {"9sus", "9sus4"},    {"major", ""},         {"minor", "m"},       {"mmaj7", "mMaj7"},
      {"min^7", "mMaj7"},   {"^7#11", "maj7#11"},  {"^9#11", "maj9#11"}, {"min13", "m13"},
      {"13sus", "13sus4"},  {"min^11", "mMaj11"},  {"min^13", "mMaj13"}, {"min7b6", "m7b6"},
      {"min9b6", "m9b6"},   {"7b9sus", "7b9sus4"}, {"majadd4", "add11"}, {"minadd4", "madd11"},
      {"7b13sus", "7b13sus4"},
  };
  // Change this count together with the table, so that a row lost in an edit is noticed.
  EXPECT_EQ(std::size(aliases), 57u);
  for (const auto& [alias, name] : aliases) {
    SCOPED_TRACE(alias);
    // The lookup is tested alone first, then through the whole parser, which must arrive at the
    // same name whichever route reads the suffix.
    EXPECT_EQ(canonical_formula_name(alias), name);
    const auto r = parse_chord_symbol("F" + alias);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->symbol, "F" + name);
  }
  // Aliases are exact and case-sensitive.
  EXPECT_EQ(canonical_formula_name("MAJOR"), "MAJOR");
}

TEST(ChordFormula, QualityResolutionRules) {
  // Includes sets that are no quality's exact list and so depend on the rules. A fourth counts as
  // a suspension only without a third: {0, 5, 7, 10, 13} is SevenSus4, but {0, 4, 5, 7, 10} has
  // the 4 and stays Dominant7. A seventh outweighs a raised fifth, so {0, 4, 8, 11} is Major7.
  // Sets with neither a minor third nor a seventh, such as {0, 7}, end as Major.
  const std::pair<Intervals, Q> cases[] = {
      {{0, 4, 7}, Q::Major},          {{0, 3, 6, 10, 14}, Q::HalfDiminished7},
      {{0, 3, 7, 11, 14, 17}, Q::MinorMajor7}, {{0, 3, 7, 10, 20}, Q::Minor7},
      {{0, 3, 8}, Q::Minor},          {{0, 4, 8, 11}, Q::Major7},
      {{0, 5, 7, 10, 13}, Q::SevenSus4}, {{0, 4, 5, 7, 10}, Q::Dominant7},
      {{0, 4, 7, 10, 15}, Q::Dominant7}, {{0, 7}, Q::Major},
      {{0, 2, 7, 9}, Q::Major},
  };
  for (const auto& [intervals, quality] : cases) {
    EXPECT_EQ(resolve_chord_quality(intervals), quality);
  }
}

// A bass equal to the root is left out of the text, unlike in parsed symbols, where "C/C" keeps
// it. NoChord and values outside the enum, such as 40, give no text at all.
TEST(ChordSymbolText, DetectedChords) {
  EXPECT_EQ(chord_symbol_text(9, ChordKind::Minor7, 12), "Am7");
  EXPECT_EQ(chord_symbol_text(0, ChordKind::Major, 4), "C/E");
  EXPECT_EQ(chord_symbol_text(0, ChordKind::Major, 0), "C");
  EXPECT_EQ(chord_symbol_text(1, ChordKind::HalfDiminished7, 7), "C#m7b5/G");
  EXPECT_EQ(chord_symbol_text(0, ChordKind::NoChord, 12), std::nullopt);
  EXPECT_EQ(chord_symbol_text(0, static_cast<ChordKind>(40), 12), std::nullopt);
  const std::pair<ChordKind, std::string_view> suffixes[] = {
      {ChordKind::Major, ""},       {ChordKind::Minor, "m"},       {ChordKind::Diminished, "dim"},
      {ChordKind::Diminished7, "dim7"}, {ChordKind::HalfDiminished7, "m7b5"},
      {ChordKind::Augmented, "aug"}, {ChordKind::Sus2, "sus2"},    {ChordKind::Sus4, "sus4"},
      {ChordKind::SevenSus4, "7sus4"}, {ChordKind::Dominant7, "7"}, {ChordKind::Major7, "maj7"},
      {ChordKind::Minor7, "m7"},    {ChordKind::MinorMajor7, "mMaj7"}, {ChordKind::Add9, "add9"},
      {ChordKind::Six, "6"},        {ChordKind::Minor6, "m6"},     {ChordKind::Nine, "9"},
      {ChordKind::Major9, "maj9"},  {ChordKind::Minor9, "m9"},     {ChordKind::Eleven, "11"},
      {ChordKind::Thirteen, "13"},
  };
  for (const auto& [kind, suffix] : suffixes) {
    EXPECT_EQ(chord_kind_suffix(kind), suffix);
    // A kind and the quality it maps to must share one suffix, otherwise a detected chord would
    // change its spelling once parsed.
    EXPECT_EQ(quality_suffix(*chord_kind_quality(kind)), suffix);
  }
}

TEST(ChordSymbolText, SpellsEveryRootAndBassWithSharps) {
  for (std::uint8_t root = 0; root < 12; ++root) {
    // The 21 kinds are the ones listed with suffixes in the test above; a new kind needs this
    // bound raised too.
    for (std::uint8_t kind = 0; kind < 21; ++kind) {
      // Runs through 12 so that the case without a bass is covered for each root and kind.
      for (std::uint8_t bass = 0; bass <= 12; ++bass) {
        const auto text = chord_symbol_text(root, static_cast<ChordKind>(kind), bass);
        ASSERT_TRUE(text);
        std::string expected(pitch_class_text(root));
        expected += chord_kind_suffix(static_cast<ChordKind>(kind));
        if (bass != 12 && bass != root) expected += "/" + std::string(pitch_class_text(bass));
        EXPECT_EQ(*text, expected);
        // The symbol reads back to the same chord.
        const auto parsed = parse_chord_symbol(*text);
        ASSERT_TRUE(parsed) << *text;
        EXPECT_EQ(parsed->root, root) << *text;
        EXPECT_EQ(parsed->quality, *chord_kind_quality(static_cast<ChordKind>(kind))) << *text;
        // The parsed bass is not compared directly, because a bass equal to the root is never
        // written: root 0 with bass 0 gives "C", which reads back without one. Comparing symbols
        // still covers the basses that are written.
        EXPECT_EQ(parsed->symbol, *text);
      }
    }
  }
  // Flat spellings on input come out sharp.
  for (std::string_view flat : {"Db", "Eb", "Gb", "Ab", "Bb"}) {
    // The "m7" suffix contains no "b", so one found in the symbol could only come from a flat root
    // or bass: "Dbm7/Db" must become "C#m7/C#".
    const auto c = parse_chord_symbol(std::string(flat) + "m7/" + std::string(flat));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->symbol.find('b'), std::string::npos) << c->symbol;
  }
}

}  // namespace
}  // namespace mln::harmony
