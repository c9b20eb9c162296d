/*
 * Defines how techniques and note ids read as text, hands out fresh ids, and converts notes
 * between the editable form in milliseconds, the plain record in seconds, MIDI ticks and the
 * engraver's values. The conversions clamp or saturate out-of-range values instead of reporting
 * errors. NoteIdCounter writes through to a counter owned by its creator, which must outlive it.
 * It knows only the ids it has been told about, so existing notes must be marked in use before
 * next is called.
 */
#include "engine/domain/note.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/base/ascii_lower.hpp"
#include "core/base/numeric.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/unicode_trim.hpp"

namespace mln::domain {
namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

std::string format_note_id(std::uint64_t n) { return fmt::format("note-{}", n); }

}  // namespace

std::optional<std::string_view> technique_text(Technique technique) noexcept {
  switch (technique) {
    case Technique::Ghost: return "ghost";
    case Technique::HammerOn: return "hammer-on";
    case Technique::PullOff: return "pull-off";
    case Technique::Slide: return "slide";
    case Technique::Slap: return "slap";
    case Technique::Normal: break;
  }
  return std::nullopt;
}

// Every text that technique_text produces is in the table, so a stored technique reads back as
// itself. Short forms are not kept: "pop" becomes Slap and is written back as "slap".
Technique parse_technique(std::optional<std::string_view> text) {
  if (!text) return Technique::Normal;
  const std::string key = ascii_lower(trim_unicode_white_space(*text));
  struct Entry {
    std::string_view text;
    Technique technique;
  };
  static constexpr Entry kTexts[] = {
      {"h", Technique::HammerOn},       {"p", Technique::PullOff},     {"/", Technique::Slide},
      {"s", Technique::Slap},           {"pop", Technique::Slap},      {"dead", Technique::Ghost},
      {"pull", Technique::PullOff},     {"slap", Technique::Slap},     {"ghost", Technique::Ghost},
      {"muted", Technique::Ghost},      {"slide", Technique::Slide},   {"hammer", Technique::HammerOn},
      {"pull-off", Technique::PullOff}, {"hammer-on", Technique::HammerOn},
  };
  for (const Entry& e : kTexts) {
    if (e.text == key) return e.technique;
  }
  return Technique::Normal;
}

