// Dialog pages: the modal, the decision dialog in each kind, the about
// dialog, its status pills (still and pulsing) and the shortcuts dialog
// (filtered and empty). Motion is switched off so that every shot shows the
// settled dialog.

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/dialogs/about.hpp"
#include "kit/tessel/dialogs/decision.hpp"
#include "kit/tessel/dialogs/shortcuts.hpp"
#include "kit/tessel/primitives/icons.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

using namespace tessel;

namespace {

// Works on a copy of the theme, since `env` is const and the still version is meant for the
// context. Call it before showing a dialog: the dialogs are given only the context, so that is
// where they can find the theme with reduced motion. The title is painted from the page's own
// theme.
void backdrop(Region& region, const PageEnv& env, std::string_view title) {
  Theme still = env.theme;
  still.reduced_motion = true;
  install_theme(still, region.ctx());
  region.painter().text(region.max_rect().min + Vec2{20, 20}, Align2::left_top(), title,
                        FontId{20, {"tessel-emphasis"}}, env.theme.text);
}

// Takes the dialog by value because it fills in the id itself. All decision pages share that one
// id, which does no harm as long as a window draws a single page.
void decision_page(Region& region, const PageEnv& env, DecisionDialog d, std::string_view title) {
  backdrop(region, env, title);
  d.id = Id::from_text("gallery-decision");
  show_decision_dialog(d, region.ctx());
}

std::vector<ShortcutCategory> reference() {
  return {
      {"Playback", {{"Space", "Play / Pause"}, {"L / [ / ]", "Loop selection"}, {"F", "Fit timeline"}}, 104},
      {"Edit",
       {{"0-9", "Fret input"}, {"Up / Down", "Move to string"}, {"Left / Right", "Nudge"}, {"S", "Same pitch"},
        {"Q", "Quantize"}, {"Cmd+Z", "Undo"}, {"Cmd+D", "Duplicate"}, {"Cmd+Shift+Z", "Redo"}, {"Ctrl++", "Zoom in"}},
       115},
      {"File", {{"Cmd+S", "Save project"}, {"Cmd+E", "Export"}}, 50},
  };
}

// Sets up the dialog completely before showing it: backdrop first, then the stored filter, then
// the dialog. `query` is taken by value so that it can be moved into the filter.
void shortcuts_page(Region& region, const PageEnv& env, std::string query, std::string_view title) {
  backdrop(region, env, title);
  // Static, so the list is built once and outlives the dialog whether `d.categories` copies it or
  // only refers to it.
  static const std::vector<ShortcutCategory> categories = reference();
  ShortcutsDialog d;
  d.id = Id::from_text("gallery-shortcuts");
  d.categories = categories;
  d.width = 560;
  d.subtitle = "Fast bassist editing and transport control";
  // The filter is kept in the context under the dialog's id, so both calls must use the same
  // `d.id`. It is stored again on each draw, which puts the page's query back before every frame.
  store_shortcuts_filter(region.ctx(), d.id, {std::move(query), std::nullopt});
  show_shortcuts_dialog(d, region.ctx());
}

}  // namespace

void draw_modal_page(Region& region, const PageEnv& env) {
  backdrop(region, env, "Modal");
  ModalSpec spec;
  spec.id = Id::from_text("gallery-modal");
  spec.title = "Export";
  spec.subtitle = "Tablature, MIDI and stems of the current song";
  spec.width = 568;
  spec.icon = 64;
  spec.badge_tone = NoticeTone::Info;
  spec.present_at_once = true;
  show_modal(
      region.ctx(), spec,
      [&](Region& body) {
        // Painting text does not move the cursor. The 24 px allocation after each line does, and
        // without it the five lines would be drawn on top of each other.
        for (const char* line : {"Bass tablature (PDF)", "Plain-text tab", "Standard MIDI File", "Bass stem (WAV)",
                                 "Backing without bass (WAV)"}) {
          body.painter().text(body.cursor(), Align2::left_top(), line, FontId::proportional(13), env.theme.text);
          body.allocate_exact_size({body.available_width(), 24}, Sense::hover());
        }
      },
      [&](Region& footer) {
        // The layout runs from right to left, so the button added first takes the right edge:
        // Export ends up rightmost, with Cancel to its left.
        ChildSpec end;
        end.layout = Layout::right_to_left(Align::Center);
        footer.child(end, [&](Region& r) {
          show_button(r, {.label = "Export", .variant = ButtonVariant::Primary, .size = ControlSize::Medium});
          show_button(r, {.label = "Cancel", .variant = ButtonVariant::Secondary, .size = ControlSize::Medium});
        });
      });
}

