#pragma once
// The JSON reader: text to value tree.
//
// Strict JSON (RFC 8259): exactly one value, with only space, tab, LF and CR
// around it (a byte-order mark is not a blank). Arrays and objects nest at
// most 127 deep. Strings must be valid UTF-8. Every failure names what went
// wrong and where: "<text> at line <l> column <c>", lines and columns
// counted from 1, columns in bytes. The reader never crashes or hangs on any
// input; its time and memory are linear in the text's size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/json/value.hpp"

namespace mln::json {

enum class ParseErrorCode : std::uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

// The bare text of a code, without position ("trailing comma").
std::string_view parse_error_text(ParseErrorCode code) noexcept;

struct ParseError {
  ParseErrorCode code;
  Position position;

  // "{} at line {} column {}".
  std::string message() const;
  friend bool operator==(const ParseError&, const ParseError&) = default;
};

enum class KeyOrder : std::uint8_t {
  // Members sorted by key bytes, each key once; a repeated key keeps its
  // last value. What the record readers of documents expect.
  Sorted,
  // Members in written order, repeated keys kept, so a reader can refuse
  // duplicates and report where they are.
  Written,
};

struct ParseOptions {
  KeyOrder key_order = KeyOrder::Sorted;
};

// Nesting deeper than this many arrays and objects fails.
inline constexpr std::size_t max_nesting_depth = 127;

Result<Value, ParseError> parse(std::string_view text, ParseOptions options = {});

}  // namespace mln::json
