/*
 * Reads JSON text into a tree of positioned values in one forward pass, by recursive descent.
 * parse() makes a Parser for a single run; parse_value skips blanks and picks a reader by the
 * first byte, and the array and object readers call it again for what they hold. The readers share
 * the cursor p_, the line count and the depth, so each must leave p_ just past what it has read.
 * The method that meets a failure stores it, and its callers only pass false up until run()
 * returns the error.
 */
#include "core/json/parse.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>

namespace mln::json {

// The texts are string literals, so the returned view stays valid for the life of the program.
std::string_view parse_error_text(ParseErrorCode code) noexcept {
  switch (code) {
    case ParseErrorCode::EofWhileParsingList: return "EOF while parsing a list";
    case ParseErrorCode::EofWhileParsingObject: return "EOF while parsing an object";
    case ParseErrorCode::EofWhileParsingString: return "EOF while parsing a string";
    case ParseErrorCode::EofWhileParsingValue: return "EOF while parsing a value";
    case ParseErrorCode::ExpectedColon: return "expected `:`";
    case ParseErrorCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case ParseErrorCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case ParseErrorCode::ExpectedIdent: return "expected ident";
    case ParseErrorCode::ExpectedValue: return "expected value";
    case ParseErrorCode::InvalidEscape: return "invalid escape";
    case ParseErrorCode::InvalidNumber: return "invalid number";
    case ParseErrorCode::NumberOutOfRange: return "number out of range";
    case ParseErrorCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case ParseErrorCode::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case ParseErrorCode::KeyMustBeAString: return "key must be a string";
    case ParseErrorCode::LoneLeadingSurrogateInHexEscape:
      return "lone leading surrogate in hex escape";
    case ParseErrorCode::TrailingComma: return "trailing comma";
    case ParseErrorCode::TrailingCharacters: return "trailing characters";
    case ParseErrorCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case ParseErrorCode::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  // Reached only by a value that is no enumerator. The switch has no default label, so a compiler
  // that checks enum switches can point out a new code without a text.
  return "invalid JSON";
}

std::string ParseError::message() const {
  return fmt::format("{} at line {} column {}", parse_error_text(code), position.line,
                     position.column);
}

namespace {

// A line or column past 4294967295 is reported as that maximum; a plain cast would wrap 4294967296
// to 0, which DataError takes for an unknown place.
std::uint32_t saturate32(std::size_t n) noexcept {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

// Digits give 0 to 15 ('b' is 'b' - 'a' + 10 = 11), which leaves -1 free to mark any other byte.
int hex_digit(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects no surrogates: parse_string joins or refuses them first, and a joined pair is at most
// 0x10FFFF. Every byte after the first carries six bits, so U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence at p (non-ASCII lead), or 0.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char c = p[0];
  // The bounds test comes first, so a sequence cut off by the end of the text counts as malformed
  // and its absent bytes are not read.
  const auto cont = [&](std::size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
  // Two-byte leads start at C2 because C0 and C1 could only encode values below 0x80, which have a
  // one-byte form.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  // Left over are stray continuation bytes (80 to BF), C0, C1 and F5 to FF, none of which can
  // begin a well-formed sequence.
  return 0;
}

// Reads one text, once. It keeps pointers into the text, which must outlive it. A failed run
// leaves depth_ and the scratch buffers as they were at the error, so the object cannot be used
// for a second run.
class Parser {
 public:
  Parser(std::string_view text, ParseOptions options)
      : p_(text.data()), end_(text.data() + text.size()),
        line_start_(text.data()), order_(options.key_order) {}

  Result<Value, ParseError> run() {
    Value v;
    // Every path that returns false has gone through fail(), so error_ holds a value here.
    if (!parse_value(v)) return std::unexpected(*error_);
    // Only blanks may follow the value: "1 2" fails at column 3.
    skip_blanks();
    if (p_ != end_) return std::unexpected(ParseError{ParseErrorCode::TrailingCharacters, at(p_)});
    return v;
  }

 private:
  // q must lie on the current line, at or after line_start_. For the third byte of a line the
  // difference is 2, which gives column 3.
  Position at(const char* q) const noexcept {
    return Position{saturate32(line_), saturate32(static_cast<std::size_t>(q - line_start_) + 1)};
  }

  // Callers return false at once and do not call this again, since a second call would replace the
  // innermost error and its place.
  bool fail(ParseErrorCode code, const char* q) {
    error_ = ParseError{code, at(q)};
    return false;
  }

  // The one place that counts lines. That is enough because no token can hold a raw line feed:
  // strings refuse control characters. CR is a plain blank, so a CR LF pair counts as one line.
  void skip_blanks() noexcept {
    while (p_ != end_) {
      const char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '\n') {
        ++p_;
        ++line_;
        line_start_ = p_;
      } else {
        break;
      }
    }
  }

  bool parse_value(Value& out) {
    skip_blanks();
    if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingValue, p_);
    // Taken before the reader moves p_, perhaps over several lines, but stored only at the end,
    // because the readers replace `out` as a whole.
    const Position pos = at(p_);
    bool ok = false;
    switch (*p_) {
      case 'n': ok = parse_ident("null"); if (ok) out = Value::null(); break;
      case 't': ok = parse_ident("true"); if (ok) out = Value::boolean(true); break;
      case 'f': ok = parse_ident("false"); if (ok) out = Value::boolean(false); break;
      case '"': {
        std::string s;
        ok = parse_string(s);
        if (ok) out = Value::string(std::move(s));
        break;
      }
      case '[': ok = parse_array(out); break;
      case '{': ok = parse_object(out); break;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': ok = parse_number(out); break;
      default: return fail(ParseErrorCode::ExpectedValue, p_);
    }
    if (ok) out.set_position(pos);
    return ok;
  }

  // Fails at the first byte that differs: "nuxl" at the x, while a text ending after "nul" is an
  // EOF error. What follows the word is left to the caller, so "nullx" at the top level fails as
  // trailing characters.
  bool parse_ident(std::string_view word) {
    ++p_;  // the first letter chose this word
    for (std::size_t i = 1; i < word.size(); ++i, ++p_) {
      if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingValue, p_);
      if (*p_ != word[i]) return fail(ParseErrorCode::ExpectedIdent, p_);
    }
    return true;
  }

  // Leaves p_ after the fourth digit. Each step shifts the earlier digits up by four bits: 00e9
  // gives 0, 0, 0xE, then 0xE9.
  bool parse_hex4(char32_t& out) {
    char32_t v = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingString, p_);
      const int d = hex_digit(static_cast<unsigned char>(*p_));
      if (d < 0) return fail(ParseErrorCode::InvalidEscape, p_);
      v = (v << 4) | static_cast<char32_t>(d);
    }
    out = v;
    return true;
  }