void draw_decision_close_page(Region& region, const PageEnv& env) {
  DecisionDialog d;
  // This kind uses the first string, as the switch page does, while the custom page leaves it
  // empty and fills the other two.
  d.kind = {DecisionKindTag::CloseProduct, "Marrowline", "", ""};
  d.save_available = true;
  d.document_name = "Midnight Pocket Groove.mlnproj";
  d.document_detail = "~/Music/Sets";
  decision_page(region, env, d, "Decision: close");
}

// Saving, document name and detail stay at their defaults, so this page shows the dialog with the
// least content.
void draw_decision_open_page(Region& region, const PageEnv& env) {
  DecisionDialog d;
  d.kind = {DecisionKindTag::OpenOther, "", "", ""};
  decision_page(region, env, d, "Decision: open another file");
}

void draw_decision_new_page(Region& region, const PageEnv& env) {
  DecisionDialog d;
  d.kind = {DecisionKindTag::NewDocument, "", "", ""};
  d.save_available = true;
  // The only decision page that sets this flag, paired here with a document that has a name but no
  // detail line.
  d.needs_save_as = true;
  d.document_name = "Untitled.wav";
  decision_page(region, env, d, "Decision: new document");
}

void draw_decision_switch_page(Region& region, const PageEnv& env) {
  DecisionDialog d;
  d.kind = {DecisionKindTag::SwitchTo, "Take 2", "", ""};
  d.save_available = true;
  // Busy is set together with an available save, so the shot shows how the dialog treats its
  // choices while work is under way.
  d.busy = true;
  decision_page(region, env, d, "Decision: switching, busy");
}

void draw_decision_custom_page(Region& region, const PageEnv& env) {
  DecisionDialog d;
  // A custom kind brings its own title and message, and the discard label below replaces the
  // default one to match them.
  d.kind = {DecisionKindTag::Custom, "", "Drop this take?", "The separated stems of this take are deleted."};
  d.discard_label = "Drop Take";
  decision_page(region, env, d, "Decision: custom");
}

// All texts, the folder path included, are literals, so the shot does not depend on the machine it
// is taken on. The version is written out separately from the one in the status pills.
void draw_about_page(Region& region, const PageEnv& env) {
  backdrop(region, env, "About");
  AboutDialog d;
  d.slug = "marrowline";
  d.product_name = "Marrowline";
  d.version = "0.1.14";
  d.subtitle = "Native offline AI bass transcription, tablature editor & practice studio";
  d.mark = IconId{102};
  d.id = Id::from_text("gallery-about");
  d.width = 424;
  d.show_shortcuts = true;
  d.show_notices = true;
  d.facts = {{"Website", "https://example.test/marrowline", true}, {"Models", "Basic Pitch · HTDemucs · CREPE", false}};
  d.folder = AboutFolder{"Projects", "/home/ana/Music/Sets"};
  show_about_dialog(d, region.ctx());
}

// Every tone on a row of its own: still, with an icon, and pulsing at three
// phases of the breath (dot alone, halfway, halo widest), with and without
// an icon. Each pill has a fixed place, so that its pixels can be checked.
namespace {

// Drawing and checking both place the pills with these constants, so moving a row or column here
// moves both. Row 2, for example, starts at 80 + 2 * 36 = 152.
constexpr float pill_row_top = 80.0f;
constexpr float pill_row_step = 36.0f;
constexpr float pill_columns[] = {120, 220, 320, 440, 560, 680};
// Runs parallel to `pill_columns`, and to `phases` in the draw function: a new column needs an
// entry in all three.
constexpr bool pill_pulsing[] = {false, false, true, true, true, true};

}  // namespace

