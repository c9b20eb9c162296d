#pragma once
// The embedded CJK face a tab PDF draws non-Latin text with, and the chooser
// that finds one for a set of characters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mln::engrave {

struct CjkGlyph {
  float width = 0.0f;  // em
  std::uint16_t glyph = 0;
};

struct EmbeddedCjkFont {
  std::vector<std::byte> font_program{};
  std::string base_font{};             // "ABCDEF+Name-Regular"
  std::array<float, 4> bbox{};         // head box, thousandths of an em
  std::map<char32_t, CjkGlyph> char_map{};
  float ascent = 0.0f;
  float descent = 0.0f;
  float cap_height = 0.0f;
  float default_width = 0.0f;          // advance of glyph 0, em
};

using CjkCharacterSet = std::set<char32_t>;

// No system face is searched yet: every document falls back to the standard
// fonts, writing "?" for what WinAnsi cannot show.
std::optional<EmbeddedCjkFont> choose_tab_cjk_font(const CjkCharacterSet& characters);

}  // namespace mln::engrave
