#pragma once
// Text pieces and rules the kit puts between its controls: the tone tag,
// the icon label, text shortened with an ellipsis, shortcut text, three
// separators, and measuring and painting helpers over the text layout.

#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {

struct TextConfig {
  std::string text{};
  NoticeTone tone = NoticeTone::Neutral;
};

struct EllipsizedText {
  std::shared_ptr<const Galley> galley;
  bool shortened = false;
};

inline constexpr std::string_view ellipsis = "\u2026";

// A small tinted tag in the tone's colour; senses hover only.
Response styled_text(Region& region, const TextConfig& config);
// The height an icon label needs at `width`.
float layout_icon_text(Region& region, const Theme& theme, IconId icon, std::string_view title,
                       std::string_view second_line, float width);
Response icon_label(Region& region, const Theme& theme, IconId icon, std::string_view title,
                    std::string_view second_line, float width);
// One line, cut at a character boundary and ended with "…" when wider
// than max_width (half a point of slack).
EllipsizedText layout_text_ellipsized(Context& ctx, std::string_view text, const FontId& font, float max_width);
// The platform text with the key's symbol in place of its name ("Ctrl+↓").
std::string format_shortcut_label(const Context& ctx, KeyboardShortcut shortcut);
// One line in white; paint it with paint_galley_at in its real colour.
std::shared_ptr<const Galley> layout_text_no_wrap(Context& ctx, std::string_view text, const FontId& font);
float text_width(Context& ctx, std::string_view text, const FontId& font);
void paint_galley_at(const Painter& painter, const std::shared_ptr<const Galley>& galley, Vec2 pos, Color32 colour);
Rect paint_text_at(const Painter& painter, Align2 anchor, Vec2 point, std::string_view text, const FontId& font,
                   Color32 colour);
template <class T>
Rect paint_formatted_text_at(const Painter& painter, Align2 anchor, Vec2 point, const T& value, const FontId& font,
                             Color32 colour) {
  return paint_text_at(painter, anchor, point, fmt::format("{}", value), font, colour);
}

Response faint_rule(Region& region);
Response solid_rule(Region& region, const Theme& theme);
Response vertical_separator(Region& region);
void register_tag_info(Region& region, const Response& response, std::string_view text);

// Shows `text` as the response's hover tooltip once the pointer has rested
// on it for the style's delay; nothing for an empty text.
void show_hover_text(const Response& response, std::string_view text);

}  // namespace tessel
