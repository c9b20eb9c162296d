// Mixer strips (plain, muted, soloed, master), the slider thumb, the
// light effects and progress bars.

#include "kit/tessel/components/channel_strip.hpp"
#include "kit/tessel/components/progress_bar.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

using namespace tessel;

// Draws mixer strips, then painted light effects, then progress bars, each block below the last.
// The strips edit values through pointers, but those point at locals that are set anew on each
// draw, so a moved fader falls back to its sample value. Meters and progress are fixed numbers
// too, which keeps the page free of state of its own.
void draw_strips_page(Region& region, const PageEnv& env) {
  const Theme& t = env.theme;
  ChildSpec page;
  page.max_rect = region.max_rect().shrink(20);
  page.layout = Layout::top_down();
  region.child(page, [&](Region& r) {
    r.painter().text(r.cursor(), Align2::left_top(), "Strips and progress", FontId{20, {"tessel-emphasis"}}, t.text);
    r.add_space(30);
    gallery_row(r, 250, [&](Region& line) {
      struct Ch {
        const char* label;
        Color32 colour;
        IconId icon;
        float value, meter;
        // An empty optional is not the same as false: it hands the strip no state at all. The
        // three channels set solo and mute, and the master sets the toggle instead.
        std::optional<bool> solo, mute, toggle;
      };
      const Ch chs[] = {
          {"Bass", Color32::hex(0x4ADE80), icon::Waveform, 1.0f, 0.62f, false, false, std::nullopt},
          {"Backing", Color32::hex(0x60A5FA), ICON_NONE, 0.7f, 0.9f, false, true, std::nullopt},
          {"Synth", Color32::hex(0xF472B6), icon::Music, 1.35f, 0.95f, true, false, std::nullopt},
          {"Master", t.accent, icon::Speaker, 1.0f, 0.75f, std::nullopt, std::nullopt, true},
      };
      // Numbers the four strips 1 to 4. The compact strip below uses 9, which stays clear of them.
      std::uint64_t id = 1;
      for (const Ch& c : chs) {
        // A copy, because the table is const and the strip wants a pointer to a value it can
        // write. The pointer is good for this iteration and no longer.
        float v = c.value;
        StripConfig s;
        s.colour = c.colour;
        s.id = id++;
        s.label = c.label;
        s.value = &v;
        s.meter = c.meter;
        s.width = 84;
        s.height = 240;
        s.solo = c.solo;
        s.mute = c.mute;
        s.toggle_on = c.toggle;
        s.toggle_label = "0 dB";
        s.icon = c.icon;
        channel_strip(s, line);
      }
      line.add_space(20);
      float v = 0.4f;
      StripConfig compact;
      compact.id = 9;
      compact.label = "Compact";
      compact.value = &v;
      compact.meter = 0.3f;
      compact.width = 46;
      compact.height = 108;
      // The flag goes with a much smaller size, 46 by 108 against 84 by 240 for the strips above.
      compact.compact = true;
      compact.solo = false;
      compact.mute = false;
      channel_strip(compact, line);
    });
    r.add_space(12);
    gallery_row(r, 60, [&](Region& line) {
      gallery_caption(line, t, "thumb");
      auto [rect, resp] = line.allocate_exact_size({260, 40}, Sense::hover());
      // The track is 240 wide in a 260 area, so 10 units stay free at each end. The thumb is put
      // 80 along it, a third of the way.
      const Rect track = Rect::from_center_size(rect.center(), {240, 4});
      line.painter().rect_filled(track, CornerRadius::same(2), t.border);
      paint_fader_thumb(line.painter(), t, track, track.left() + 80, track.center().y, resp);
      // A structured binding has to name both parts, though the response is not needed here. The
      // next one uses a different name because the same one cannot be declared twice in a scope.
      auto [glow, _] = line.allocate_exact_size({120, 60}, Sense::hover());
      paint_radial_glow(line.painter(), glow.center(), 40, 0.9f, t.accent);
      auto [sheen, __] = line.allocate_exact_size({160, 40}, Sense::hover());
      line.painter().rect_filled(sheen, CornerRadius::same(6), t.raised);
      // Painted after the fill so that it lies on top.
      paint_edge_sheen(line.painter(), sheen, Color32::white(), 0.8f);
    });
    r.add_space(12);
    ChildSpec bars;
    bars.max_rect = Rect::from_min_size(r.cursor(), {420, 260});
    bars.layout = Layout::top_down();
    r.child(bars, [&](Region& b) {
      ProgressConfig job("job", 0.42f);
      job.label = "Separating bass · 3/7";
      job.show_percent = 1;
      progress_bar(job, b);
      b.add_space(8);
      ProgressConfig dl("download", 0.73f);
      dl.label = "Downloading update";
      dl.detail = "7.3 of 10 MB";
      dl.height = 7;
      dl.tone = NoticeTone::Success;
      progress_bar(dl, b);
      b.add_space(8);
      ProgressConfig busy("checking", 0.0f);
      busy.label = "Checking for updates";
      // Set together with a value of 0, since a check has no known share done.
      busy.busy = 1;
      progress_bar(busy, b);
      b.add_space(8);
      // The low end: one hundredth of the 420 unit column is 4.2 units.
      ProgressConfig small("small", 0.01f);
      progress_bar(small, b);
      b.add_space(8);
      // The high end, a full bar, with both a long label and a percentage competing for the header
      // line.
      ProgressConfig warn("warn", 1.0f);
      warn.tone = NoticeTone::Warning;
      warn.height = 4;
      warn.label = "A header label long enough to be cut before the right text";
      warn.show_percent = 1;
      progress_bar(warn, b);
      b.add_space(8);
      // The disabled state comes from the enclosing region, as the bar's own settings hold nothing
      // for it.
      b.child(disabled_spec(), [&](Region& d) {
        ProgressConfig off("off", 0.5f);
        off.busy = 1;
        off.label = "Installing (disabled)";
        progress_bar(off, d);
      });
    });
  });
}

}  // namespace mln::gallery
