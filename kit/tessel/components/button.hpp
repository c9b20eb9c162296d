#pragma once
// Text buttons and square icon (tool) buttons, their colour table and
// content metrics, and the rule that swallows the Space and Enter presses
// that activated a focused control.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {

enum class ButtonVariant : std::uint8_t { Primary = 0, Secondary = 1, Ghost = 2, DangerSoft = 3, Danger = 4 };
enum class ControlSize : std::uint8_t { Auto = 0, Small = 1, Medium = 2, Large = 3 };
enum class ToolButtonSize : std::uint8_t { Auto = 0, Small = 1, Medium = 2, Wide = 3, Large = 4 };

// Sense bits handed to allocation: bit 0 click, bit 1 drag, bit 2 focusable.
inline constexpr std::uint8_t sense_click_focus = 5;

struct ButtonConfig {
  std::string label{};
  float min_width = 0.0f;
  std::optional<KeyboardShortcut> shortcut{};  // shown at the right end; binds nothing
  std::uint8_t sense = sense_click_focus;
  IconId leading_icon = ICON_NONE;
  IconId trailing_icon = ICON_NONE;
  NoticeTone dot_tone = NoticeTone::None;
  ButtonVariant variant = ButtonVariant::Secondary;
  ControlSize size = ControlSize::Auto;
  bool selected = false;
  bool fill_width = false;
  Id id{};  // none: the id comes from the label, or from the icons of an icon-only button
};

struct ToolButtonConfig {
  std::string tooltip{};
  IconId icon = ICON_NONE;
  NoticeTone badge_tone = NoticeTone::None;
  ButtonVariant variant = ButtonVariant::Ghost;
  ToolButtonSize size = ToolButtonSize::Auto;
  bool selected = false;
  Id id{};  // none: the id comes from the tooltip, or from the icon when there is none
};

struct ButtonColors {
  std::optional<Color32> outline{};  // no variant sets one
  Color32 fill;
  Color32 hover_fill;
  Color32 text;
};

struct ButtonMetrics {
  float dot_slot = 0.0f;
  float leading_slot = 0.0f;
  float trailing_slot = 0.0f;
  float shortcut_slot = 0.0f;
  float left_padding = 0.0f;
  float right_padding = 0.0f;
  float content_width = 0.0f;
  float width = 0.0f;
};

struct ControlMetrics {
  float height = 0.0f;
  float padding = 0.0f;
  float text_size = 0.0f;
  float icon_size = 0.0f;
  std::uint8_t radius = 0;
};

struct ToolButtonMetrics {
  Vec2 size;
  float icon_box = 0.0f;
  std::uint8_t radius = 0;
};

ControlMetrics control_metrics(const Theme& theme, ControlSize size) noexcept;
ToolButtonMetrics tool_button_metrics(const Theme& theme, ToolButtonSize size) noexcept;
Shadow button_shadow(const Theme& theme) noexcept;

Response show_button(Region& region, const ButtonConfig& config);
Response show_tool_button(Region& region, const ToolButtonConfig& config);
ButtonColors button_colors(const Theme& theme, ButtonVariant variant, bool selected) noexcept;
ButtonMetrics button_content_metrics(const Region& region, bool has_label, bool has_dot, bool has_leading,
                                     bool has_trailing, float label_width, float shortcut_width, float icon_size,
                                     float padding, float min_width, float height, bool has_shortcut,
                                     bool fill_width) noexcept;
// After a focused control acted: removes this frame's Space, then Enter,
// presses (Ctrl up; Shift and Alt ignored) so no later handler sees them.
void swallow_activation_keys(Region& region, const Response& response);

AccessNode make_button_info(std::string_view label, bool selected, bool enabled);
void register_button_info(Region& region, const Response& response, AccessNode info);
void register_tool_button_info(Region& region, const Response& response, AccessNode info);

// The colour of a tone's status dot or badge.
Color32 dot_colour(const Theme& theme, NoticeTone tone) noexcept;
// A control's id in `region`: the explicit one, else the label's, else the icons'.
Id control_id(const Region& region, Id explicit_id, std::string_view label, IconId leading, IconId trailing = ICON_NONE);
// The eased hover level of a widget (0.1 s, ease-out cubic).
float hover_level(Region& region, Id id, bool target);
// Window focused and the widget holds keyboard focus.
bool shows_focus(const Region& region, const Response& response);

}  // namespace tessel
