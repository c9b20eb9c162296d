#pragma once
// Fonts as widgets name them, and laid-out text.
//
// A family is an ordered chain of fonts: a character is drawn with the first
// font of the chain that has it. Text is laid out into rows of glyphs; it
// wraps at spaces and between CJK characters. Characters above U+FFFF are
// neither drawn nor typed (the glyph tables are 16-bit).

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kit/tessel/ui/geometry.hpp"

namespace tessel {

struct FontFamily {
  std::string name;  // "proportional", "monospace" or a named family

  static FontFamily proportional() { return {"proportional"}; }
  static FontFamily monospace() { return {"monospace"}; }
  friend bool operator==(const FontFamily&, const FontFamily&) = default;
  friend auto operator<=>(const FontFamily&, const FontFamily&) = default;
};

struct FontId {
  float size = 14.0f;
  FontFamily family = FontFamily::proportional();

  static FontId proportional(float size) { return {size, FontFamily::proportional()}; }
  static FontId monospace(float size) { return {size, FontFamily::monospace()}; }
  friend bool operator==(const FontId&, const FontId&) = default;
};

enum class TextStyle : std::uint8_t { Small, Body, Monospace, Button, Heading };

struct LayoutJob {
  std::string text;
  FontId font;
  Color32 color{};
  float wrap_width = std::numeric_limits<float>::infinity();
  std::uint32_t max_rows = 0;  // 0: no limit
  Align halign = Align::Min;
};

struct Glyph {
  char32_t code_point = 0;
  float x = 0.0f;        // left edge within the row
  float advance = 0.0f;
  std::uint32_t byte_offset = 0;  // into the galley's text
};

struct GalleyRow {
  float y = 0.0f;        // top of the row within the galley
  float height = 0.0f;
  float width = 0.0f;    // without trailing spaces
  std::vector<Glyph> glyphs;
  bool ends_with_newline = false;
};

// A laid-out text: rows of positioned glyphs and the size they cover.
struct Galley {
  std::string text;
  FontId font;
  Color32 color{};
  std::vector<GalleyRow> rows;
  Vec2 size;
  bool elided = false;  // rows were cut by max_rows
};

}  // namespace tessel
