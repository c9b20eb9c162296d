/*
 * Draws one row of controls over the current document and turns clicks into AppAction values. The
 * document is read through a const reference, so a control shows its new value only after the
 * queued action has been applied and the bar is drawn again. show_deck_bar gathers the inputs of
 * one pass into a Bar and hands it to four group functions. The first three fill the row from the
 * left, and the last lays out what remains from the right, so it has to run after them. Only the
 * view group also writes ShellUiState directly.
 */
#include "app/views/deck/deck_bar.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "app/state/text_catalog.hpp"
#include "app/views/deck/speed_pitch_panel.hpp"
#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/components/progress_bar.hpp"
#include "kit/tessel/components/segmented_control.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/update/update_dialog.hpp"

namespace mln::app {

namespace {

// Sections: controls · transport · job · edit · view.

// --- controls -----------------------------------------------------------------------

struct Bar {
  // These references are borrowed for one show_deck_bar call, so a Bar must not outlive it.
  const FrameView& view;
  const domain::SessionDocument& doc;
  std::vector<AppAction>& actions;
  ShellUiState& ui_state;
  std::uint8_t language;
  // Two separate width tests. narrow tightens the spacing, hides the A and B buttons and shrinks
  // the edit controls; very_narrow drops undo, redo, shortcuts, the zoom steps and the chord
  // toggle, and shrinks the job and view buttons.
  bool narrow;
  bool very_narrow;
  bool has_content;  // source audio or at least one note

