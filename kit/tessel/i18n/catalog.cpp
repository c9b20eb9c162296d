/*
 * Looks up UI texts by key and formats the numbers and placeholders that go into them. translate
 * tries the active language's table, then English, then returns the key, and kit_text does the
 * same over the kit's catalogue. The other helpers take a language number and rely on its order in
 * the enum. The returned views point into the catalogue or at the caller's key, so a key must
 * outlive the result when it is not found.
 */
#include "kit/tessel/i18n/catalog.hpp"

#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "core/base/ascii_lower.hpp"

namespace tessel {
namespace {

// A missing key gives a view with a null pointer. Callers test data() and not empty(), so an entry
// whose text is empty still counts as found.
std::string_view find(std::span<const CatalogEntry> entries, std::string_view key) noexcept {
  for (const CatalogEntry& e : entries) {
    if (e.key.size() == key.size() && e.key == key) return e.text;
  }
  return {};
}

// The standard decimal floating-point syntax: a sign, then digits with an
// optional fraction and exponent, or inf, infinity or nan in any case.
bool is_decimal_number(std::string_view s) noexcept {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (mln::ascii_iequals(s, "inf") || mln::ascii_iequals(s, "infinity") || mln::ascii_iequals(s, "nan")) return true;
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++frac_digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Anything left over, such as a unit or a second point, makes the text no number.
  return i == s.size();
}

}  // namespace

std::string_view language_code(Language language) noexcept {
  const auto i = static_cast<std::size_t>(language);
  return i < language_codes.size() ? language_codes[i] : language_codes[0];
}

std::optional<Language> language_from_code(std::string_view code) noexcept {
  for (std::size_t i = 0; i < language_codes.size(); ++i) {
    if (language_codes[i] == code) return static_cast<Language>(i);
  }
  return std::nullopt;
}

std::optional<Language> language_from_byte(std::uint8_t byte) noexcept {
  if (byte >= language_count) return std::nullopt;
  return static_cast<Language>(byte);
}

std::string_view translate(const Catalog& catalog, std::string_view key) noexcept {
  if (catalog.active != 0 && catalog.active < language_count) {
    for (const LanguageTable& t : catalog.tables) {
      if (static_cast<std::uint8_t>(t.language) != catalog.active) continue;
      if (std::string_view text = find(t.entries, key); text.data() != nullptr) return text;
      // The language's table was found but lacks the key, so the search goes straight to English.
      break;
    }
  }
  if (std::string_view text = find(catalog.fallback, key); text.data() != nullptr) return text;
  return key;
}

std::string_view kit_text(std::uint8_t language, std::string_view key) noexcept {
  return translate(kit_catalog(language), key);
}

std::string fill_placeholder(std::string_view text, std::string_view name, std::string_view value) {
  std::string token;
  token.reserve(name.size() + 2);
  token.push_back('{');
  token.append(name);
  token.push_back('}');
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(token, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(value);
    // Continues after the token in the source text, so a value that itself contains "{name}" is
    // not expanded again.
    pos = hit + token.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string localize_decimal(std::uint8_t language, std::string text) {
  // Numbers 5 to 9 are German, French, Spanish, Portuguese and Russian.
  if (language < 5 || language >= language_count) return text;
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return text;
  std::string_view rest = text;
  constexpr std::string_view minus = "\u2212";
  // The typographic minus takes three bytes and the number check does not accept it, so it is
  // skipped for the check only.
  if (rest.starts_with(minus)) rest.remove_prefix(minus.size());
  if (!is_decimal_number(rest)) return text;
  // The index was found in the full text, minus included: "1.5" becomes "1,5", while "1.2.3" was
  // returned unchanged above.
  text[dot] = ',';
  return text;
}

std::string format_percent(std::uint8_t language, std::uint32_t percent) {
  // German, French, Spanish and Russian take the space; Portuguese (8) does not.
  const bool spaced = language == 5 || language == 6 || language == 7 || language == 9;
  return spaced ? fmt::format("{}\u00A0%", percent) : fmt::format("{}%", percent);
}

std::string format_value_with_unit(std::uint16_t precision, std::optional<std::string_view> unit, bool plus_sign,
                                   const std::function<std::string(double)>& custom, double value) {
  if (custom) return custom(value);
  // Negative values bring their own sign. With precision 1 and unit "dB", 2.5 gives "+2.5 dB" and
  // 0 gives "0.0 dB".
  const char* sign = plus_sign && value > 0.0005 ? "+" : "";
  if (unit) return fmt::format("{}{:.{}f} {}", sign, value, precision, *unit);
  return fmt::format("{}{:.{}f}", sign, value, precision);
}

}  // namespace tessel
