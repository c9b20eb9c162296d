#pragma once
// Hardware-style mixer pieces: the channel strip (top bar, icon, title,
// percent readout, vertical fader with unity ticks, 12-segment meter, and
// solo/mute or one wide toggle), the horizontal slider thumb, two light
// effects and two pointer helpers.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {

struct StripConfig {
  std::optional<Color32> colour{};  // none: the theme's accent
  std::string toggle_label{};
  std::optional<bool> toggle_on{};  // present: one wide toggle instead of solo/mute
  std::uint64_t id = 0;
  std::string label{};
  float* value = nullptr;  // the fader value; written when the user changes it
  std::optional<std::string> solo_tip{};
  std::optional<std::string> mute_tip{};
  std::optional<std::string> toggle_tip{};
  float min = 0.0f;
  float max = 2.0f;
  float mark = 1.0f;
  float meter = 0.0f;
  float width = 84.0f;
  float height = 200.0f;
  bool interactive = true;
  bool compact = false;
  std::optional<bool> solo{};
  std::optional<bool> mute{};
  IconId icon = ICON_NONE;
  float reserved = 0.0f;  // carried for callers; the strip does not read it
};

struct StripResponse {
  bool changed = false;
  bool drag_started = false;
  bool drag_stopped = false;
  bool solo_clicked = false;
  bool mute_clicked = false;
  bool toggle_clicked = false;
};

struct PressDragState {
  std::uint32_t armed = 0;
  Vec2 press;
};

StripResponse channel_strip(const StripConfig& config, Region& region);
void paint_fader_thumb(const Painter& painter, const Theme& theme, Rect track, float thumb_x, float centre_y,
                       const Response& slider);
void paint_radial_glow(const Painter& painter, Vec2 centre, float radius, float intensity, Color32 colour);
void paint_edge_sheen(const Painter& painter, Rect rect, Color32 colour, float intensity);
std::optional<Vec2> strip_pointer_latest_pos(const Context& ctx);
// A finished press-drag-release that began on the widget: (press, release).
std::optional<std::pair<Vec2, Vec2>> track_press_drag(Region& region, const Response& response, PressDragState& state);

// The label colour on a lit strip button: white below luminance 142.
Color32 strip_label_colour(Color32 on_colour) noexcept;

}  // namespace tessel
