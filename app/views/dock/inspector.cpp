/*
 * Builds the one-row strip that edits the selected notes or, with nothing selected, sums up the
 * song. The row for a single note seeds its controls from the document on each pass, lets them
 * change local copies, and reports a change as an action; the document itself is read and not
 * written here. The row for several notes offers edits that need no current value, such as
 * transposing by a fixed amount. Both end in a block of tools laid out from the right edge.
 */
#include "app/views/dock/inspector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "app/state/text_catalog.hpp"
#include "app/views/dock/technique_row.hpp"
#include "app/views/timeline/timeline_canvas.hpp"
#include "app/views/workbench/view_colors.hpp"
#include "core/base/numeric.hpp"
#include "core/base/saturating_sub.hpp"
#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/components/number_field.hpp"
#include "kit/tessel/components/segmented_control.hpp"
#include "kit/tessel/primitives/text.hpp"

namespace mln::app {

namespace {

using tessel::Layout;
using tessel::Region;

constexpr float kRowHeight = 26.0f;
constexpr float kLabelSize = 10.5f;

// A one-line text placed in the layout.
void label(Region& ui, std::string_view text, float size, tessel::Color32 colour) {
  // Space is allocated even when the text is clipped, so the widgets after it keep their places;
  // the paint call alone is skipped.
  auto galley = tessel::layout_text_no_wrap(ui.ctx(), text, tessel::FontId::proportional(size));
  const auto [rect, response] = ui.allocate_exact_size(galley->size, tessel::Sense::hover());
  (void)response;
  if (ui.is_visible() && rect.intersects(ui.clip_rect())) tessel::paint_galley_at(ui.painter(), galley, rect.min, colour);
}

std::uint64_t widget_salt(std::string_view id) noexcept { return tessel::Id::from_text(id).value(); }

bool pressed(const tessel::Response& r) noexcept { return r.clicked(); }

bool tool_button(Region& ui, std::string_view tooltip, tessel::IconId icon, bool enabled = true) {
  tessel::ToolButtonConfig config;
  config.tooltip = std::string(tooltip);
  config.icon = icon;
  config.size = tessel::ToolButtonSize::Medium;  // 28 x 28
  if (enabled) return pressed(tessel::show_tool_button(ui, config));
  tessel::ChildSpec off;
  off.disabled = true;
  // The disabled scope takes no clicks; its response only fills the place.
  ui.child(off, [&](Region& d) { tessel::show_tool_button(d, config); });
  return false;
}

bool small_button(Region& ui, std::string label_text, tessel::ButtonVariant variant,
                  tessel::IconId icon = tessel::ICON_NONE) {
  tessel::ButtonConfig config;
  config.label = std::move(label_text);
  config.variant = variant;
  config.size = tessel::ControlSize::Small;
  config.leading_icon = icon;
  return pressed(tessel::show_button(ui, config));
}

// The tools at the row's right end, laid out from the right.
template <class F>
void right_end(Region& row, F&& tools) {
  // The band spans the row's own height: the cursor of a centring row sits
  // at its middle.
  const tessel::Rect band = row.max_rect();
  tessel::ChildSpec spec;
  spec.layout = Layout::right_to_left();
  // Starts the band at the row's next free position, or at the right edge once the row has run
  // past it, so the rectangle's width cannot turn negative. The right-to-left layout puts the
  // first tool added furthest right.
  const float x0 = std::min(row.next_widget_rect({0.0f, 0.0f}).min.x, band.max.x);
  spec.max_rect = tessel::Rect{{x0, band.min.y}, {band.max.x, band.max.y}};
  row.child(spec, [&](Region& r) {
    tessel::set_item_spacing(r, {4.0f, r.spacing().y});
    tools(r);
  });
}

// A field of the one-note row: true when the user changed `value`. Each
// note has fields of its own, so text typed for one note is dropped, not
// applied to the next one selected.
bool note_field(Region& row, const domain::Note& note, std::string_view id, double& value, double min, double max,
                double step, float width) {
  tessel::NumberFieldConfig config;
  config.decimals = 0u;
  config.min = min;
  config.max = max;
  config.step = step;
  config.width = width;
  config.id_salt = tessel::Id::from_text(id).with(note.id).value();
  config.value = &value;
  config.size = tessel::ControlSize::Small;
  return tessel::number_field(row, config).changed;
}

// Finds the note by a linear search over the ids. The pointer refers into view.document->notes, so
// it holds as long as that vector is left unchanged; it is null for an empty or larger selection,
// a missing document, or an id with no note.
const domain::Note* single_note(const FrameView& view) {
  if (view.selection == nullptr || view.selection->size() != 1 || view.document == nullptr) return nullptr;
  const std::string& id = *view.selection->begin();
  const auto& notes = view.document->notes;
  const auto it = std::find_if(notes.begin(), notes.end(), [&](const domain::Note& n) { return n.id == id; });
  return it == notes.end() ? nullptr : &*it;
}

// Equal temperament from pitch 69 = 440 Hz, doubling every 12 steps: pitch 28 is 41 semitones
// lower, 440 * 2^(-41/12) = 41.2 Hz. Clamping comes before the subtraction, so an extreme pitch
// cannot overflow it and shows the frequency of 0 or 127.
float pitch_hz(std::int32_t pitch) noexcept {
  const double semis = static_cast<double>(std::clamp(pitch, 0, 127) - 69);
  return static_cast<float>(440.0 * std::pow(2.0, semis / 12.0));
}

// Needs view.document to be non-null, which holds because the note came from single_note. The
// actions that change the string, fret, length, velocity and technique carry the new value but no
// note id.
void one_note_row(Region& row, const FrameView& view, const domain::Note& note, std::vector<AppAction>& actions,
                  const tessel::Theme& theme, bool compact) {
  const auto text = [&](std::string_view key) { return app_text(row.ctx(), key); };
  tessel::set_item_spacing(row, {compact ? 4.0f : 6.0f, row.spacing().y});

  const auto [dot, dot_response] = row.allocate_exact_size({10.0f, 10.0f}, tessel::Sense::hover());
  (void)dot_response;
  row.painter().circle_filled(dot.center(), 4.5f,
                              velocity_color(note.velocity, note.technique == domain::Technique::Ghost, theme.dark));

  const std::string name = domain::midi_note_name(note.pitch);
  tessel::TextConfig title;
  title.text = compact ? name : fmt::format("{} · {}", name, format_hz(pitch_hz(note.pitch)));
  title.tone = tessel::NoticeTone::Info;  // the accent
  tessel::styled_text(row, title);
  tessel::vertical_separator(row);

  const domain::Tuning tuning = view.document->tuning;
  const std::size_t strings = domain::string_count(tuning);
  std::vector<tessel::SegmentOption> string_options;
  for (std::size_t i = 0; i < strings; ++i) string_options.push_back({std::string(string_badge_name(tuning, i))});
  // A string number beyond the tuning highlights the last string: 5 with four strings gives min(5,
  // 3) = 3. The document keeps its number until the user picks a string.
  auto string_index = static_cast<std::uint32_t>(std::min<std::uint64_t>(note.string, strings - 1));
  tessel::SegmentedConfig string_config;
  string_config.id = widget_salt("mr-insp-string");
  string_config.size = tessel::ControlSize::Small;
  if (tessel::segmented_control(string_config, row, string_index, string_options).changed) {
    push_action(actions, actions::ChangeString{string_index});
  }

  label(row, text("inspector.fret"), kLabelSize, theme.text_muted);
  double fret = note.fret;
  if (note_field(row, note, "mr-insp-fret", fret, 0, domain::kHighestFret, 1, 88.0f)) {
    // Rounds before clamping and clamps before the cast, because converting a double outside the
    // range of uint8_t is undefined. A field value of 7.5 sends fret 8.
    const auto v = std::clamp(round_half_away_from_zero(fret), 0.0, static_cast<double>(domain::kHighestFret));
    push_action(actions, actions::SetFret{static_cast<std::uint8_t>(v)});
  }

  label(row, app_text(view.locale, "inspector.ms"), kLabelSize, theme.text_muted);
  // Notes shorter than the field's floor show their own length: the field
  // only clamps what the user changes.
  const std::uint64_t length = saturating_sub(note.end_ms, note.start_ms);
  // The saturating difference gives 0 when the end lies before the start, and the floor then shows
  // 1: 500 to 480 reads as 1 ms, 500 to 740 as 240.
  double duration = static_cast<double>(std::max<std::uint64_t>(length, 1));
  if (note_field(row, note, "mr-insp-dur", duration, static_cast<double>(domain::kShortestNoteMs), 12000, 20,
                 compact ? 96.0f : 112.0f)) {
    // Repeats the field's lower bound after rounding, so no action asks for a note shorter than
    // kShortestNoteMs. The upper bound of 12000 rests on the field alone.
    const double v = std::max(round_half_away_from_zero(duration), static_cast<double>(domain::kShortestNoteMs));
    push_action(actions, actions::AdjustDuration{saturating_cast<std::uint64_t>(v)});
  }

  label(row, compact ? app_text(view.locale, "inspector.vel_short") : text("inspector.velocity"), kLabelSize,
        theme.text_muted);
  double velocity = note.velocity;
  if (note_field(row, note, "mr-insp-vel", velocity, 1, 127, 4, 88.0f)) {
    // Velocity 0 on a MIDI note-on counts as a note-off, and the floor of 1 keeps the edit off
    // that value: 0.4 rounds to 0 and is sent as 1.
    const double v = std::clamp(round_half_away_from_zero(velocity), 1.0, 127.0);
    push_action(actions, actions::AdjustVelocity{static_cast<std::uint8_t>(v)});
  }

  tessel::vertical_separator(row);
  // Labels in the order of kTechniqueOrder; the chosen index is looked up there, so the two must
  // be reordered together. The array's size comes from that table, so a label too many does not
  // compile, while one too few leaves an empty segment.
  const std::array<tessel::SegmentOption, kTechniqueOrder.size()> technique_options{{
      {std::string(text("tech.normal"))},
      {std::string(text("tech.ghost"))},
      {"H"},
      {"P"},
      {"/"},
      {std::string(text("tech.slap"))},
  }};
  auto technique = static_cast<std::uint32_t>(technique_position(note.technique));
  tessel::SegmentedConfig technique_config;
  technique_config.id = widget_salt("mr-insp-tech");
  technique_config.size = tessel::ControlSize::Small;
  if (tessel::segmented_control(technique_config, row, technique, technique_options).changed &&
      technique < kTechniqueOrder.size()) {
    push_action(actions, actions::SetTechnique{static_cast<std::uint8_t>(kTechniqueOrder[technique])});
  }

  // Switching strings at the same pitch needs a second place to play it, so the tool is disabled
  // when the tuning offers fewer than two positions.
  const bool alternatives = domain::positions_for_pitch(tuning, note.pitch).size() >= 2;
  right_end(row, [&](Region& tools) {
    if (tool_button(tools, text("common.close"), 76)) push_action(actions, actions::ClearSelection{});
    if (tool_button(tools, text("timeline.ctx_delete"), 81)) push_action(actions, actions::DeleteNotes{});
    if (tool_button(tools, text("inspector.audition"), 116)) {
      push_action(actions, actions::AuditionNote{note.pitch, note.velocity, static_cast<std::uint8_t>(note.technique)});
    }
    if (tool_button(tools, text("inspector.alt_string"), 93, alternatives)) {
      push_action(actions, actions::SwitchStringSamePitch{0});
    }
  });
}

// Takes the count alone: the notes are not looked at, and the batch actions carry at most an
// amount, so they name no notes themselves.
void several_notes_row(Region& row, std::size_t count, std::vector<AppAction>& actions, const tessel::Theme& theme) {
  const auto text = [&](std::string_view key) { return app_text(row.ctx(), key); };
  tessel::set_item_spacing(row, {6.0f, row.spacing().y});
  tessel::TextConfig title;
  title.text = fmt::format("{} · {}", text("inspector.multi_title"), count);
  title.tone = tessel::NoticeTone::Info;
  tessel::styled_text(row, title);

  tessel::vertical_separator(row);
  label(row, text("inspector.transpose"), kLabelSize, theme.text);
  for (const std::int32_t semitones : {-12, -1, 1, 12}) {
    if (small_button(row, fmt::format("{:+}", semitones), tessel::ButtonVariant::Ghost)) {
      push_action(actions, actions::Transpose{semitones});
    }
  }

  tessel::vertical_separator(row);
  if (small_button(row, std::string(text("menu.quantize")), tessel::ButtonVariant::Primary, 94)) {
    push_action(actions, actions::Quantize{});
  }
  if (small_button(row, std::string(text("menu.optimize_fingering")), tessel::ButtonVariant::Ghost, 217)) {
    push_action(actions, actions::OptimizeFingering{});
  }

  right_end(row, [&](Region& tools) {
    // Added first, Close lands at the far right, the same place it has in the one-note row; Delete
    // follows to its left in both.
    if (tool_button(tools, text("common.close"), 76)) push_action(actions, actions::ClearSelection{});
    if (tool_button(tools, text("timeline.ctx_delete"), 81)) push_action(actions, actions::DeleteNotes{});
    if (tool_button(tools, text("menu.duplicate"), 79)) push_action(actions, actions::DuplicateNotes{});
  });
}

}  // namespace

void show_selection_inspector(Region& ui, const FrameView& view, std::vector<AppAction>& actions,
                              const tessel::Theme& theme) {
  const bool compact = ui.available_width() < kInspectorCompactWidth;
  const domain::Note* note = single_note(view);
  const std::size_t count = view.selection != nullptr ? view.selection->size() : 0;
  tessel::row_child(ui, kRowHeight, Layout::left_to_right(), [&](Region& row) {
    row.expand_to_include(tessel::Rect::from_min_size(row.max_rect().min, {row.max_rect().width(), kRowHeight}));
    if (note != nullptr) {
      one_note_row(row, view, *note, actions, theme, compact);
    } else {
      // Also reached when a single selected id has no note in the document; the title then shows a
      // count of 1.
      several_notes_row(row, count, actions, theme);
    }
  });
}

void show_overview_inspector(Region& ui, const FrameView& view, const tessel::Theme& theme) {
  const float w = ui.available_width();
  const std::size_t notes = view.document != nullptr ? view.document->notes.size() : 0;
  tessel::row_child(ui, kRowHeight, Layout::left_to_right(), [&](Region& row) {
    row.expand_to_include(tessel::Rect::from_min_size(row.max_rect().min, {row.max_rect().width(), kRowHeight}));
    tessel::set_item_spacing(row, {8.0f, row.spacing().y});
    label(row, fmt::format("{} {}", notes, app_text(view.locale, "common.notes")), 11.0f, theme.text_muted);
    // The strip sheds parts as it narrows: above 660 px it has the legend and the hint, at 500 px
    // the legend alone, and at 420 px or less just the note count.
    if (w > 420.0f) {
      row.horizontal([&](Region& legend) {
        tessel::set_item_spacing(legend, {3.0f, legend.spacing().y});
        label(legend, app_text(view.locale, "inspector.soft"), 10.0f, theme.text_muted);
        // Four sample velocities from soft to loud, coloured by the same velocity_color function
        // that tints the dot of the one-note row, so the legend follows when that mapping changes.
        for (const std::uint8_t v : {36, 66, 96, 124}) {
          const auto [swatch, response] = legend.allocate_exact_size({11.0f, 9.0f}, tessel::Sense::hover());
          (void)response;
          legend.painter().rect_filled(swatch, tessel::CornerRadius::same(3), velocity_color(v, false, theme.dark));
        }
        label(legend, app_text(view.locale, "inspector.loud"), 10.0f, theme.text_muted);
      });
    }
    if (w > 660.0f) {
      right_end(row, [&](Region& end) {
        label(end, app_text(end.ctx(), "timeline.double_click_hint"), kLabelSize, theme.text_muted);
      });
    }
  });
}

}  // namespace mln::app
