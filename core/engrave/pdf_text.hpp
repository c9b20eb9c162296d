#pragma once
// Text in the tab PDF: WinAnsi for the standard fonts, glyph ids for the
// embedded CJK face, and widths for right alignment.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engrave/cjk_font.hpp"

namespace mln::engrave {

// The characters of UTF-8 text; ill-formed bytes read as U+FFFD.
std::vector<char32_t> utf8_characters(std::string_view text);

// U+0000..U+007E, U+00A0..U+00FF and eight punctuation marks.
bool is_winansi_char(char32_t c) noexcept;
bool is_winansi_text(std::string_view text);
// One byte per character; what WinAnsi lacks becomes '?'.
std::string encode_winansi(std::string_view text);

struct EncodedPdfText {
  std::string font;   // resource name, "F1".."F5"
  std::string bytes;  // the string operand's bytes
  bool hex = false;   // written as a hexadecimal string
};
EncodedPdfText encode_pdf_text(const std::optional<EmbeddedCjkFont>& font, std::string_view text, std::string_view resource);

std::optional<float> cjk_text_width(const std::optional<EmbeddedCjkFont>& font, std::string_view text, float size);
float helvetica_text_width(std::string_view text);  // em
float pdf_text_width(const std::optional<EmbeddedCjkFont>& font, std::string_view text, float size);

}  // namespace mln::engrave
