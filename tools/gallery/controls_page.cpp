// Choice controls: toggle rows, chips and segmented controls in every size
// and state.

#include <array>

#include "kit/tessel/components/chip.hpp"
#include "kit/tessel/components/segmented_control.hpp"
#include "kit/tessel/components/toggle_row.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

using namespace tessel;

// Values the controls point to are locals of the row callbacks, so they start afresh on every
// draw. Whatever a click writes through a pointer is gone by the next frame, and the sheet keeps
// showing the same states.
void draw_controls_page(Region& region, const PageEnv& env) {
  const Theme& t = env.theme;
  ChildSpec page;
  page.max_rect = region.max_rect().shrink(20);
  page.layout = Layout::top_down();
  region.child(page, [&](Region& r) {
    r.painter().text(r.cursor(), Align2::left_top(), "Toggles, chips, segments", FontId{20, {"tessel-emphasis"}}, t.text);
    r.add_space(30);
    for (ControlSize size : {ControlSize::Small, ControlSize::Medium, ControlSize::Large}) {
      gallery_row(r, 38, [&](Region& line) {
        gallery_caption(line, t, size == ControlSize::Small ? "small" : size == ControlSize::Medium ? "medium" : "large");
        // The first, third and disabled toggles share `on`, and only Metronome points to `off`.
        // Both exist just while this row is drawn, so nothing may keep their addresses afterwards.
        bool on = true, off = false;
        toggle_row({"Follow playhead", &on, size, 1}, line);
        toggle_row({"Metronome", &off, size, 1}, line);
        toggle_row({"Tooltip only", &on, size, 0}, line);
        // The disabled look comes from the child region's spec, not from the toggle, which gets
        // the same arguments as the first one.
        line.child(disabled_spec(), [&](Region& d) { toggle_row({"Disabled", &on, size, 1}, d); });
      });
    }
    r.add_space(10);
    for (ControlSize size : {ControlSize::Small, ControlSize::Medium, ControlSize::Large}) {
      gallery_row(r, 40, [&](Region& line) {
        gallery_caption(line, t, "chips");
        show_chip({.label = "All", .selected = 1, .size = size}, line);
        show_chip({.dot = t.success, .label = "Playback", .size = size}, line);
        show_chip({.label = "Editing", .remove_label = "Remove", .removable = 1, .size = size}, line);
        show_chip({.label = "Files", .size = size, .icon = icon::Folder}, line);
        show_chip({.label = "Display only", .display_only = 1, .size = size}, line);
        line.child(disabled_spec(), [&](Region& d) { show_chip({.label = "Disabled", .size = size}, d); });
      });
    }
    r.add_space(10);
    const std::array<SegmentOption, 3> appearance = {SegmentOption{"Light", icon::Sun}, SegmentOption{"Dark", icon::Moon},
                                                     SegmentOption{"System", icon::Monitor}};
    const std::array<SegmentOption, 4> accents = {SegmentOption{"Blue"}, SegmentOption{"Teal"},
                                                  SegmentOption{"Amber", ICON_NONE, 0}, SegmentOption{"Graphite"}};
    // The salt restarts at 1 on each draw and goes up once per control. The three sizes with two
    // controls each thus take 1 to 6 in every frame, which keeps the ids stable and clear of the
    // 98 and 99 used below.
    std::uint64_t salt = 1;
    for (ControlSize size : {ControlSize::Small, ControlSize::Medium, ControlSize::Large}) {
      gallery_row(r, 42, [&](Region& line) {
        gallery_caption(line, t, "segments");
        std::uint32_t sel = 1;
        // No width is given here, while the accents below are held to 300 px, so each size shows
        // both ways of sizing.
        segmented_control({.width = std::nullopt, .id = salt++, .focus_on_click = 1, .size = size}, line, sel, appearance);
        line.add_space(12);
        std::uint32_t accent = 0;
        segmented_control({.width = 300.0f, .id = salt++, .focus_on_click = 1, .size = size}, line, accent, accents);
      });
    }
    // The same three options as above, now held to 150 px, to show labels and icons under
    // pressure. The disabled copy beside them has no set width.
    gallery_row(r, 42, [&](Region& line) {
      gallery_caption(line, t, "narrow");
      std::uint32_t sel = 2;
      segmented_control({.width = 150.0f, .id = 99, .focus_on_click = 1, .size = ControlSize::Medium}, line, sel, appearance);
      line.add_space(12);
      line.child(disabled_spec(), [&](Region& d) {
        std::uint32_t s2 = 0;
        segmented_control({.width = std::nullopt, .id = 98, .focus_on_click = 1, .size = ControlSize::Medium}, d, s2, appearance);
      });
    });
  });
}

}  // namespace mln::gallery
