#pragma once
// What the deck display reads out this pass: the note or chord, key and
// tempo, timecode and loop or bar position, and the output levels. Built
// from the frame view alone; the display keeps no state.

#include <optional>
#include <string>

#include "app/state/frame_view.hpp"
#include "kit/tessel/ui/geometry.hpp"

namespace mln::app {

struct DeckReadout {
  tessel::Color32 highlight;
  float glow = 0.18f;
  // Column 1.
  std::string main_text;
  tessel::Color32 tint;
  std::string detail;  // empty for none
  std::string chord_line;  // empty: the tuning label is shown dim
  float chord_progress = 0.0f;
  std::string tuning_label;
  // Column 2.
  std::string key_text;
  std::string shift_line;  // empty: the tuning label dim
  std::string tempo_text;
  std::string tempo_line;
  bool speed_changed = false;
  // Column 3.
  std::string position;
  std::string total;
  std::string status_line;
  tessel::Color32 status_colour;
  // Column 4.
  float left = 0.0f;
  float left_hold = 0.0f;
  float right = 0.0f;
  float right_hold = 0.0f;
  std::string peak_text;
  bool peak_hot = false;
};

inline constexpr tessel::Color32 kDeckBright = tessel::Color32::hex(0xF5F9FD);
inline constexpr tessel::Color32 kDeckSoft = tessel::Color32::hex(0xC4D0E0);
inline constexpr tessel::Color32 kDeckDim = tessel::Color32::hex(0x8E9AAE);

// `language` picks the catalogue texts.
DeckReadout deck_readout(const FrameView& view, const tessel::Theme& theme, std::uint8_t language);

// The panel's height for the workbench's available height.
float deck_display_height(float available_height) noexcept;

}  // namespace mln::app
