#pragma once
// The status bar: a 29 px strip docked along the window's bottom edge with
// the status message on the left (a dot, or a tinted pill with the tone's
// icon) and a compact monospace readout on the right. Stateless: every pass
// rebuilds it from the config.

#include <optional>
#include <string>
#include <vector>

#include "kit/tessel/theme/theme.hpp"

namespace tessel {

inline constexpr float status_bar_height = 29.0f;

struct StatusBarConfig {
  std::optional<std::string> detail{};   // second line of the status tooltip
  std::optional<std::string> readout{};  // right-hand readout, shown as is
  std::string status{};
  std::vector<std::string> readout_parts{};  // joined with " · " when readout is absent
  Id id = Id::from_text("tessel-statusbar");
  NoticeTone tone = NoticeTone::Neutral;
  bool rounded = false;  // bottom corners rounded unless maximized or fullscreen
};

// Takes the bottom band of the calling region's window, paints the bar in it
// and returns the panel's response (its rectangle is the whole panel).
Response show_status_bar(Region& region, const StatusBarConfig& config);

// The bar's body inside the panel's region: the row's response, carrying its
// tooltip and accessibility record.
Response status_bar_contents(const StatusBarConfig& config, Region& panel, const Theme& theme);

// The status text colour and the unmixed tone colour of a tone.
Color32 status_text_colour(const Theme& theme, NoticeTone tone) noexcept;
Color32 status_tone_colour(const Theme& theme, NoticeTone tone) noexcept;

}  // namespace tessel
