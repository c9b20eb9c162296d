/*
 * Turns UTF-8 text into the bytes of a PDF string and measures how wide it will be. A text is
 * treated as a whole: it becomes WinAnsi bytes when there is no embedded font or when each
 * character has a WinAnsi byte, and two-byte glyph numbers otherwise. Encoding and measuring make
 * that choice with the same test, so change both together or widths will stop matching the drawn
 * text.
 */
#include "core/engrave/pdf_text.hpp"

#include <array>
#include <cstdint>

#include "core/base/utf8_text.hpp"

namespace mln::engrave {
namespace {

// A character whose WinAnsi byte is not its code point, as U+2013 is byte 0x96.
struct WinAnsiExtra {
  char32_t c;
  unsigned char byte;
};
constexpr std::array<WinAnsiExtra, 8> kWinAnsiExtras{{{0x2013, 0x96}, {0x2014, 0x97}, {0x2018, 0x91}, {0x2019, 0x92},
                                                      {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2026, 0x85}}};

// Helvetica advances for U+0020..U+007E, thousandths of an em.
constexpr std::array<std::uint16_t, 95> kHelveticaWidths{
    278, 278, 355, 556, 556, 889, 667, 222, 333, 333, 389, 584, 278, 333, 278, 278,   //
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,   //
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  //
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,   //
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,   //
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};

std::optional<unsigned char> winansi_byte(char32_t c) noexcept {
  // Here code point and byte agree. U+007F..U+009F fall through to the table and end without a
  // byte.
  if (c <= 0x7E || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (const WinAnsiExtra& extra : kWinAnsiExtras) {
    if (extra.c == c) return extra.byte;
  }
  return std::nullopt;
}

float helvetica_width(char32_t c) noexcept {
  if (c >= 0x20 && c <= 0x7E) return static_cast<float>(kHelveticaWidths[c - 0x20]);
  // Outside the table a fixed width stands in, so these widths are approximate.
  return c == 0xB7 ? 278.0f : 556.0f;
}

}  // namespace

std::vector<char32_t> utf8_characters(std::string_view text) {
  // Repairing first lets the loop rely on the lead byte and read continuation bytes without bounds
  // checks.
  const std::string valid = is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
  std::vector<char32_t> out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto lead = static_cast<unsigned char>(valid[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The lead byte gives the top bits and each continuation byte adds six: E2 80 93 goes 0x2,
    // 0x80, 0x2013.
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

bool is_winansi_char(char32_t c) noexcept { return winansi_byte(c).has_value(); }

bool is_winansi_text(std::string_view text) {
  for (const char32_t c : utf8_characters(text)) {
    if (!is_winansi_char(c)) return false;
  }
  return true;
}

std::string encode_winansi(std::string_view text) {
  std::string out;
  for (const char32_t c : utf8_characters(text)) out.push_back(static_cast<char>(winansi_byte(c).value_or('?')));
  return out;
}

EncodedPdfText encode_pdf_text(const std::optional<EmbeddedCjkFont>& font, std::string_view text, std::string_view resource) {
  // Without a font, characters beyond WinAnsi come out as '?'.
  if (!font || is_winansi_text(text)) return EncodedPdfText{std::string(resource), encode_winansi(text), false};
  std::string bytes;
  for (const char32_t c : utf8_characters(text)) {
    const auto found = font->char_map.find(c);
    // A character the font lacks becomes glyph 0. Each glyph takes two bytes, high byte first, so
    // 0x1234 is written 12 34.
    const std::uint16_t glyph = found == font->char_map.end() ? 0 : found->second.glyph;
    bytes.push_back(static_cast<char>(glyph >> 8));
    bytes.push_back(static_cast<char>(glyph & 0xFF));
  }
  // The embedded face has its own resource name, so the caller's is ignored here.
  return EncodedPdfText{"F5", std::move(bytes), true};
}

std::optional<float> cjk_text_width(const std::optional<EmbeddedCjkFont>& font, std::string_view text, float size) {
  // No value tells the caller to measure with Helvetica instead.
  if (!font || is_winansi_text(text)) return std::nullopt;
  float sum = 0.0f;
  for (const char32_t c : utf8_characters(text)) {
    const auto found = font->char_map.find(c);
    sum += found == font->char_map.end() ? font->default_width : found->second.width;
  }
  return size * sum;
}

float helvetica_text_width(std::string_view text) {
  float sum = 0.0f;
  // "Hi" is 722 + 222 thousandths, so 0.944 em, or 9.44 at size 10.
  for (const char32_t c : utf8_characters(text)) sum += helvetica_width(c) / 1000.0f;
  return sum;
}

float pdf_text_width(const std::optional<EmbeddedCjkFont>& font, std::string_view text, float size) {
  if (const auto width = cjk_text_width(font, text, size)) return *width;
  return size * helvetica_text_width(text);
}

}  // namespace mln::engrave