// Positions are offsets from the region's corner, whereas the check reads the same offsets from
// the picture's corner. The two agree only while the region starts at the picture's top left.
void draw_status_pills_page(Region& region, const PageEnv& env) {
  const Theme& t = env.theme;
  const Vec2 origin = region.max_rect().min;
  region.painter().text(origin + Vec2{20, 20}, Align2::left_top(), "Status pills", FontId{20, {"tessel-emphasis"}}, t.text);
  constexpr const char* tones[] = {"neutral", "info", "success", "warning", "error"};
  constexpr float phases[] = {0.0f, 0.0f, 0.0f, 0.25f, 0.5f, 0.5f};
  for (std::uint8_t row = 0; row <= 4; ++row) {
    // The row number is cast straight to the tone, so `tones` must list the names in the order of
    // the enum's values 0 to 4.
    const auto tone = static_cast<NoticeTone>(row);
    const float top = origin.y + pill_row_top + pill_row_step * row;
    region.painter().text({origin.x + 20, top + 11}, Align2::left_center(), tones[row], FontId::monospace(10.5f),
                          t.text_muted);
    for (std::size_t c = 0; c < std::size(pill_columns); ++c) {
      ChildSpec at;
      // The 200 px are only room for the child. Columns stand 100 to 120 px apart, so a pill has
      // to stay narrower than that or it runs into its neighbour.
      at.max_rect = Rect::from_min_size({origin.x + pill_columns[c], top}, {200, 22});
      at.layout = Layout::left_to_right(Align::Min);
      const bool icon = c == 1 || c == 5;
      const char* text = c == 0 ? "v0.1.14" : c == 1 ? "Stems" : c == 5 ? "Separating" : "Analysing";
      region.child(at, [&](Region& r) {
        show_status_pill(r, t, icon ? icon::Waveform : ICON_NONE, text, tone, phases[c], pill_pulsing[c]);
      });
    }
  }
}

// The pixels either side of each pulsing dot's centre are the tone colour
// itself: the dot is solid, not the halo's translucent tint.
std::string check_status_pills_page(const Picture& picture, const PageEnv& env) {
  for (std::uint8_t row = 0; row <= 4; ++row) {
    const Color32 want = tone_colour(env.theme, static_cast<NoticeTone>(row));
    const int top = static_cast<int>(pill_row_top + pill_row_step * row);
    for (std::size_t c = 0; c < std::size(pill_columns); ++c) {
      if (!pill_pulsing[c]) continue;
      const int x = static_cast<int>(pill_columns[c]) + 11;  // the dot's centre is 11.5 px in
      // A pill is 22 px high, so its middle lies on the edge between pixel rows 10 and 11, and
      // both are read. For row 2 in the column at 320 that means (331, 162) and (331, 163).
      for (const int y : {top + 10, top + 11}) {
        const Color32 got = picture.at(x, y);
        // Each channel may differ by 2 to allow for rounding. Subtracting as int keeps a negative
        // difference from wrapping, and alpha is not compared.
        const auto near = [](std::uint8_t a, std::uint8_t b) { return std::abs(int(a) - int(b)) <= 2; };
        if (!near(got.r, want.r) || !near(got.g, want.g) || !near(got.b, want.b)) {
          return fmt::format("pulsing dot at ({}, {}) is #{:02X}{:02X}{:02X}, not the tone's #{:02X}{:02X}{:02X}", x, y,
                             got.r, got.g, got.b, want.r, want.g, want.b);
        }
      }
    }
  }
  return {};
}

void draw_shortcuts_page(Region& region, const PageEnv& env) { shortcuts_page(region, env, "cmd", "Shortcuts: filtered"); }
void draw_shortcuts_empty_page(Region& region, const PageEnv& env) {
  shortcuts_page(region, env, "zzz", "Shortcuts: nothing found");
}

}  // namespace mln::gallery
