#pragma once
// The chord formula table (81 named interval lists) and the formula route of
// chord parsing, which takes the long and aliased spellings.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/harmony/chord.hpp"

namespace mln::harmony {

struct ChordFormula {
  std::string_view name;  // empty for the major triad
  std::span<const std::uint8_t> intervals;
};

// All entries in table order.
std::span<const ChordFormula> chord_formulas() noexcept;
const ChordFormula* find_chord_formula(std::string_view name) noexcept;

// Canonical formula name for an alias ("-7" -> "m7"); other suffixes unchanged.
std::string_view canonical_formula_name(std::string_view suffix) noexcept;

struct ChordFormulaMatch {
  std::string symbol;
  const ChordFormula* formula = nullptr;
  std::uint8_t root = 0;
  std::uint8_t bass = 12;
};

std::expected<ChordFormulaMatch, ChordParseError> parse_chord_formula(std::string_view text);

// The quality whose interval set equals `intervals` exactly, else the first
// matching rule (minor third, sevenths, suspensions...).
ChordQuality resolve_chord_quality(std::span<const std::uint8_t> intervals) noexcept;

}  // namespace mln::harmony
