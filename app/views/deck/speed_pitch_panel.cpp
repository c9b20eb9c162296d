/*
 * Shows speed and pitch on a button that opens a popup with a slider for each and a reset. Values
 * flow one way: the document is rounded to whole percent and semitones, the sliders edit a local
 * copy, and changes leave as actions appended to the caller's list. The document itself is not
 * touched here. Whether the popup is open lives in the context's memory, with a temporary flag
 * that links a press on the button to the click that follows it.
 */
#include "app/views/deck/speed_pitch_panel.hpp"

#include <fmt/format.h>

#include "app/views/deck/step_slider.hpp"
#include "core/base/numeric.hpp"
#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/ui/areas.hpp"
#include "kit/tessel/ui/input_queries.hpp"
#include "kit/tessel/ui/memory_values.hpp"
#include "kit/tessel/ui/popup_queries.hpp"

namespace mln::app {

namespace {

// The dark theme gets a larger and much denser shadow, alpha 145 against 38 of 255, because a
// faint one would hardly show on a dark background.
tessel::FrameSpec popup_frame(const tessel::Theme& theme) {
  tessel::FrameSpec f;
  f.inner = tessel::Margin::same(10);
  f.fill = theme.raised;
  f.stroke = tessel::Stroke{1.0f, theme.border};
  f.radius = tessel::CornerRadius::same(10);
  f.shadow = theme.dark ? tessel::Shadow{{0, 14}, 34, 0, tessel::Color32::unmultiplied(0, 0, 0, 0x91)}
                        : tessel::Shadow{{0, 10}, 28, 0, tessel::Color32::unmultiplied(0, 0, 0, 0x26)};
  return f;
}

}  // namespace

// A speed of 0.85 becomes 85 and a pitch shift of 1.4 becomes 1. The saturating conversion keeps
// values beyond the 32-bit range at its limits.
SpeedPitchValues speed_pitch_values(const domain::SessionDocument& doc) noexcept {
  return {round_saturating<std::int32_t>(doc.speed * 100.0), round_saturating<std::int32_t>(doc.pitch_shift)};
}

// Zero pitch is left out; otherwise the sign is written even for upward shifts, as in "85% +2" or
// "100% -3".
std::string speed_pitch_text(const SpeedPitchValues& v) {
  if (v.pitch_steps == 0) return fmt::format("{}%", v.speed_percent);
  return fmt::format("{}% {:+}", v.speed_percent, v.pitch_steps);
}

void speed_pitch_readout(tessel::Region& ui, const FrameView& view, const tessel::Catalog& catalog,
                         std::vector<AppAction>& actions) {
  if (view.document == nullptr) return;
  tessel::Context& ctx = ui.ctx();
  const SpeedPitchValues values = speed_pitch_values(*view.document);
  tessel::ButtonConfig button;
  button.id = ui.make_id("speed-pitch");  // its label is the values
  button.label = speed_pitch_text(values);
  button.leading_icon = 183;
  button.variant = tessel::ButtonVariant::Ghost;
  button.size = tessel::ControlSize::Medium;
  const tessel::Response r = tessel::show_button(ui, button);
  tessel::show_hover_text(r, fmt::format("{} \u00B7 {}", tessel::translate(catalog, "mixer.speed"),
                                         tessel::translate(catalog, "mixer.pitch")));

  // A press on the button while open closes the popup (a press outside
  // it); the click that follows must not open it again.
  const tessel::Id popup = tessel::Id::from_text("mr-speed-pitch-popup");
  const tessel::Id open_at_press = popup.with("open-at-press");
  const bool was_open = ctx.is_popup_open(popup);
  // Records the state as it was at the press. With the popup open the flag is true; by the time of
  // the click the popup may be closed, yet the flag still sends the click to the close branch.
  if (r.pressed) tessel::store_temp_bool(ctx, open_at_press, was_open);
  if (r.clicked()) {
    // A fake primary click uses the current state, not a press record. The same state is the
    // fallback when no record exists.
    const bool open_before = r.fake_primary_click ? was_open : tessel::temp_bool(ctx, open_at_press).value_or(was_open);
    if (open_before) {
      tessel::close_popup_if_open(ctx, popup);
    } else {
      tessel::open_popup_at(ctx, popup, {r.rect.min.x, r.rect.max.y + 4.0f});
    }
  }
  // Has to follow the click handling: on release the button is no longer held, so clearing the
  // flag earlier would lose it just before the click reads it.
  if (!r.is_pointer_button_down_on) ctx.memory().remove<bool>(open_at_press);
  if (!ctx.is_popup_open(popup)) return;

  tessel::keep_popup_open(ctx, popup);
  const tessel::Theme theme = tessel::current_theme(ui);
  tessel::AreaSpec spec;
  spec.id = popup;
  spec.order = tessel::Order::Foreground;
  // Worked out again from this pass's button rect, so the popup follows the button when the layout
  // moves. Keep it equal to the position given to open_popup_at.
  spec.pos = {r.rect.min.x, r.rect.max.y + 4.0f};
  spec.kind = tessel::RegionKind::Popup;
  tessel::show_area(ctx, spec, [&](tessel::Region& area) {
    tessel::show_frame(area, popup_frame(theme),
                       [&](tessel::Region& inner) { speed_pitch_panel(inner, values, catalog, actions); });
  });
  // Reached with the popup open, so at other times Escape is left for other handlers. It is read
  // after the panel, which gives the controls inside the first chance at the key.
  if (tessel::consume_escape_key(ctx)) tessel::close_popup_if_open(ctx, popup);
}

// The values are a copy that the sliders write through pointers, so an edit lasts for this pass
// unless its action is applied to the document.
void speed_pitch_panel(tessel::Region& ui, SpeedPitchValues values, const tessel::Catalog& catalog,
                       std::vector<AppAction>& actions) {
  // Taken before the sliders run, so Reset reflects the values at the start of the pass and
  // follows a change on a later one.
  const bool at_defaults = values.speed_percent == 100 && values.pitch_steps == 0;
  tessel::fixed_width_child(ui, 208.0f, tessel::Layout::top_down(), [&](tessel::Region& panel) {
    StepSliderConfig speed;
    speed.default_value = 100;
    speed.id = tessel::Id::from_text("mr-speed");
    speed.value = &values.speed_percent;
    speed.label = std::string(tessel::translate(catalog, "mixer.speed"));
    speed.unit = "%";
    speed.min = 50;
    speed.max = 150;
    if (step_slider(panel, speed).changed) {
      // Undoes the factor of 100 from speed_pitch_values: 85 is sent as 0.85.
      push_action(actions, actions::SetSpeed{static_cast<double>(values.speed_percent) / 100.0});
    }

    StepSliderConfig pitch;
    pitch.default_value = 0;
    pitch.id = tessel::Id::from_text("mr-pitch");
    pitch.value = &values.pitch_steps;
    pitch.label = std::string(tessel::translate(catalog, "mixer.pitch"));
    pitch.unit = "st";
    pitch.min = -6;
    pitch.max = 6;
    pitch.bipolar = true;
    if (step_slider(panel, pitch).changed) {
      push_action(actions, actions::SetPitch{static_cast<float>(values.pitch_steps)});
    }

    tessel::ChildSpec scope;
    scope.disabled = at_defaults;
    panel.child(scope, [&](tessel::Region& row) {
      tessel::ButtonConfig reset;
      reset.label = std::string(tessel::translate(catalog, "common.reset"));
      reset.variant = tessel::ButtonVariant::Ghost;
      // The enabled check makes sure that no reset is queued at the defaults, even if the button
      // reports a click.
      if (tessel::show_button(row, reset).clicked() && row.is_enabled()) push_action(actions, actions::ResetSpeedPitch{});
    });
  });
}

}  // namespace mln::app
