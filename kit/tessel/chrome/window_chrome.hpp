#pragma once
// The chrome of the borderless window: three round window buttons, the
// one-pixel hairline around the window, resizing from its edges and
// corners, and the width the title bar's menu headings take.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {

enum class WindowControlKind : std::uint8_t { Close = 0, Minimize = 1, MaximizeRestore = 2 };

struct WindowControlLabels {
  std::string close;
  std::string minimize;
  std::string maximize;
  std::string restore;
};

WindowControlLabels window_control_labels(Language language);
// True when close was asked for this pass; minimize and maximize act themselves.
bool window_controls(Region& region, const Theme& theme, bool maximized, bool window_focused,
                     const WindowControlLabels& labels);
Color32 window_control_colour(WindowControlKind kind, bool window_focused, bool pressed);

void paint_root_hairline(Context& ctx);

// The edge band or corner under a point of the window, none inside.
std::optional<ResizeDirection> window_edge_zone(Rect window, Vec2 pointer);
using ResizeHandler = std::function<void(ResizeDirection)>;
void handle_window_edge_resize(Context& ctx, const ResizeHandler& handler = {});

struct ChromeWindowOptions {
  std::string title;
  std::optional<bool> transparent;
  std::optional<bool> decorations;
};
// The shell opens it opaque and borderless: SDL2 has no transparent window.
ChromeWindowOptions chrome_viewport_builder(std::string title);

float menu_bar_titles_width(Region& region, std::span<const std::string> titles);

struct MenuBarColours {
  Color32 panel_fill;
  Color32 text;
  Color32 weak_text;
  Color32 selection_fill;
  Color32 border;
};
MenuBarColours menu_bar_style_metrics(const Context& ctx);

struct WindowControlsRect {
  std::uint64_t frame = 0;
  Rect rect;
};
void store_window_controls_rect(Context& ctx, Rect rect);
std::optional<WindowControlsRect> load_window_controls_rect(Context& ctx);

}  // namespace tessel
