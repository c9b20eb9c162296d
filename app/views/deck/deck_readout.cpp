/*
 * Turns the frame view into finished strings, colours and levels, so the painter has no decisions
 * about session data left to make. The playhead position is read once and drives the note lookup,
 * the chord lane, the timecode and the bar position, which keeps the columns in agreement within a
 * pass. A note takes precedence over a chord for the main text, and an enabled loop over the bar
 * position for the status line. Missing values become a dash or an empty string, which the painter
 * reads as a cue for its fallback.
 */
#include "app/views/deck/deck_readout.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/state/text_catalog.hpp"
#include "app/views/timeline/timeline_canvas.hpp"
#include "app/views/workbench/view_colors.hpp"
#include "engine/domain/chord_naming.hpp"
#include "engine/domain/tuning.hpp"

namespace mln::app {

namespace {

constexpr std::string_view kDash = "\u2014";

// Searches backwards, so of overlapping notes the one stored last wins. The end is exclusive: a
// note from 1000 to 1500 matches at 1499 but not at 1500. With no note under the playhead, a
// selection of exactly one note stands in. The result points into the document's notes, so it must
// not outlive them or a change to the list.
const domain::Note* note_at(const FrameView& view, std::uint64_t p) {
  const auto& notes = view.document->notes;
  for (auto it = notes.rbegin(); it != notes.rend(); ++it)
    if (it->start_ms <= p && p < it->end_ms) return &*it;
  if (view.selection != nullptr && view.selection->size() == 1) {
    const std::string& id = *view.selection->begin();
    for (const auto& n : notes)
      if (n.id == id) return &n;
  }
  return nullptr;
}

}  // namespace

float deck_display_height(float available_height) noexcept { return available_height < 680.0f ? 66.0f : 72.0f; }

// The caller must make sure view.document is not null.
DeckReadout deck_readout(const FrameView& view, const tessel::Theme& theme, std::uint8_t language) {
  DeckReadout r;
  const domain::SessionDocument& doc = *view.document;
  const std::uint64_t p = doc.transport_status.position_ms;
  const std::uint64_t total = domain::session_length_ms(doc);
  const bool playing = doc.transport_status.playing == static_cast<std::uint8_t>(playback::PlayingState::Playing);
  r.highlight = playing ? theme.accent : tessel::Color32::hex(0x14B8A6);
  r.left = view.meter_levels.rms;
  r.left_hold = view.meter_levels.peak_left;
  r.right = view.meter_levels.rms_trail;
  r.right_hold = view.meter_levels.peak_right;
  if (playing) {
    // Maps the louder level to 0.34 to 1, so playback glows even in silence; 0.5 gives 0.67. A NaN
    // level can pass through max and clamp, hence the finite check. When stopped, the glow keeps
    // its default.
    const float g = std::clamp(std::max(r.left, r.right), 0.0f, 1.0f) * 0.66f + 0.34f;
    r.glow = std::isfinite(g) ? g : 0.25f;
  }

  const auto key = domain::effective_key(doc.chord_regions, doc.key_signature);
  const auto labels = domain::chord_lane_labels(doc.chord_regions, total, key, doc.show_degrees, doc.pitch_shift, p);
  const domain::ChordLaneItem* current = nullptr;
  const domain::ChordLaneItem* next = nullptr;
  // Takes the first active item and the first one starting strictly after the playhead, in list
  // order. Both pointers refer into labels, which must stay unchanged while they are used.
  for (const auto& item : labels) {
    if (current == nullptr && item.active) current = &item;
    if (next == nullptr && item.start_ms > p) next = &item;
  }
  r.tuning_label = std::string(domain::tuning_label(doc.tuning));

  if (const domain::Note* note = note_at(view, p)) {
    r.main_text = domain::midi_note_name(note->pitch);
    // The cap at 4 is applied in 64 bits, before the narrowing cast, so a huge string index cannot
    // wrap round to a low lane colour.
    r.tint = string_lane_colors(static_cast<std::uint32_t>(std::min<std::uint64_t>(note->string, 4)), true);
    // Equal temperament with note 69 at 440 Hz: pitch 57 is twelve semitones lower and gives 220
    // Hz.
    const float hz = 440.0f * std::pow(2.0f, (static_cast<float>(std::clamp(note->pitch, 0, 127)) - 69.0f) / 12.0f);
    r.detail = fmt::format("{}\u00B7{}  {}", string_badge_name(doc.tuning, note->string), note->fret, format_hz(hz));
  } else if (current != nullptr) {
    r.main_text = current->label;
    r.tint = r.highlight;
    r.detail = current->alternate;
  } else {
    r.main_text = kDash;
    r.tint = kDeckDim;
  }
  // Filled in even when a note holds the main text, so the chord stays visible below it.
  if (current != nullptr) {
    r.chord_line = next != nullptr ? fmt::format("{}  \u2192  {} {}", current->label, app_text(language, "oled.next"), next->label)
                                   : fmt::format("{}  \u00B7  {}", current->label, app_text(language, "oled.end"));
    // These values are unsigned, so both subtractions are guarded against wrapping, and an empty
    // chord counts as 1 ms long to avoid dividing by zero. A chord from 2000 to 4000 at 2500 gives
    // 0.25.
    const double length = current->end_ms > current->start_ms ? static_cast<double>(current->end_ms - current->start_ms) : 1.0;
    const double elapsed = p > current->start_ms ? static_cast<double>(p - current->start_ms) : 0.0;
    r.chord_progress = static_cast<float>(std::min(elapsed / length, 1.0));
  }

  r.key_text = domain::transposed_key_label(key, doc.pitch_shift);
  if (r.key_text.empty()) r.key_text = kDash;
  // Rounded to whole semitones, so a shift of 0.4 counts as none and shows no line. lround has no
  // defined result for NaN or infinity, which therefore count as 0.
  const long shift = std::isfinite(doc.pitch_shift) ? std::lround(doc.pitch_shift) : 0;
  if (shift != 0) r.shift_line = fmt::format("{:+} st \u00B7 {}", shift, r.tuning_label);
  const bool has_tempo = doc.tempo_bpm && std::isfinite(*doc.tempo_bpm) && *doc.tempo_bpm > 20.0f;
  // The tolerance is half of the last digit in the two-decimal speed text, so tiny rounding
  // differences do not highlight the tempo.
  r.speed_changed = std::abs(doc.speed - 1.0) > 0.005;
  if (has_tempo) {
    // The large figure is the tempo as heard: 120 at speed 0.75 shows 90, with 120 and 0.75 on the
    // line below.
    r.tempo_text = fmt::format("{:.0f}", static_cast<double>(*doc.tempo_bpm) * doc.speed);
    r.tempo_line = r.speed_changed ? fmt::format("{:.0f} \u00D7 {:.2f}\u00D7", *doc.tempo_bpm, doc.speed) : "BPM \u00B7 1.00\u00D7";
  } else {
    r.tempo_text = kDash;
    r.tempo_line = "BPM";
  }

  const bool has_content = doc.audio_metadata.has_value() || !doc.notes.empty();
  r.position = format_timecode(p);
  r.total = has_content ? format_timecode(total) : std::string(kDash);
  const std::string_view ready = app_text(language, "oled.ready");
  if (doc.loop_region && doc.loop_region->enabled) {
    r.status_line = fmt::format("A/B {} \u2192 {}", format_timecode(doc.loop_region->start_ms),
                                format_timecode(doc.loop_region->end_ms));
    r.status_colour = tessel::Color32::hex(0xF5B441);
  } else if (has_content) {
    const domain::BarBeat bb = domain::bar_beat_at(doc, p);
    r.status_line = fmt::format("Bar {:02} \u00B7 {}.{}  \u00B7  {}", bb.bar, bb.beat, bb.sixteenth, ready);
    r.status_colour = kDeckSoft;
  } else {
    r.status_line = ready;
    r.status_colour = kDeckDim;
  }

  const float hold = std::max(r.left_hold, r.right_hold);
  r.peak_text = fmt::format("{}  {}", app_text(language, "oled.peak"), format_gain_db(hold));
  r.peak_hot = hold > 0.92f;
  return r;
}

}  // namespace mln::app
