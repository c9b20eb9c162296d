// Layout pieces: status bar rows in every tone, split panes, section
// headers, the drop overlay and settings rows.

#include <string>

#include "kit/tessel/components/drop_overlay.hpp"
#include "kit/tessel/components/section_header.hpp"
#include "kit/tessel/components/settings_row.hpp"
#include "kit/tessel/components/split_pane.hpp"
#include "kit/tessel/components/status_bar.hpp"
#include "kit/tessel/components/toggle_row.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

using namespace tessel;

// Paints a fixed set of sample layout pieces down one column. Content flows from the region
// cursor, which each child region and added space moves on, so the order of the blocks is their
// order on screen. The last block is the exception: its two parts are placed side by side from one
// saved cursor position. The split sizes and the switch are static variables, so they last from
// one draw to the next, while everything else is rebuilt.
void draw_layout_page(Region& region, const PageEnv& env) {
  const Theme& t = env.theme;
  ChildSpec page;
  page.max_rect = region.max_rect().shrink(20);
  page.layout = Layout::top_down();
  region.child(page, [&](Region& r) {
    r.painter().text(r.cursor(), Align2::left_top(), "Status bar, splits, headers, overlay", FontId{20, {"tessel-emphasis"}},
                     t.text);
    r.add_space(30);

    const char* texts[] = {"Ready", "Separating bass · 3/8", "Transcribed 212 bass notes & 18 chords",
                           "Audio device busy", "Could not open the file"};
    // The row number is both the index into texts and the value cast to NoticeTone, so the bound,
    // the array and the tones must change together. A sixth tone needs a sixth text here.
    for (std::uint8_t row = 0; row <= 4; ++row) {
      const auto tone = static_cast<NoticeTone>(row);
      ChildSpec bar;
      bar.max_rect = Rect::from_min_size(r.cursor(), {720, status_bar_height});
      bar.layout = Layout::left_to_right(Align::Center);
      // The callback reads bar, tone and row by reference, so it has to run before this iteration
      // ends.
      r.child(bar, [&](Region& b) {
        b.painter().rect_filled(*bar.max_rect, {}, t.surface);
        b.painter().line_segment(bar.max_rect->min, {bar.max_rect->max.x, bar.max_rect->min.y}, {1.0f, t.border});
        ChildSpec inner;
        // Insets of 14 on the left and 12 on the right leave 694 of the 720 units for the
        // contents, while the background and top line keep the full width.
        inner.max_rect = Rect{bar.max_rect->min + Vec2{14, 0}, bar.max_rect->max - Vec2{12, 0}};
        b.child(inner, [&](Region& in) {
          StatusBarConfig c;
          c.status = texts[row];
          c.tone = tone;
          // Mixing the row into the id keeps the five bars apart.
          c.id = Id::from_text("gallery-status").with(row);
          if (tone == NoticeTone::Neutral) c.readout_parts = {"CPU 4%", "48 kHz", "256"};
          if (tone == NoticeTone::Success) c.readout = std::string("112.0 BPM · E min");
          status_bar_contents(c, in, t);
        });
      });
      r.add_space(4);
    }
    r.add_space(12);

    // Static, so the sizes outlive this call. They start at the same values as the default_size
    // fields below.
    static float left = 260, top = 70;
    ChildSpec splits;
    splits.max_rect = Rect::from_min_size(r.cursor(), {720, 180});
    r.child(splits, [&](Region& s) {
      auto fill = [&](Color32 c, std::string_view text) {
        // The returned callback outlives the call to fill, so the colour and text are copied into
        // it. The theme can stay a reference because it lives as long as the page.
        return [=, &t](Region& pane) {
          pane.painter().rect_filled(pane.max_rect(), CornerRadius::same(6), c);
          pane.painter().text(pane.max_rect().center(), Align2::center_center(), text, FontId::proportional(12), t.text_muted);
        };
      };
      split_pane(s, {.id = Id::from_text("gallery-left"), .default_size = 260, .min_primary = 120, .min_secondary = 200,
                     .side = SplitSide::Left},
                 left, fill(t.raised, "primary"), [&](Region& rest) {
                   // The second split lives inside the secondary pane of the first and needs its
                   // own id and its own size variable.
                   split_pane(rest, {.id = Id::from_text("gallery-top"), .default_size = 70, .min_primary = 40,
                                     .min_secondary = 40, .side = SplitSide::Top},
                              top, fill(t.accent_wash, "top"), fill(t.raised, "bottom"));
                 });
    });
    r.add_space(16);

    // Saved before either child moves the cursor. The settings column covers x 0 to 340 from here
    // and the drop sample 380 to 720, which leaves a gap of 40.
    const Vec2 origin = r.cursor();
    ChildSpec drop;
    drop.max_rect = Rect::from_min_size(origin + Vec2{380, 0}, {340, 200});
    r.child(drop, [&](Region& d) {
      const Rect area = *drop.max_rect;
      d.painter().rect_filled(area, CornerRadius::same(10), t.raised);
      paint_drop_overlay(d.painter(), area.shrink(6), CornerRadius::same(10), t.dark, t.accent,
                         "Drop audio file or .mlnproj project to open");
    });
    ChildSpec col;
    col.max_rect = Rect::from_min_size(origin, {340, 300});
    col.layout = Layout::top_down();
    r.child(col, [&](Region& c) {
      settings_section_header(c, {.title = "Appearance & Language", .icon = icon::Palette});
      // The switch is handed over by address, so its value must outlive the callback. Being
      // static, it also keeps its state between draws.
      static bool on = true;
      settings_row(c, icon::Eye, "Follow playhead", "Auto-scroll the timeline while playing",
                   [&](Region& k) { toggle_row({"", &on, ControlSize::Auto, 1}, k); });
      c.add_space(8);
      settings_section_header(c, {.kicker = std::string("straße"), .description = std::string("Large form with a divider"),
                                  .title = "Workflow & Transcription", .divider = true, .large = true});
    });
  });
}

}  // namespace mln::gallery