std::optional<std::uint64_t> parse_note_id_number(std::string_view id) noexcept {
  constexpr std::string_view kPrefix = "note-";
  // The bare prefix "note-" is refused here, which also makes rest.front() below valid.
  if (id.size() <= kPrefix.size() || !id.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = id.substr(kPrefix.size());
  if (rest.front() == '+') rest.remove_prefix(1);
  // Catches "note-+", where nothing is left after the sign. A second "+" fails the digit test in
  // the loop.
  if (rest.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With 1844674407370955161 read so far, a final 5 gives
    // exactly 2^64 - 1 and passes, while a 6 is refused.
    if (value > (kMaxU64 - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// An empty running maximum is distinct from 0: "note-0" turns it into 0, while an id that does not
// parse leaves it empty.
std::optional<std::uint64_t> max_note_id_number(std::optional<std::uint64_t> running_max,
                                                std::string_view id) noexcept {
  const auto n = parse_note_id_number(id);
  if (!n) return running_max;
  return running_max ? std::max(*running_max, *n) : *n;
}

std::optional<std::uint64_t> max_note_id_number(std::optional<std::uint64_t> running_max,
                                                const Note& note) noexcept {
  return max_note_id_number(running_max, note.id);
}

// Ids are held as text and not as numbers, so marking "note-007" does not block "note-7". Marking
// the same id twice has no further effect.
void NoteIdCounter::mark_in_use(std::string_view id) { in_use_.emplace(id); }

void NoteIdCounter::mark_in_use(std::span<const Note> notes) {
  in_use_.reserve(in_use_.size() + notes.size());
  for (const Note& note : notes) in_use_.emplace(note.id);
}

bool NoteIdCounter::in_use(std::string_view id) const {
  return in_use_.find(std::string(id)) != in_use_.end();
}

// The counter is raised before use, so a counter at 5 first tries "note-6". Numbers skipped
// because they are marked also use up the counter.
std::string NoteIdCounter::next() {
  // Below the top every new number is above all handed out before, so only
  // ids marked in use can collide.
  while (value_ < kMaxU64) {
    ++value_;
    std::string id = format_note_id(value_);
    if (!in_use_.contains(id)) return id;
  }
  // At the top: the counter stays there, and the lowest free number is
  // taken and remembered, so later calls skip it.
  for (std::uint64_t n = 1;; ++n) {
    std::string id = format_note_id(n);
    if (in_use_.insert(id).second) return id;
  }
}

// Pitch and fret are taken from the chosen place and not from the input, so the note always agrees
// with its string. A pitch the tuning cannot reach becomes the one that sounds at the nearest
// place.
Note note_from_fingering_input(const FingeringInput& input, Tuning tuning, NoteIdCounter& ids) {
  const FretPosition place = best_position_for_pitch(input.pitch, open_string_pitches(tuning));
  const PitchAtPosition sounding = pitch_at_position(tuning, place.string, place.fret);
  Note note;
  note.id = ids.next();
  note.start_ms = seconds_to_ms(input.start_s);
  // The minimum applies to the length, so a 10 ms input starting at 1000 ends at 1025.
  note.end_ms = saturating_add(note.start_ms, std::max(seconds_to_ms(input.duration_s), kShortestNoteMs));
  note.pitch = sounding.pitch;
  note.velocity = input.velocity;
  note.confidence = 0.9f;
  note.string = place.string;
  note.fret = sounding.fret;
  note.technique = Technique::Normal;
  note.source_stem = "bass";
  return note;
}

// String, fret and technique have no counterpart in the plain record and are lost here. A note
// whose end is not after its start gets a length of 1 ms.
FingeringInput fingering_input_from_note(const Note& note) noexcept {
  FingeringInput input;
  input.start_s = static_cast<double>(note.start_ms) / 1000.0;
  const std::uint64_t length = note.end_ms > note.start_ms ? note.end_ms - note.start_ms : 1;
  input.duration_s = static_cast<double>(length) / 1000.0;
  // The clamp must come before the narrowing cast, or a pitch of -1 would turn into 255.
  input.pitch = static_cast<std::uint8_t>(std::clamp(note.pitch, 0, 127));
  input.velocity = std::min<std::uint8_t>(note.velocity, 127);
  return input;
}

std::uint32_t midi_tick_at_ms(std::uint64_t ms, float tempo_bpm) noexcept {
  const double beats_per_second = static_cast<double>(tempo_bpm) / 60.0;
  // At 120 bpm, 1500 ms is 1.5 * 2 * 480 = 1440 ticks.
  const double t = static_cast<double>(ms) / 1000.0 * beats_per_second * 480.0;
  return std::min(round_saturating<std::uint32_t>(t), kMaxMidiTick);
}

MidiTickSpan midi_span_from_fingering_input(const FingeringInput& input, float tempo_bpm) noexcept {
  const std::uint64_t start_ms = seconds_to_ms(input.start_s);
  // The end is formed in milliseconds and then converted, rather than adding a converted length,
  // so a note ending where the next one starts gets the very same tick.
  const std::uint64_t end_ms = saturating_add(start_ms, seconds_to_ms(input.duration_s));
  MidiTickSpan span;
  span.start_tick = midi_tick_at_ms(start_ms, tempo_bpm);
  // Short notes can round to a single tick, so the end is pushed to at least one tick later. The
  // start is at most kMaxMidiTick, so adding 1 cannot overflow.
  span.end_tick = std::max(midi_tick_at_ms(end_ms, tempo_bpm), span.start_tick + 1);
  span.pitch = std::min<std::uint8_t>(input.pitch, 127);
  // In MIDI a note-on with velocity 0 means note-off, so a silent note is written with velocity 1.
  span.velocity = input.velocity == 0 ? 1 : std::min<std::uint8_t>(input.velocity, 127);
  return span;
}

// These codes do not follow the order of the enum, so a cast cannot replace the switch.
std::uint8_t engraving_technique_code(Technique technique) noexcept {
  switch (technique) {
    case Technique::Ghost: return 4;
    case Technique::HammerOn: return 0;
    case Technique::PullOff: return 1;
    case Technique::Slide: return 2;
    case Technique::Slap: return 6;
    case Technique::Normal: break;
  }
  return 8;
}

ChordLabel chord_label_for_engraving(const harmony::ChordRegion& region) {
  return {std::string(harmony::chord_region_name(region)), region.start_ms};
}

}  // namespace mln::domain
