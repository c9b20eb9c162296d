#pragma once
// The hardware-style readout at the top of the workbench. Read-only.

#include "app/state/frame_view.hpp"
#include "app/views/deck/deck_readout.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

// `workbench_height` is the workbench's available height before anything is placed.
void show_deck_display(tessel::Region& ui, const FrameView& view, const tessel::Theme& theme, float workbench_height);

void paint_deck_display(const tessel::Painter& painter, tessel::Rect rect, bool dark, bool compact,
                        const DeckReadout& readout, std::uint8_t language);

}  // namespace mln::app
