// Buttons and tool buttons: every variant in every size, at rest, selected,
// disabled, with icons, dots, shortcuts and badges.

#include <cmath>
#include <string>

#include "kit/tessel/components/button.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

using namespace tessel;

namespace {

// The loops below use one index for this array and variant_names, so both need the same length and
// order.
constexpr ButtonVariant variants[] = {ButtonVariant::Primary, ButtonVariant::Secondary, ButtonVariant::Ghost,
                                      ButtonVariant::DangerSoft, ButtonVariant::Danger};
constexpr const char* variant_names[] = {"Primary", "Secondary", "Ghost", "DangerSoft", "Danger"};

}  // namespace

// Lays one row at the region's cursor, as wide as the space left and `height` tall, and has f fill
// it from left to right, centred vertically.
void gallery_row(Region& region, float height, const std::function<void(Region&)>& f) {
  ChildSpec spec;
  spec.layout = Layout::left_to_right(Align::Center);
  spec.max_rect = Rect::from_min_size(region.cursor(), {region.available_width(), height});
  // Rows repeat their labels (one row per size or variant); a page never
  // moves its rows, so the row's place names its id scope.
  spec.id_salt = "row";
  // Two rows whose tops round to the same whole y would share an id scope, and their equal labels
  // would then clash. Rows placed one below the other never do.
  spec.id_number = static_cast<std::uint64_t>(std::lround(region.cursor().y));
  region.child(spec, f);
}

void gallery_caption(Region& r, const Theme& t, std::string_view text) {
  // The fixed 84 px make the controls of every row start in the same column, however long the
  // caption is. The text is painted into that space and takes none of its own.
  auto [rect, _] = r.allocate_exact_size({84, 20}, Sense::hover());
  r.painter().text({rect.left(), rect.center().y}, Align2::left_center(), text, FontId::monospace(10.5f), t.text_muted);
}

// Disabling belongs to a region, not to a button's own settings, so a single disabled control is
// drawn in a child region with this spec.
ChildSpec disabled_spec() {
  ChildSpec s;
  s.disabled = true;
  return s;
}

void draw_button_page(Region& region, const PageEnv& env) {
  const Theme& t = env.theme;
  ChildSpec page;
  page.max_rect = region.max_rect().shrink(20);
  page.layout = Layout::top_down();
  region.child(page, [&](Region& r) {
    // Painted text doesn't move the cursor, so the add_space after it makes the room for the
    // heading.
    r.painter().text(r.cursor(), Align2::left_top(), "Buttons", FontId{20, {"tessel-emphasis"}}, t.text);
    r.add_space(30);
    for (std::size_t v = 0; v < std::size(variants); ++v) {
      gallery_row(r, 36, [&](Region& line) {
        gallery_caption(line, t, variant_names[v]);
        // The three sizes share a row, so their heights and baselines can be compared; 36 px has
        // to hold the largest.
        for (ControlSize size : {ControlSize::Small, ControlSize::Medium, ControlSize::Large}) {
          show_button(line, {.label = "Export", .variant = variants[v], .size = size});
        }
        show_button(line, {.label = "Open", .leading_icon = icon::FolderOpen, .variant = variants[v]});
        show_button(line, {.label = "More", .trailing_icon = icon::ChevronDown, .variant = variants[v]});
        show_button(line, {.label = "Sync", .dot_tone = NoticeTone::Success, .variant = variants[v]});
        // No label is given, which shows the button with its icon alone.
        show_button(line, {.leading_icon = icon::Plus, .variant = variants[v]});
        show_button(line, {.label = "Selected", .variant = variants[v], .selected = true});
        // Only this button goes into the disabled child, so the rest of the row still answers the
        // pointer.
        line.child(disabled_spec(), [&](Region& off) { show_button(off, {.label = "Disabled", .variant = variants[v]}); });
      });
    }
    r.add_space(6);
    gallery_row(r, 36, [&](Region& line) {
      gallery_caption(line, t, "shortcut");
      ChildSpec narrow;
      // A button with fill_width takes the width of its region, so this box sets it to 220 px. The
      // offset of 8 px keeps it clear of the caption.
      narrow.max_rect = Rect::from_min_size(line.cursor() + Vec2{8, 0}, {220, 36});
      narrow.layout = Layout::top_down();
      line.child(narrow, [&](Region& n) {
        n.add_space(4);
        show_button(n, {.label = "Open audio file…", .shortcut = KeyboardShortcut{{.ctrl = true}, Key::O}, .fill_width = true});
      });
      // Copying keeps the top-down layout, and only the rectangle changes. The cursor is read
      // again here, after the first box was laid out, so the second is placed from where the row
      // has got to.
      ChildSpec narrower = narrow;
      narrower.max_rect = Rect::from_min_size(line.cursor() + Vec2{16, 0}, {150, 36});
      line.child(narrower, [&](Region& n) {
        n.add_space(4);
        // The longer label and the three-key shortcut share just 150 px, so this is the tight case
        // for fitting both.
        show_button(n, {.label = "Export the whole bass stem", .shortcut = KeyboardShortcut{{.ctrl = true, .shift = true}, Key::E},
                        .fill_width = true});
      });
      line.add_space(24);
      // Without fill_width the button takes its own width, for comparison with the two boxes
      // before it.
      show_button(line, {.label = "Next", .shortcut = KeyboardShortcut{{.ctrl = true}, Key::ArrowDown},
                         .size = ControlSize::Medium});
    });
    r.add_space(14);
    r.painter().text(r.cursor(), Align2::left_top(), "Tool buttons", FontId{16, {"tessel-emphasis"}}, t.text);
    r.add_space(24);
    for (std::size_t v = 0; v < std::size(variants); ++v) {
      // These rows are 40 px tall, against 36 for the buttons above, and use the same captions;
      // their ids differ because they lie lower on the page.
      gallery_row(r, 40, [&](Region& line) {
        gallery_caption(line, t, variant_names[v]);
        for (ToolButtonSize size : {ToolButtonSize::Small, ToolButtonSize::Medium, ToolButtonSize::Wide,
                                    ToolButtonSize::Large}) {
          // Tool buttons show only an icon, so the tooltip is the one place where the action is
          // named.
          show_tool_button(line, {.tooltip = "Settings", .icon = icon::Settings, .variant = variants[v], .size = size});
        }
        // The badge is set by its tone alone, with the size left at its default, so the rows
        // differ only in variant.
        show_tool_button(line, {.tooltip = "Alerts",
                                .icon = icon::Bell,
                                .badge_tone = NoticeTone::Error,
                                .variant = variants[v]});
        show_tool_button(line, {.tooltip = "Loop", .icon = icon::Repeat, .variant = variants[v], .selected = true});
        // As with the buttons, the disabled state comes from the region around this one control.
        line.child(disabled_spec(), [&](Region& off) {
          show_tool_button(off, {.tooltip = "Close", .icon = icon::Close, .variant = variants[v]});
        });
      });
    }
  });
}

}  // namespace mln::gallery
