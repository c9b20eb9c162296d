/*
 * Builds the workbench from top to bottom, each part taking the height left by the one before. The
 * timeline divider is stored as a fraction, turned into points for the split and back into a
 * fraction afterwards. Views get the frame's state read-only and append their requests to the
 * action list, while divider positions go straight into ShellUiState.
 */
#include "app/views/workbench/workbench.hpp"

#include <algorithm>
#include <cmath>

#include "app/state/text_catalog.hpp"
#include "app/views/deck/deck_display.hpp"
#include "app/views/dock/inspector.hpp"
#include "app/views/timeline/piano_roll.hpp"
#include "app/views/timeline/timeline_canvas.hpp"
#include "app/views/workbench/view_colors.hpp"
#include "kit/tessel/components/drop_overlay.hpp"
#include "kit/tessel/components/frame.hpp"

namespace mln::app {

namespace {

void show_piano_roll_pane(tessel::Region& ui, const FrameView& view, ShellUiState& ui_state,
                          std::vector<AppAction>& actions) {
  show_piano_roll(ui, view, ui_state, actions);
}
// The mixer is its own view; until it lands its pane stays empty.
void show_mixer_pane(tessel::Region&, const FrameView&, std::vector<AppAction>&) {}

}  // namespace

// Heights of 320 or less are treated as 320 and give 312; 700 gives 692.
float workbench_usable_height(float available_height) noexcept {
  // NaN falls to the floor as well.
  const float h = std::isnan(available_height) ? 320.0f : std::max(available_height, 320.0f);
  return std::max(h - 8.0f, 280.0f);
}

tessel::SplitPaneConfig timeline_split_config(float usable) noexcept {
  tessel::SplitPaneConfig c;
  c.id = tessel::Id::from_text("mr-timeline-bottom-split");
  // An unbounded height has no usable share, so the default then falls back to 240 points.
  const float preferred = 0.56f * usable;
  c.default_size = std::isfinite(preferred) ? std::max(preferred, 48.0f) : 240.0f;
  // Each side asks for at most 48% of the height, so both minimums fit together in a small window.
  // At 312 usable each is about 150; at 692 they are the full 172 and 212.
  c.min_primary = std::max(std::min(0.48f * usable, 172.0f), 40.0f);
  c.min_secondary = std::max(std::min(0.48f * usable, 212.0f), 40.0f);
  c.side = tessel::SplitSide::Top;
  return c;
}

// Uses the same 48%, 172 and 212 limits as timeline_split_config, so change them together. With
// 692 usable the range is 172 to 480: a fraction of 0.56 gives about 388, while 0.74 would give
// 512 and is cut to 480.
float timeline_height_for(float fraction, float usable) noexcept {
  const float lo = std::min(0.48f * usable, 172.0f);
  // The upper limit is never below the lower one, so the two steps at the end cannot contradict
  // each other.
  const float hi = std::max(usable - std::min(0.48f * usable, 212.0f), lo);
  const float f = std::isnan(fraction) ? 0.56f : std::clamp(fraction, 0.32f, 0.74f);
  // Raise to lo first, then lower to hi.
  return std::min(std::max(lo, f * usable), hi);
}

float timeline_fraction_for(float height, float usable) noexcept {
  const float f = height / usable;
  // Zero over zero gives NaN, which would otherwise pass through the clamp and be stored.
  return std::isnan(f) ? 0.56f : std::clamp(f, 0.32f, 0.74f);
}

tessel::SplitPaneConfig roll_mixer_split_config(float available_width) noexcept {
  tessel::SplitPaneConfig c;
  c.id = tessel::Id::from_text("mr-roll-mixer-split");
  // The default size is the mixer's, as it is the primary side: 338 points in areas narrower than
  // 1140, otherwise 384.
  c.default_size = available_width < 1140.0f ? 338.0f : 384.0f;
  c.min_primary = 330.0f;
  c.min_secondary = 360.0f;
  c.side = tessel::SplitSide::Right;
  return c;
}

void show_workbench(tessel::Region& ui, const FrameView& view, std::vector<AppAction>& actions,
                    ShellUiState& ui_state, const tessel::Theme& theme) {
  const tessel::Rect panel = ui.max_rect();
  tessel::set_vertical_spacing(ui, 8.0f);
  show_deck_display(ui, view, theme, ui.available_size().y);

  // Measured again after the deck display has been laid out, so this is only the height that
  // remains.
  const float usable = workbench_usable_height(ui.available_size().y);
  float p = timeline_height_for(ui_state.timeline_fraction, usable);
  tessel::split_pane(
      ui, timeline_split_config(usable), p,
      [&](tessel::Region& pane) { show_timeline_pane(pane, view, actions, ui_state, theme); },
      [&](tessel::Region& pane) { show_roll_mixer(pane, view, ui_state, actions); });
  // Storing a share instead of points lets the divider keep its proportion when the window height
  // changes.
  ui_state.timeline_fraction = timeline_fraction_for(p, usable);

  // Painted after both panes so that the hint lies over them, inset 6 points from the panel's
  // edge.
  if (view.files_hovered) {
    const tessel::Rect hint{{panel.min.x + 6.0f, panel.min.y + 6.0f}, {panel.max.x - 6.0f, panel.max.y - 6.0f}};
    tessel::paint_drop_overlay(ui.painter(), hint, tessel::CornerRadius::same(10), theme.dark, theme.accent,
                               app_text(ui.ctx(), "drop.hint"));
  }
}

void show_timeline_pane(tessel::Region& ui, const FrameView& view, std::vector<AppAction>& actions,
                        ShellUiState& ui_state, const tessel::Theme& theme) {
  const tessel::Vec2 avail = ui.available_size();
  // Below 380 by 150 the pane keeps its size and extends past the space it was given.
  const float w = std::max(avail.x, 380.0f);
  const float h = std::max(avail.y, 150.0f);
  const tessel::Rect rect = tessel::Rect::from_min_size(ui.next_widget_rect({0.0f, 0.0f}).min, {w, h});
  ui.painter().rect_filled(rect, {}, theme.surface);
  tessel::ChildSpec spec;
  spec.max_rect = rect;
  spec.layout = tessel::Layout::top_down();
  ui.child(spec, [&](tessel::Region& pane) {
    // Claims the whole rectangle even if the content ends up shorter.
    pane.expand_to_include(rect);
    // With no spacing, the inspector strip, the rule and the canvas meet without gaps.
    tessel::set_vertical_spacing(pane, 0.0f);
    const bool selected = view.selection != nullptr && !view.selection->empty();
    tessel::FrameSpec strip;
    strip.inner = tessel::Margin{10, 10, 4, 4};
    // A selection tints the strip with the accent, 12% in the dark theme and 8% in the light one.
    strip.fill = selected ? lerp_color(theme.background, theme.accent, theme.dark ? 0.12f : 0.08f) : theme.background;
    tessel::show_frame(pane, strip, [&](tessel::Region& inner) {
      if (selected) {
        show_selection_inspector(inner, view, actions, theme);
      } else {
        show_overview_inspector(inner, view, theme);
      }
    });
    const auto [rule, _] = pane.allocate_exact_size({w, 1.0f}, tessel::Sense::hover());
    pane.painter().rect_filled(rule, {}, theme.border);
    // Comes last because the canvas takes whatever height the strip and rule leave, but no less
    // than 108.
    show_timeline_canvas(pane, view, ui_state, actions, std::max(pane.available_size().y, 108.0f));
  });
}

void show_roll_mixer(tessel::Region& ui, const FrameView& view, ShellUiState& ui_state,
                     std::vector<AppAction>& actions) {
  const float width = ui.available_width();
  // Negated so that a NaN width also shows the piano roll alone.
  if (!(width >= kMixerMinAreaWidth)) {
    show_piano_roll_pane(ui, view, ui_state, actions);
    return;
  }
  // The mixer's actions are gathered apart and appended after the roll's, so their order does not
  // depend on which pane split_pane runs first.
  std::vector<AppAction> mixer_actions;
  tessel::split_pane(
      ui, roll_mixer_split_config(width), ui_state.mixer_width,
      [&](tessel::Region& pane) { show_mixer_pane(pane, view, mixer_actions); },
      [&](tessel::Region& pane) { show_piano_roll_pane(pane, view, ui_state, actions); });
  actions.insert(actions.end(), std::make_move_iterator(mixer_actions.begin()),
                 std::make_move_iterator(mixer_actions.end()));
}

}  // namespace mln::app
