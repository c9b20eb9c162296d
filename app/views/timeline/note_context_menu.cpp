/*
 * Draws a popup menu for the note whose id is held in `context_note` and turns a pressed item into
 * an entry in the action list. Each pass looks the note up again, places the menu inside the
 * screen, fills it, and then decides whether to close it. Closing means resetting `context_note`,
 * so the next pass returns before drawing. The document itself isn't changed here.
 */
#include "app/views/timeline/note_context_menu.hpp"

#include <algorithm>

#include "app/state/text_catalog.hpp"
#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/areas.hpp"

namespace mln::app {

namespace {

constexpr float kMenuWidth = 196.0f;

// Looks the label up by catalog key and returns true on the pass in which the button is clicked.
bool menu_button(tessel::Region& ui, std::string_view key, tessel::IconId icon, tessel::ButtonVariant variant) {
  return tessel::show_button(ui, {.label = std::string(app_text(ui.ctx(), key)), .leading_icon = icon, .variant = variant})
      .clicked();
}

}  // namespace

tessel::Vec2 note_context_menu_position(tessel::Rect screen, float x, float y) noexcept {
  const float left = screen.min.x + 8.0f;
  const float top = screen.min.y + 36.0f;
  // The right bound leaves 216 px: 196 for the items, 6 px of frame margin on both sides, and 8
  // spare. On a screen from 0 to 1280, a click at x = 1200 puts the menu at 1064. On a screen too
  // small for that, std::max raises the upper bound to the lower one, because std::clamp needs its
  // bounds in order.
  return {std::clamp(x, left, std::max(left, screen.max.x - 216.0f)),
          std::clamp(y, top, std::max(top, screen.max.y - 224.0f))};
}

// Sets `chosen` but never clears it, so the caller must start it at false.
void note_context_menu(tessel::Region& ui, const domain::Note& note, std::vector<AppAction>& actions, bool& chosen) {
  const tessel::Theme theme = tessel::current_theme(ui);
  tessel::fixed_width_child(ui, kMenuWidth, tessel::Layout::top_down(), [&](tessel::Region& menu) {
    tessel::set_item_spacing(menu, {menu.spacing().x, 3.0f});
    if (menu_button(menu, "timeline.ctx_audition", tessel::icon::VolumeHigh, tessel::ButtonVariant::Ghost)) {
      actions.emplace_back(actions::AuditionNote{note.pitch, note.velocity, static_cast<std::uint8_t>(note.technique)});
      chosen = true;
    }
    if (menu_button(menu, "timeline.ctx_same_pitch", tessel::icon::Refresh, tessel::ButtonVariant::Ghost)) {
      actions.emplace_back(actions::SwitchStringSamePitch{0});
      chosen = true;
    }
    tessel::solid_rule(menu, theme);
    tessel::solid_rule(menu, theme);
    if (menu_button(menu, "timeline.ctx_duplicate", tessel::icon::Copy, tessel::ButtonVariant::Ghost)) {
      actions.emplace_back(actions::DuplicateNotes{});
      chosen = true;
    }
    if (menu_button(menu, "timeline.ctx_delete", tessel::icon::Trash, tessel::ButtonVariant::DangerSoft)) {
      actions.emplace_back(actions::DeleteNotes{});
      chosen = true;
    }
  });
}

void show_note_context_menu(tessel::Context& ctx, const FrameView& view, ShellUiState& ui_state,
                            std::vector<AppAction>& actions) {
  if (!ui_state.context_note || view.document == nullptr) return;
  const auto& notes = view.document->notes;
  // The state holds an id and a click position, not a pointer, so a note that has left the
  // document is noticed here and the menu closes.
  const auto it = std::find_if(notes.begin(), notes.end(),
                               [&](const domain::Note& n) { return n.id == ui_state.context_note->note_id; });
  if (it == notes.end()) {
    ui_state.context_note.reset();
    return;
  }
  tessel::AreaSpec spec;
  spec.id = tessel::Id::from_text("mr-note-context-menu");
  spec.order = tessel::Order::Foreground;
  spec.pos = note_context_menu_position(ctx.screen_rect(), ui_state.context_note->x, ui_state.context_note->y);
  spec.kind = tessel::RegionKind::Popup;
  spec.constrain = false;
  bool chosen = false;
  const tessel::AreaResult shown = tessel::show_area(ctx, spec, [&](tessel::Region& area) {
    const tessel::Style& style = area.style();
    tessel::FrameSpec frame;
    frame.inner = tessel::Margin::same(6);
    frame.fill = style.visuals.window_fill;
    frame.stroke = style.visuals.window_stroke;
    frame.radius = style.visuals.menu_corner_radius;
    frame.shadow = style.visuals.popup_shadow;
    tessel::show_frame(area, frame, [&](tessel::Region& inner) { note_context_menu(inner, *it, actions, chosen); });
  });
  const tessel::InputState& input = ctx.input();
  bool pressed_outside = false;
  // This runs after show_area because the test needs the rectangle the menu really took. A press
  // of any button outside it closes the menu, while one inside that picks no item leaves it open.
  for (int b = 0; b < tessel::pointer_button_count; ++b) {
    const auto at = input.press_pos_this_pass(static_cast<tessel::PointerButton>(b));
    if (at && !shown.rect.contains(*at)) pressed_outside = true;
  }
  if (chosen || pressed_outside) ui_state.context_note.reset();
}

}  // namespace mln::app