  // Makes an owned string for labels and tooltips that are moved into a config; hover texts call
  // app_text directly and need no copy.
  std::string text(std::string_view key) const { return std::string(app_text(language, key)); }
  // Works on a const Bar because actions is a reference: the Bar stays fixed while the caller's
  // list grows.
  void push(AppAction a) const { push_action(actions, std::move(a)); }
};

// Runs `f` in a child that is disabled unless `enabled`.
template <class F>
void enabled_scope(tessel::Region& ui, bool enabled, F&& f) {
  tessel::ChildSpec spec;
  // A disabled group is still drawn, so the controls after it keep their place in the row.
  spec.disabled = !enabled;
  ui.child(spec, std::forward<F>(f));
}

// The enabled test belongs to the region, so a click reported inside a disabled enabled_scope
// pushes nothing.
bool pressed(const tessel::Region& ui, const tessel::Response& r) { return ui.is_enabled() && r.clicked(); }

bool tool(tessel::Region& ui, tessel::IconId icon, std::string tooltip, bool selected = false) {
  tessel::ToolButtonConfig c;
  c.tooltip = std::move(tooltip);
  c.icon = icon;
  c.selected = selected;
  return pressed(ui, tessel::show_tool_button(ui, c));
}

// A button whose label or icon follows the state takes an id of its own, so
// that it keeps its hover and focus when the state changes.
bool button(tessel::Region& ui, std::string label, tessel::ButtonVariant variant, tessel::ControlSize size,
            tessel::IconId icon, std::string_view hover, std::string_view own_id = {}) {
  tessel::ButtonConfig c;
  // Needed for the zoom readout, for example: its label goes from 1.0× to 1.4× after one step, and
  // the id must not follow it.
  if (!own_id.empty()) c.id = ui.make_id(own_id);
  c.label = std::move(label);
  c.variant = variant;
  c.size = size;
  c.leading_icon = icon;
  const tessel::Response r = tessel::show_button(ui, c);
  tessel::show_hover_text(r, hover);
  return pressed(ui, r);
}

// Pushes `on_change` with the picked index when the user picks another one.
template <std::size_t N, class F>
void segments(tessel::Region& ui, std::string_view id, const std::array<const char*, N>& labels, std::uint32_t current,
              tessel::ControlSize size, F&& on_change) {
  std::array<tessel::SegmentOption, N> options;
  for (std::size_t i = 0; i < N; ++i) options[i].label = labels[i];
  tessel::SegmentedConfig c;
  // The id comes from the text alone, not from the region as in button, so each control needs a
  // text of its own.
  c.id = tessel::Id::from_text(id).value();
  c.size = size;
  // The control edits this local copy; the document keeps its value until the pushed action is
  // applied.
  std::uint32_t selection = current;
  // The range test comes before the cast to a byte, so on_change receives only an index that has a
  // label, even if current was out of range.
  if (tessel::segmented_control(c, ui, selection, options).changed && selection != current && selection < N) {
    on_change(static_cast<std::uint8_t>(selection));
  }
}

// --- transport -------------------------------------------------------------------------

void transport_group(tessel::Region& row, const Bar& bar) {
  const domain::SessionDocument& doc = bar.doc;
  const bool playing = doc.transport_status.playing == static_cast<std::uint8_t>(playback::PlayingState::Playing);
  // True only when loop_region holds a value, which is what lets the jump to start below read
  // start_ms without testing again.
  const bool loop_on = doc.loop_region && doc.loop_region->enabled;
  enabled_scope(row, bar.has_content, [&](tessel::Region& ui) {
    if (button(ui, {}, tessel::ButtonVariant::Primary, tessel::ControlSize::Auto, playing ? 105 : 104,
               app_text(bar.language, "menu.play_pause"), "play")) {
      bar.push(actions::TogglePlay{});
    }
    if (tool(ui, 106, bar.text("menu.stop"))) bar.push(actions::Stop{});
    // With an enabled loop starting at 4000 ms this seeks to 4000; with the loop off or absent it
    // seeks to 0.
    if (tool(ui, 108, bar.text("menu.jump_start"))) bar.push(actions::Seek{loop_on ? doc.loop_region->start_ms : 0});
    if (tool(ui, 112, bar.text("menu.loop_toggle"), loop_on)) bar.push(actions::ToggleLoop{});
  });
  // Sits between two enabled scopes, not inside one, so the readout keeps its place in the row
  // without being disabled when there is no content.
  speed_pitch_readout(row, bar.view, app_catalog(bar.language), bar.actions);
  enabled_scope(row, bar.has_content, [&](tessel::Region& ui) {
    if (!bar.narrow) {
      if (button(ui, "A", tessel::ButtonVariant::Ghost, tessel::ControlSize::Auto, tessel::ICON_NONE,
                 app_text(bar.language, "menu.loop_set_a"))) {
        bar.push(actions::SetLoopStart{});
      }
      if (button(ui, "B", tessel::ButtonVariant::Ghost, tessel::ControlSize::Auto, tessel::ICON_NONE,
                 app_text(bar.language, "menu.loop_set_b"))) {
        bar.push(actions::SetLoopEnd{});
      }
    }
    // Depends on the region existing, not on it being enabled, and stays in a narrow bar where A
    // and B are hidden.
    if (doc.loop_region && tool(ui, 76, bar.text("menu.loop_clear"))) bar.push(actions::ClearLoop{});
  });
  if (tool(row, 116, bar.text("deck.audition"), bar.view.audition_on_edit)) bar.push(actions::ToggleAuditionOnEdit{});
}

// --- job ------------------------------------------------------------------------------------

void busy_status(tessel::Region& row, const Bar& bar) {
  const tessel::Theme theme = tessel::current_theme(row);
  tessel::ChildSpec spec;
  spec.layout = tessel::Layout::top_down();
  row.child(spec, [&](tessel::Region& stack) {
    tessel::set_vertical_spacing(stack, 2.0f);
    const std::string_view label = bar.view.job_label.value_or("Working\u2026");
    const tessel::FontId font = tessel::FontId::proportional(10.5f);
    // Painting text takes no room in the layout, so a box of the measured size is reserved first.
    // It is reserved even when the stack is not visible, which keeps the layout the same.
    const auto [rect, _] = stack.allocate_exact_size({tessel::text_width(stack.ctx(), label, font), stack.ctx().row_height(font)},
                                                     tessel::Sense::hover());
    if (stack.is_visible()) {
      tessel::paint_text_at(stack.painter(), tessel::Align2::left_top(), rect.min, label, font, theme.text_muted);
    }
    // The fixed width keeps the progress bar from changing length with the job label.
    tessel::fixed_width_child(stack, 184.0f, tessel::Layout::top_down(), [&](tessel::Region& cell) {
      tessel::progress_bar(update::progress_bar_new("mr-busy-progress", bar.view.job_progress), cell);
    });
  });
}

// Shows one of three states: a running job, then no audio, then audio ready to transcribe. A
// document with notes but no audio still gets the open button, although has_content is true for
// it.
void job_group(tessel::Region& row, const Bar& bar) {
  const tessel::ControlSize size = bar.very_narrow ? tessel::ControlSize::Small : tessel::ControlSize::Medium;
  if (bar.view.busy) {
    busy_status(row, bar);
    if (bar.view.can_cancel && tool(row, 76, bar.text("common.cancel"))) bar.push(actions::CancelJob{});
  } else if (!bar.doc.audio_metadata) {
    if (button(row, bar.text("startup.btn_open_audio"), tessel::ButtonVariant::Primary, size, 57, {})) {
      bar.push(actions::OpenAudioDialog{});
    }
  } else if (button(row, bar.text("deck.transcribe"), tessel::ButtonVariant::Primary, size, 217, {})) {
    bar.push(actions::StartAnalysis{});
  }
}

// --- edit ----------------------------------------------------------------------------------

void edit_group(tessel::Region& row, const Bar& bar) {
  const domain::SessionDocument& doc = bar.doc;
  const tessel::ControlSize size = bar.narrow ? tessel::ControlSize::Small : tessel::ControlSize::Medium;
  // The position of a label is the value sent: picking Drop D pushes SetTuning{1}. The labels must
  // therefore stay in the order of the tuning values.
  segments(row, "mr-deck-tuning", std::array<const char*, 3>{"4-Str", "Drop D", "5-Str"},
           static_cast<std::uint32_t>(doc.tuning), size, [&](std::uint8_t t) { bar.push(actions::SetTuning{t}); });
  // Same rule as the tuning: 1/16 pushes SetGrid{2}, and quantize_grid selects the label by the
  // same index.
  segments(row, "mr-deck-grid", std::array<const char*, 4>{"1/4", "1/8", "1/16", "1/32"}, doc.quantize_grid, size,
           [&](std::uint8_t g) { bar.push(actions::SetGrid{g}); });
  if (tool(row, 30, bar.text("deck.snap"), doc.snap_to_grid)) bar.push(actions::ToggleSnap{});
  // Tests the notes and not has_content, because audio alone gives nothing to quantize.
  enabled_scope(row, !doc.notes.empty(), [&](tessel::Region& ui) {
    const bool hit = bar.narrow ? tool(ui, 94, bar.text("menu.quantize"))
                                : button(ui, bar.text("deck.quantize"), tessel::ButtonVariant::Ghost,
                                         tessel::ControlSize::Auto, 94, app_text(bar.language, "menu.quantize"));
    if (hit) bar.push(actions::Quantize{});
  });
  // Everything below is left out of a very narrow bar, so a control that must always show belongs
  // above this return.
  if (bar.very_narrow) return;
  enabled_scope(row, bar.view.can_undo, [&](tessel::Region& ui) {
    // The tooltip names the step to undo when the view supplies a label, and falls back to the
    // plain menu text.
    if (tool(ui, 77, std::string(bar.view.undo_label.value_or(app_text(bar.language, "menu.undo"))))) {
      bar.push(actions::Undo{});
    }
  });
  enabled_scope(row, bar.view.can_redo, [&](tessel::Region& ui) {
    if (tool(ui, 78, std::string(bar.view.redo_label.value_or(app_text(bar.language, "menu.redo"))))) {
      bar.push(actions::Redo{});
    }
  });
}

// --- view --------------------------------------------------------------------------------

// Right to left: the first item shown is the rightmost.
void view_group(tessel::Region& row, const Bar& bar) {
  const domain::SessionDocument& doc = bar.doc;
  const tessel::ControlSize size = bar.very_narrow ? tessel::ControlSize::Small : tessel::ControlSize::Medium;
  enabled_scope(row, bar.has_content, [&](tessel::Region& ui) {
    if (button(ui, bar.text("deck.export"), tessel::ButtonVariant::Secondary, size, 64, {})) {
      // The flag changes in this pass, while the action waits in the list until the caller applies
      // it.
      bar.ui_state.export_open = true;
      bar.push(actions::ShowExport{true});
    }
  });
  // Split into two blocks around the zoom readout, which stays at every width. Since the row runs
  // right to left, the plus is added before the readout and the minus after it, and the screen
  // reads minus, zoom, plus.
  if (!bar.very_narrow) {
    if (tool(row, 205, bar.text("shortcuts.title"))) {
      bar.ui_state.shortcuts_open = true;
      bar.push(actions::ShowShortcuts{true});
    }
    if (tool(row, 44, "+")) bar.push(actions::SetZoom{deck_zoom_in(doc.zoom)});
  }
  if (button(row, fmt::format("{:.1f}\u00D7", doc.zoom), tessel::ButtonVariant::Ghost, size, tessel::ICON_NONE,
             app_text(bar.language, "deck.fit"), "zoom")) {
    bar.push(actions::FitTimeline{});
  }
  if (!bar.very_narrow) {
    if (tool(row, 45, "-")) bar.push(actions::SetZoom{deck_zoom_out(doc.zoom)});
    // The label shows the current mode, 1 for degrees and C for absolute, while a click asks for
    // the other one.
    if (button(row, doc.show_degrees ? "1" : "C", tessel::ButtonVariant::Ghost, tessel::ControlSize::Auto,
               tessel::ICON_NONE, app_text(bar.language, "menu.chord_sub"))) {
      bar.push(actions::SetChordDisplay{doc.show_degrees ? ChordDisplay::Absolute : ChordDisplay::Degree});
    }
  }
  if (tool(row, 46, bar.text("deck.follow"), doc.follow_playhead)) bar.push(actions::ToggleFollowPlayhead{});
}

}  // namespace

// From 1.0 two steps give 1.35 and about 1.82; from 40 the product 54 is capped at 48.
float deck_zoom_in(float zoom) noexcept { return std::min(zoom * 1.35f, 48.0f); }
// Uses the same factor as zooming in, so the two cancel out unless a limit was hit: 1.2 / 1.35 is
// about 0.89 and becomes 1.0.
float deck_zoom_out(float zoom) noexcept { return std::max(zoom / 1.35f, 1.0f); }

void show_deck_bar(tessel::Region& ui, const FrameView& view, std::vector<AppAction>& actions,
                   ShellUiState& ui_state) {
  if (view.document == nullptr) return;
  const domain::SessionDocument& doc = *view.document;
  const tessel::Theme theme = tessel::current_theme(ui);
  // Measured before the frame takes its inner margin, so the narrow limits compare with the outer
  // width of the bar.
  const float width = ui.available_width();
  const Bar bar{view,
                doc,
                actions,
                ui_state,
                tessel::active_language_byte(ui.ctx()),
                width < kDeckBarNarrow,
                width < kDeckBarVeryNarrow,
                doc.audio_metadata.has_value() || !doc.notes.empty()};

  tessel::FrameSpec frame;
  frame.inner = tessel::Margin{10, 10, 5, 5};
  frame.fill = theme.surface;
  tessel::show_frame(ui, frame, [&](tessel::Region& inner) {
    // Uses the Medium height even when the groups switch to Small, so the bar keeps its height as
    // the window narrows.
    const float height = std::max({tessel::control_metrics(theme, tessel::ControlSize::Medium).height,
                                   tessel::tool_button_metrics(theme, tessel::ToolButtonSize::Auto).size.y, 26.0f});
    const float spacing = bar.narrow ? 3.5f : 5.0f;
    tessel::row_child(inner, height, tessel::Layout::left_to_right(), [&](tessel::Region& row) {
      tessel::set_item_spacing(row, {spacing, row.spacing().y});
      transport_group(row, bar);
      tessel::vertical_separator(row);
      job_group(row, bar);
      tessel::vertical_separator(row);
      edit_group(row, bar);
      // The rest of the row, top to bottom: a zero-size probe of a centred
      // row sits at its middle.
      tessel::ChildSpec rest;
      // Only x is taken from the probe, the point where the edit group ended; top and bottom come
      // from the row itself.
      rest.max_rect = tessel::Rect{{row.next_widget_rect({0.0f, 0.0f}).min.x, row.max_rect().min.y}, row.max_rect().max};
      rest.layout = tessel::Layout::right_to_left();
      row.child(rest, [&](tessel::Region& right) {
        tessel::set_item_spacing(right, {spacing, right.spacing().y});
        view_group(right, bar);
      });
    });
  });
}

}  // namespace mln::app
