/*
 * Reads chord symbols by exact, case-sensitive lookup in a table of named interval lists.
 * parse_chord_formula cleans the text, splits off root and bass, passes the remaining suffix
 * through one alias step and searches the table; its match points into that table and carries a
 * rebuilt symbol. resolve_chord_quality works on an interval list alone and reduces it to one of
 * the 21 qualities. The tables are constant and no state is kept between calls.
 */
#include "core/harmony/chord_formula.hpp"

#include <algorithm>
#include <array>

#include "core/base/unicode_trim.hpp"
#include "core/harmony/pitch_class.hpp"

namespace mln::harmony {
namespace {

using I = std::uint8_t;

// Interval lists of the formula table, one constant each so the table can
// hold spans.
constexpr I k047[] = {0, 4, 7};
// The names run the intervals together, so k04710 is {0, 4, 7, 10}. Values from 12 up lie above
// the octave and must not be folded down: the 15 of a sharp ninth would become 3, which
// resolve_chord_quality takes for a minor third.
constexpr I k037[] = {0, 3, 7};
constexpr I k07[] = {0, 7};
constexpr I k036[] = {0, 3, 6};
constexpr I k048[] = {0, 4, 8};
constexpr I k0479[] = {0, 4, 7, 9};
constexpr I k0379[] = {0, 3, 7, 9};
constexpr I k047914[] = {0, 4, 7, 9, 14};
constexpr I k037914[] = {0, 3, 7, 9, 14};
constexpr I k04714[] = {0, 4, 7, 14};
constexpr I k03714[] = {0, 3, 7, 14};
constexpr I k04717[] = {0, 4, 7, 17};
constexpr I k03717[] = {0, 3, 7, 17};
constexpr I k04718[] = {0, 4, 7, 18};
constexpr I k04713[] = {0, 4, 7, 13};
constexpr I k04710[] = {0, 4, 7, 10};
constexpr I k04711[] = {0, 4, 7, 11};
constexpr I k03710[] = {0, 3, 7, 10};
constexpr I k03711[] = {0, 3, 7, 11};
constexpr I k03610[] = {0, 3, 6, 10};
constexpr I k0369[] = {0, 3, 6, 9};
constexpr I k0471014[] = {0, 4, 7, 10, 14};
constexpr I k0471114[] = {0, 4, 7, 11, 14};
constexpr I k0371014[] = {0, 3, 7, 10, 14};
constexpr I k0371114[] = {0, 3, 7, 11, 14};
constexpr I k047101417[] = {0, 4, 7, 10, 14, 17};
constexpr I k037101417[] = {0, 3, 7, 10, 14, 17};
constexpr I k047111417[] = {0, 4, 7, 11, 14, 17};
constexpr I k04710141721[] = {0, 4, 7, 10, 14, 17, 21};
// Without 17: maj13 and mMaj13 leave out the eleventh that 13 and m13 contain.
constexpr I k047111421[] = {0, 4, 7, 11, 14, 21};
constexpr I k03710141721[] = {0, 3, 7, 10, 14, 17, 21};
constexpr I k037111421[] = {0, 3, 7, 11, 14, 21};
constexpr I k027[] = {0, 2, 7};
constexpr I k057[] = {0, 5, 7};
constexpr I k02710[] = {0, 2, 7, 10};
constexpr I k05710[] = {0, 5, 7, 10};
constexpr I k0571014[] = {0, 5, 7, 10, 14};
constexpr I k057101421[] = {0, 5, 7, 10, 14, 21};
constexpr I k0279[] = {0, 2, 7, 9};
constexpr I k04610[] = {0, 4, 6, 10};
constexpr I k04810[] = {0, 4, 8, 10};
constexpr I k0471013[] = {0, 4, 7, 10, 13};
constexpr I k0471015[] = {0, 4, 7, 10, 15};
constexpr I k0471018[] = {0, 4, 7, 10, 18};
constexpr I k0471020[] = {0, 4, 7, 10, 20};
constexpr I k0471017[] = {0, 4, 7, 10, 17};
constexpr I k047101318[] = {0, 4, 7, 10, 13, 18};
constexpr I k047101320[] = {0, 4, 7, 10, 13, 20};
constexpr I k047101520[] = {0, 4, 7, 10, 15, 20};
constexpr I k0571013[] = {0, 5, 7, 10, 13};
constexpr I k0481014[] = {0, 4, 8, 10, 14};
constexpr I k0461014[] = {0, 4, 6, 10, 14};
constexpr I k047101418[] = {0, 4, 7, 10, 14, 18};
constexpr I k047101321[] = {0, 4, 7, 10, 13, 21};
constexpr I k047101521[] = {0, 4, 7, 10, 15, 21};
constexpr I k04710141821[] = {0, 4, 7, 10, 14, 18, 21};
constexpr I k04811[] = {0, 4, 8, 11};
constexpr I k04611[] = {0, 4, 6, 11};
constexpr I k0471118[] = {0, 4, 7, 11, 18};
constexpr I k047111418[] = {0, 4, 7, 11, 14, 18};
constexpr I k04711141821[] = {0, 4, 7, 11, 14, 18, 21};
constexpr I k0371017[] = {0, 3, 7, 10, 17};
constexpr I k0371013[] = {0, 3, 7, 10, 13};
constexpr I k0361014[] = {0, 3, 6, 10, 14};
constexpr I k036101417[] = {0, 3, 6, 10, 14, 17};
constexpr I k0378[] = {0, 3, 7, 8};
constexpr I k038[] = {0, 3, 8};
constexpr I k0371020[] = {0, 3, 7, 10, 20};
constexpr I k037101420[] = {0, 3, 7, 10, 14, 20};
constexpr I k037111417[] = {0, 3, 7, 11, 14, 17};
constexpr I k0481015[] = {0, 4, 8, 10, 15};
constexpr I k0461015[] = {0, 4, 6, 10, 15};
constexpr I k047101518[] = {0, 4, 7, 10, 15, 18};
constexpr I k0461013[] = {0, 4, 6, 10, 13};
constexpr I k0481013[] = {0, 4, 8, 10, 13};
constexpr I k047101315[] = {0, 4, 7, 10, 13, 15};
// The name cuts the last interval, 15, to its first digit; the list holds the full set.
constexpr I k046810131[] = {0, 4, 6, 8, 10, 13, 15};
constexpr I k045710[] = {0, 4, 5, 7, 10};
constexpr I k0571020[] = {0, 5, 7, 10, 20};
constexpr I k0471115[] = {0, 4, 7, 11, 15};
constexpr I k0471021[] = {0, 4, 7, 10, 21};

// Names are compared byte for byte and also appear in the rebuilt symbol, so each is the canonical
// spelling. Because 6/9 and m6/9 contain a slash, the parser cannot take every slash for a bass.
constexpr ChordFormula kFormulas[] = {
    {"", k047},
    {"m", k037},
    {"5", k07},
    {"dim", k036},
    {"aug", k048},
    {"6", k0479},
    {"m6", k0379},
    {"6/9", k047914},
    {"m6/9", k037914},
    {"add9", k04714},
    {"madd9", k03714},
    {"add11", k04717},
    {"madd11", k03717},
    {"add#11", k04718},
    {"addb9", k04713},
    {"7", k04710},
    {"maj7", k04711},
    {"m7", k03710},
    {"mMaj7", k03711},
    {"m7b5", k03610},
    {"dim7", k0369},
    {"9", k0471014},
    {"maj9", k0471114},
    {"m9", k0371014},
    {"mMaj9", k0371114},
    {"11", k047101417},
    {"m11", k037101417},
    {"maj11", k047111417},
    {"13", k04710141721},
    {"maj13", k047111421},
    {"m13", k03710141721},
    {"mMaj13", k037111421},
    {"sus2", k027},
    {"sus4", k057},
    {"7sus2", k02710},
    {"7sus4", k05710},
    {"9sus4", k0571014},
    {"13sus4", k057101421},
    {"sus2add6", k0279},
    {"7b5", k04610},
    {"7#5", k04810},
    {"7b9", k0471013},
    {"7#9", k0471015},
    {"7#11", k0471018},
    {"7b13", k0471020},
    {"7add11", k0471017},
    {"7b9#11", k047101318},
    {"7b9b13", k047101320},
    {"7#9b13", k047101520},
    {"7b9sus4", k0571013},
    {"9#5", k0481014},
    {"9b5", k0461014},
    {"9#11", k047101418},
    {"13b9", k047101321},
    {"13#9", k047101521},
    {"13#11", k04710141821},
    {"maj7#5", k04811},
    {"maj7b5", k04611},
    {"maj7#11", k0471118},
    {"maj9#11", k047111418},
    {"maj13#11", k04711141821},
    {"m7add11", k0371017},
    {"m7b9", k0371013},
    {"m9b5", k0361014},
    {"m11b5", k036101417},
    {"mb6", k0378},
    {"m#5", k038},
    {"m7b6", k0371020},
    {"m9b6", k037101420},
    {"mMaj11", k037111417},
    {"7#9#5", k0481015},
    {"7#9b5", k0461015},
    {"7#9#11", k047101518},
    {"7b9b5", k0461013},
    {"7b9#5", k0481013},
    {"7b9#9", k047101315},
    {"7alt", k046810131},
    {"7susadd3", k045710},
    {"7b13sus4", k0571020},
    {"maj7#9", k0471115},
    {"7add13", k0471021},
};
// Pins the row count, so a row added or lost by accident stops the build.
static_assert(std::size(kFormulas) == 81);

// The name must itself be a row of kFormulas: no second alias is followed, and a name absent there
// would end as UnknownSuffix.
struct Alias {
  std::string_view alias;
  std::string_view name;
};

// Case matters: M7 is an alias of maj7, while m7 is none and stays minor. An empty name is a real
// target, the major triad.
constexpr Alias kAliases[] = {
    {"-", "m"},         {"M", ""},          {"^", "maj7"},         {"h", "m7b5"},
    {"2", "sus2"},      {"o", "dim"},       {"+", "aug"},          {"M6", "6"},
    {"M7", "maj7"},     {"^7", "maj7"},     {"-7", "m7"},          {"M9", "maj9"},
    {"^9", "maj9"},     {"-6", "m6"},       {"69", "6/9"},         {"-9", "m9"},
    {"h7", "m7b5"},     {"h9", "m9b5"},     {"o7", "dim7"},        {"\u00F8", "m7b5"},
    {"\u00B0", "dim"},  {"maj", ""},        {"min", "m"},          {"\u03947", "maj7"},
    {"-^7", "mMaj7"},   {"M13", "maj13"},   {"^13", "maj13"},      {"-69", "m6/9"},
    {"-^9", "mMaj9"},   {"-11", "m11"},     {"-b6", "mb6"},        {"-#5", "m#5"},
    {"sus", "sus4"},    {"\u00F87", "m7b5"}, {"\u00B07", "dim7"},  {"\u25B37", "maj7"},
    {"min7", "m7"},     {"^7#5", "maj7#5"}, {"-7b5", "m7b5"},      {"7sus", "7sus4"},
    {"9sus", "9sus4"},  {"major", ""},      {"minor", "m"},        {"mmaj7", "mMaj7"},
    {"min^7", "mMaj7"}, {"^7#11", "maj7#11"}, {"^9#11", "maj9#11"}, {"min13", "m13"},
    {"13sus", "13sus4"}, {"min^11", "mMaj11"}, {"min^13", "mMaj13"}, {"min7b6", "m7b6"},
    {"min9b6", "m9b6"}, {"7b9sus", "7b9sus4"}, {"majadd4", "add11"}, {"minadd4", "madd11"},
    {"7b13sus", "7b13sus4"},
};
static_assert(std::size(kAliases) == 57);

bool contains(std::span<const std::uint8_t> set, std::uint8_t v) noexcept {
  return std::find(set.begin(), set.end(), v) != set.end();
}

}  // namespace

std::span<const ChordFormula> chord_formulas() noexcept { return kFormulas; }

// The result points at a static row and stays valid; null means that no row has this name.
const ChordFormula* find_chord_formula(std::string_view name) noexcept {
  for (const ChordFormula& f : kFormulas) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// A suffix without an alias comes back unchanged, so formula names pass through and unknown text
// fails later in the table search. The returned view may refer to the caller's text, which must
// then outlive it.
std::string_view canonical_formula_name(std::string_view suffix) noexcept {
  for (const Alias& a : kAliases) {
    if (a.alias == suffix) return a.name;
  }
  return suffix;
}

// For "Eb-7/Bb" the root is 3, the bass 10 and the suffix -7, which the alias turns into m7; the
// symbol becomes D#m7/A#.
std::expected<ChordFormulaMatch, ChordParseError> parse_chord_formula(std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  std::string cleaned;
  cleaned.reserve(trimmed.size());
  // Unicode accidentals become b and #, the spelling the tables use, and brackets, commas and
  // spaces vanish: "C7(b9, #11)" becomes C7b9#11. Each sign takes three bytes in UTF-8, hence the
  // steps of 3.
  for (std::size_t i = 0; i < trimmed.size();) {
    const std::string_view rest = trimmed.substr(i);
    if (rest.starts_with("\u266D")) {
      cleaned.push_back('b');
      i += 3;
    } else if (rest.starts_with("\u266F")) {
      cleaned.push_back('#');
      i += 3;
    } else {
      const char c = trimmed[i++];
      if (c != '(' && c != ')' && c != ',' && c != ' ') cleaned.push_back(c);
    }
  }

  // Text made only of brackets, commas and spaces is empty by now and fails here as EmptyText.
  auto split = split_chord_root(cleaned);
  if (!split) return std::unexpected(std::move(split.error()));
  auto root = parse_pitch_class(split->first);
  if (!root) return std::unexpected(std::move(root.error()));

  // Both views refer to the string inside split, which must stay alive and unchanged until the
  // suffix has been used.
  std::string_view rest = split->second;
  std::string_view suffix = rest;
  std::uint8_t bass = kNoBass;
  // Only the last slash can start a bass, and only if a pitch class follows. C6/9/E gives bass E
  // and suffix 6/9; in C6/9 the 9 is no pitch class, so the suffix stays whole.
  if (const auto slash = rest.rfind('/'); slash != std::string_view::npos) {
    if (auto b = parse_pitch_class(rest.substr(slash + 1))) {
      bass = *b;
      suffix = rest.substr(0, slash);
    }
  }

  const ChordFormula* formula = find_chord_formula(canonical_formula_name(suffix));
  if (formula == nullptr) {
    return std::unexpected(
        ChordParseError{ChordParseError::Kind::UnknownSuffix, std::string(suffix)});
  }

  ChordFormulaMatch match;
  match.symbol.append(pitch_class_text(*root)).append(formula->name);
  if (bass != kNoBass) match.symbol.append("/").append(pitch_class_text(bass));
  match.formula = formula;
  match.root = *root;
  match.bass = bass;
  return match;
}

// Looks for an exact list first, then judges by single intervals, the narrower tests before the
// wider ones. The exact pass matters for dim7 {0, 3, 6, 9}: it has no 10, so the later tests would
// make it Minor.
ChordQuality resolve_chord_quality(std::span<const std::uint8_t> intervals) noexcept {
  for (std::uint8_t q = 0; q < kChordQualityCount; ++q) {
    const auto set = quality_intervals(static_cast<ChordQuality>(q));
    if (std::equal(set.begin(), set.end(), intervals.begin(), intervals.end())) {
      return static_cast<ChordQuality>(q);
    }
  }
  const auto has = [&](std::uint8_t v) { return contains(intervals, v); };
  // Has to come before the Minor7 test, since m9b5 {0, 3, 6, 10, 14} passes that one too.
  if (has(3) && has(6) && has(10)) return ChordQuality::HalfDiminished7;
  if (has(3) && has(11)) return ChordQuality::MinorMajor7;
  if (has(3) && has(10)) return ChordQuality::Minor7;
  if (has(3)) return ChordQuality::Minor;
  if (has(11)) return ChordQuality::Major7;
  // 9sus4 {0, 5, 7, 10, 14} ends here, before the plain test for 10 could make it Dominant7. The
  // check for 4 lets 7susadd3 {0, 4, 5, 7, 10} go on to Dominant7.
  if (has(5) && has(10) && !has(4)) return ChordQuality::SevenSus4;
  if (has(10)) return ChordQuality::Dominant7;
  // Whatever is left counts as major, even a list without a third such as {0, 7}, or an empty one.
  return ChordQuality::Major;
}

}  // namespace mln::harmony