  // At the opening quote; leaves p_ after the closing one.
  bool parse_string(std::string& out) {
    ++p_;
    for (;;) {
      // Copy the run of plain ASCII at once.
      const char* run = p_;
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      out.append(run, static_cast<std::size_t>(p_ - run));
      // The end of the text has to be ruled out before p_ is read to see which byte stopped the
      // run.
      if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingString, p_);
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return fail(ParseErrorCode::ControlCharacterWhileParsingString, p_);
      if (c >= 0x80) {
        const auto* u = reinterpret_cast<const unsigned char*>(p_);
        // The sequence is checked whole before it is copied, so the string being built stays valid
        // UTF-8; a bad one is reported at its lead byte.
        const std::size_t n =
            utf8_sequence_length(u, reinterpret_cast<const unsigned char*>(end_));
        if (n == 0) return fail(ParseErrorCode::InvalidUnicodeCodePoint, p_);
        out.append(p_, n);
        p_ += n;
        continue;
      }
      // A reverse solidus.
      ++p_;
      if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingString, p_);
      const char e = *p_;
      switch (e) {
        case '"': out += '"'; ++p_; break;
        case '\\': out += '\\'; ++p_; break;
        case '/': out += '/'; ++p_; break;
        case 'b': out += '\b'; ++p_; break;
        case 'f': out += '\f'; ++p_; break;
        case 'n': out += '\n'; ++p_; break;
        case 'r': out += '\r'; ++p_; break;
        case 't': out += '\t'; ++p_; break;
        case 'u': {
          ++p_;
          // Errors about this code unit point at its first hex digit, not at the backslash.
          const char* escape_start = p_;
          char32_t first = 0;
          if (!parse_hex4(first)) return false;
          if (first >= 0xDC00 && first <= 0xDFFF) {
            return fail(ParseErrorCode::LoneLeadingSurrogateInHexEscape, escape_start);
          }
          if (first >= 0xD800 && first <= 0xDBFF) {
            if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingString, p_);
            if (*p_ != '\\') return fail(ParseErrorCode::UnexpectedEndOfHexEscape, p_);
            ++p_;
            if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingString, p_);
            if (*p_ != 'u') return fail(ParseErrorCode::UnexpectedEndOfHexEscape, p_);
            ++p_;
            const char* second_start = p_;
            char32_t second = 0;
            if (!parse_hex4(second)) return false;
            if (second < 0xDC00 || second > 0xDFFF) {
              return fail(ParseErrorCode::LoneLeadingSurrogateInHexEscape, second_start);
            }
            // Each half carries ten bits. For D83D followed by DE00, 0x3D << 10 is 0xF400; adding
            // 0x200 and 0x10000 gives 0x1F600.
            first = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
          }
          append_utf8(out, first);
          break;
        }
        default: return fail(ParseErrorCode::InvalidEscape, p_);
      }
    }
  }

  // Digits required at p_: EOF and other bytes fail differently.
  bool require_digit() {
    // p_ stays on the digit, so the caller can still inspect it or scan on from there.
    if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingValue, p_);
    if (*p_ < '0' || *p_ > '9') return fail(ParseErrorCode::InvalidNumber, p_);
    return true;
  }

  // Checks the grammar by hand, noting where the parts lie, and only then converts. The scan is
  // needed because from_chars also accepts spellings that JSON refuses, such as "01" and "1.".
  bool parse_number(Value& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (!require_digit()) return false;
    const char* int_start = p_;
    if (*p_ == '0') {
      ++p_;
      // A leading zero must stand alone: "01" fails at the 1, while "0", "0.5" and "0e1" go on.
      if (p_ != end_ && *p_ >= '0' && *p_ <= '9') return fail(ParseErrorCode::InvalidNumber, p_);
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    const char* int_end = p_;
    const char* frac_start = nullptr;
    const char* frac_end = nullptr;
    bool has_exponent = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!require_digit()) return false;
      frac_start = p_;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      frac_end = p_;
    }
    std::int64_t exponent = 0;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      has_exponent = true;
      ++p_;
      bool exponent_negative = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
        exponent_negative = *p_ == '-';
        ++p_;
      }
      if (!require_digit()) return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
        // Digits are dropped once the value reaches a billion, which keeps it below ten billion
        // and clear of overflow. from_chars reads the text itself; this value only helps to tell
        // overflow from underflow.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p_ - '0');
        ++p_;
      }
      if (exponent_negative) exponent = -exponent;
    }

    // Only text without a point or exponent is tried as an integer, so "1.0" and "1e2" become
    // doubles although their values are whole.
    if (frac_start == nullptr && !has_exponent) {
      std::uint64_t magnitude = 0;
      bool fits = true;
      for (const char* q = int_start; q != int_end; ++q) {
        // The sign is left out here. 18446744073709551615 still fits; one more overflows in the
        // last addition and goes on to the double path.
        if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
            __builtin_add_overflow(magnitude, static_cast<unsigned>(*q - '0'), &magnitude)) {
          fits = false;
          break;
        }
      }
      if (fits && !negative) {
        out = Value::unsigned_integer(magnitude);
        return true;
      }
      if (fits && magnitude == 0) {  // "-0" is the integer 0
        out = Value::unsigned_integer(0);
        return true;
      }
      // 2^63 is one more than the largest int64, so its negative is given directly; casting first
      // and negating after would overflow. -9223372036854775809 goes on as a double.
      constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
      if (fits && magnitude <= min_magnitude) {
        out = Value::negative_integer(magnitude == min_magnitude
                                          ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(magnitude));
        return true;
      }
      // Integers beyond 64 bits are held as doubles.
    }

    double d = 0.0;
    // When the value is out of range, from_chars leaves d unmodified and does not say in which
    // direction, so that is worked out from the digits below.
    const auto r = std::from_chars(start, p_, d, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      // Out of range is either overflow or underflow to zero; tell them apart
      // by the decimal exponent of the leading digit.
      std::int64_t lead = 0;
      const char* first_nonzero = int_start;
      while (first_nonzero != int_end && *first_nonzero == '0') ++first_nonzero;
      // lead is the power of ten of the first nonzero digit: "1234" gives 3 and "0.001" gives -3.
      if (first_nonzero != int_end) {
        lead = (int_end - first_nonzero) - 1;
      } else if (frac_start != nullptr) {
        const char* q = frac_start;
        while (q != frac_end && *q == '0') ++q;
        lead = -((q - frac_start) + 1);
      }
      // "0.001e-400" gives -403 and becomes a zero that keeps its sign; "1e400" gives 400 and
      // fails.
      if (lead + exponent < 0) {
        d = negative ? -0.0 : 0.0;
      } else {
        return fail(ParseErrorCode::NumberOutOfRange, start);
      }
    } else if (r.ec != std::errc{} || r.ptr != p_ || !std::isfinite(d)) {
      return fail(ParseErrorCode::NumberOutOfRange, start);
    }
    out = Value::number(d);
    return true;
  }

  // The buffer of the current depth (depth_ counts this container already).
  // The lists of buffers are sized once, so references to them stay valid
  // while deeper containers are parsed.
  template <class T>
  T& scratch(std::vector<T>& buffers) {
    // enter() has already limited depth_ to this size, so the index below stays in range.
    if (buffers.empty()) buffers.resize(max_nesting_depth);
    T& buffer = buffers[depth_ - 1];
    buffer.clear();
    return buffer;
  }

  // Must run before scratch(), which indexes by depth_. The limit also bounds the recursion
  // through parse_value. The 128th open bracket fails at its own place.
  bool enter(const char* bracket) {
    if (++depth_ > max_nesting_depth) return fail(ParseErrorCode::RecursionLimitExceeded, bracket);
    return true;
  }

  bool parse_array(Value& out) {
    if (!enter(p_)) return false;
    ++p_;
    // Elements gather in a buffer kept per depth, so each array is allocated
    // once at its final size.
    Array& elements = scratch(array_scratch_);
    skip_blanks();
    if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingList, p_);
    if (*p_ != ']') {
      for (;;) {
        Value element;
        // A container inside this element uses the buffer of a greater depth, so `elements` is
        // left alone.
        if (!parse_value(element)) return false;
        elements.push_back(std::move(element));
        skip_blanks();
        if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingList, p_);
        if (*p_ == ']') break;
        if (*p_ != ',') return fail(ParseErrorCode::ExpectedListCommaOrEnd, p_);
        ++p_;
        skip_blanks();
        if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingValue, p_);
        // Tested here because parse_value would report the bracket as "expected value".
        if (*p_ == ']') return fail(ParseErrorCode::TrailingComma, p_);
      }
    }
    ++p_;
    --depth_;
    Array result;
    result.reserve(elements.size());
    std::move(elements.begin(), elements.end(), std::back_inserter(result));
    elements.clear();
    out = Value::array(std::move(result));
    return true;
  }

  bool parse_object(Value& out) {
    if (!enter(p_)) return false;
    ++p_;
    // Arrays and objects have separate buffer lists but share depth_: in "[{" the object takes
    // slot 1 of its list, and slot 0 stays unused.
    std::vector<Member>& members = scratch(member_scratch_);
    skip_blanks();
    if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingObject, p_);
    if (*p_ != '}') {
      // parse_string steps over the opening quote without looking at it, so the quote must be
      // checked first, here and after each comma.
      if (*p_ != '"') return fail(ParseErrorCode::KeyMustBeAString, p_);
      for (;;) {
        Member member;
        // read_record reports a repeated field at this place.
        member.key_position = at(p_);
        if (!parse_string(member.key)) return false;
        skip_blanks();
        if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingObject, p_);
        if (*p_ != ':') return fail(ParseErrorCode::ExpectedColon, p_);
        ++p_;
        if (!parse_value(member.value)) return false;
        members.push_back(std::move(member));
        skip_blanks();
        if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingObject, p_);
        if (*p_ == '}') break;
        if (*p_ != ',') return fail(ParseErrorCode::ExpectedObjectCommaOrEnd, p_);
        ++p_;
        skip_blanks();
        if (p_ == end_) return fail(ParseErrorCode::EofWhileParsingValue, p_);
        if (*p_ == '}') return fail(ParseErrorCode::TrailingComma, p_);
        if (*p_ != '"') return fail(ParseErrorCode::KeyMustBeAString, p_);
      }
    }
    Object object;
    // The place of the closing brace, taken before p_ passes it; read_record reports a missing
    // field there.
    object.end = at(p_);
    ++p_;
    --depth_;
    object.members.reserve(members.size());
    std::move(members.begin(), members.end(), std::back_inserter(object.members));
    members.clear();
    if (order_ == KeyOrder::Sorted) sort_members(object.members);
    out = Value::object(std::move(object));
    return true;
  }

  // Sorts by key bytes and keeps the last of repeated keys.
  static void sort_members(std::vector<Member>& members) {
    if (members.size() < 2) return;
    const auto less = [](const Member& a, const Member& b) { return a.key < b.key; };
    // Looks for neighbours that do not strictly rise, so equal keys count too. Finding none proves
    // the keys both ordered and unique, and nothing has to move.
    const bool strictly_sorted =
        std::adjacent_find(members.begin(), members.end(), [](const Member& a, const Member& b) {
          return !(a.key < b.key);
        }) == members.end();
    if (strictly_sorted) return;
    if (members.size() <= 32) {
      // Insertion sort: stable, and no buffer for the small objects that
      // documents are made of.
      for (std::size_t i = 1; i < members.size(); ++i) {
        if (!less(members[i], members[i - 1])) continue;
        Member moving = std::move(members[i]);
        std::size_t j = i;
        // The strict comparison stops at an equal key, so repeats keep their written order, which
        // the pass below relies on. With 32 members this makes at most 496 shifts.
        for (; j > 0 && less(moving, members[j - 1]); --j) members[j] = std::move(members[j - 1]);
        members[j] = std::move(moving);
      }
    } else {
      std::stable_sort(members.begin(), members.end(), less);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      // In a run of equal keys only the last has no equal neighbour after it. Keys a, b, a sort to
      // a, a, b; the first a is passed over, and the second a and b move to slots 0 and 1.
      if (i + 1 < members.size() && members[i].key == members[i + 1].key) continue;
      // The test avoids moving a member onto itself.
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
  }

  // Stays between line_start_ and end_, and may be read only while it differs from end_.
  const char* p_;
  const char* end_;
  std::size_t line_ = 1;
  const char* line_start_;
  KeyOrder order_;
  // Open arrays and objects counted together, including the one being read.
  std::size_t depth_ = 0;
  std::optional<ParseError> error_;
  // Both lists are indexed by depth_ - 1 and stay empty until the first container of their kind.
  std::vector<Array> array_scratch_;
  std::vector<std::vector<Member>> member_scratch_;
};

}  // namespace

// Each call has its own Parser, so calls share no state.
Result<Value, ParseError> parse(std::string_view text, ParseOptions options) {
  return Parser(text, options).run();
}

}  // namespace mln::json
