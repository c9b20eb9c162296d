#pragma once
// The kit's theme: fourteen colours and three flags, built from the packed
// setting the application passes each pass, written into the UI style so
// that the library's own widgets match, and kept in window memory under
// "tessel-theme". Widgets read the theme in force with current_theme.

#include <cstdint>
#include <functional>
#include <optional>

#include "kit/tessel/ui/region.hpp"

namespace tessel {

enum class Appearance : std::uint8_t { System = 0, Light = 1, Dark = 2 };
enum class Accent : std::uint8_t { Blue = 0, Teal = 1, Amber = 2, Graphite = 3 };

// Packed little-endian: byte 0 bit 0 comfortable density, byte 1 bit 0
// reduced motion, byte 2 appearance (above 2 acts as Dark), byte 3 accent.
struct ThemeSetting {
  std::uint32_t bits = 0;

  static constexpr ThemeSetting make(bool comfortable, bool reduced_motion, std::uint8_t appearance,
                                     std::uint8_t accent) noexcept {
    return {static_cast<std::uint32_t>(comfortable ? 1u : 0u) | (static_cast<std::uint32_t>(reduced_motion ? 1u : 0u) << 8) |
            (static_cast<std::uint32_t>(appearance) << 16) | (static_cast<std::uint32_t>(accent) << 24)};
  }
  constexpr bool comfortable_density() const noexcept { return (bits & 0x1u) != 0; }
  constexpr bool reduced_motion() const noexcept { return (bits & 0x100u) != 0; }
  constexpr std::uint8_t appearance_byte() const noexcept { return static_cast<std::uint8_t>(bits >> 16); }
  constexpr std::uint8_t accent_byte() const noexcept { return static_cast<std::uint8_t>(bits >> 24); }
  friend constexpr bool operator==(ThemeSetting, ThemeSetting) = default;
};

struct Theme {
  Color32 background;
  Color32 surface;
  Color32 raised;
  Color32 text;
  Color32 text_muted;
  Color32 border;
  Color32 accent;
  Color32 accent_text;
  Color32 on_accent;
  Color32 accent_wash;
  Color32 hover;
  Color32 danger;
  Color32 success;
  Color32 warning;
  bool reduced_motion = false;
  bool dark = true;
  bool comfortable_density = true;
  friend constexpr bool operator==(const Theme&, const Theme&) = default;
};

// The dark and light palettes with the Blue row, motion on, comfortable.
Theme dark_theme();
Theme light_theme();

// One byte, stored and compared by value; fields that may hold no tone use
// None, and any other byte above Error reads as Neutral.
enum class NoticeTone : std::uint8_t { Neutral = 0, Info = 1, Success = 2, Warning = 3, Error = 4, None = 5 };
Color32 tone_colour(const Theme& theme, NoticeTone tone) noexcept;

Theme theme_from_setting(ThemeSetting setting, const Context& ctx);
Theme apply_accent(Theme theme, Accent accent);
void install_theme(const Theme& theme, Context& ctx);
Theme apply_appearance(ThemeSetting setting, Region& region);
Theme current_theme(const Region& region);
Theme context_theme(const Context& ctx);
void theme_visuals(const Theme& theme, Style& style);
Theme theme_from_visuals(const Style& style);
Theme reconcile_theme(const Theme& stored, const Style& stored_style, const Style& style);

// What install_theme keeps in window memory.
struct InstalledTheme {
  Theme theme;
  StyleHandle style;
};

// Payload of the region tag "tessel-scoped-theme".
struct ScopedTheme {
  StyleHandle style;
  Theme theme;
};
inline constexpr std::string_view scoped_theme_tag = "tessel-scoped-theme";
Id installed_theme_id();

ChildSpec tag_scoped_theme(ChildSpec spec, ScopedTheme scoped);

template <class F>
auto scoped_theme_scope(Region& region, const Theme& theme, F&& f) {
  ChildSpec spec = tag_scoped_theme(ChildSpec{}, ScopedTheme{region.style_handle(), theme});
  return region.child(spec, std::forward<F>(f));
}

}  // namespace tessel
