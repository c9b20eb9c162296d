#pragma once
// Practice speed and pitch: the deck bar's readout button ("85% -2") and
// the popup panel it opens, with a speed slider (50..150 %), a pitch slider
// (-6..+6 st) and a reset button. Values are read from the document every
// pass; changes leave as SetSpeed, SetPitch and ResetSpeedPitch.

#include <cstdint>
#include <string>
#include <vector>

#include "app/state/frame_view.hpp"
#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

struct SpeedPitchValues {
  std::int32_t speed_percent = 100;
  std::int32_t pitch_steps = 0;
};

// Rounded half away from zero and saturated; NaN reads as 0.
SpeedPitchValues speed_pitch_values(const domain::SessionDocument& doc) noexcept;
// "100%", "85% -2", "100% +3".
std::string speed_pitch_text(const SpeedPitchValues& values);

// The readout button and, while open, its popup with the panel.
void speed_pitch_readout(tessel::Region& ui, const FrameView& view, const tessel::Catalog& catalog,
                         std::vector<AppAction>& actions);
// The panel's content, 208 px wide.
void speed_pitch_panel(tessel::Region& ui, SpeedPitchValues values, const tessel::Catalog& catalog,
                       std::vector<AppAction>& actions);

}  // namespace mln::app
