#pragma once
// The bass note the user edits, its playing techniques and ids, and its
// conversions to the plain note record and to what the exports read.
//
//   Note, Technique, NoteSelection      the records
//   technique_text / parse_technique    wire texts, short forms accepted
//   parse_note_id_number, NoteIdCounter "note-{}" ids and fresh ones
//   note_from_fingering_input ...       conversions (one note at a time)

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/harmony/chord_region.hpp"
#include "engine/domain/fingering.hpp"
#include "engine/domain/tuning.hpp"

namespace mln::domain {

enum class Technique : std::uint8_t {
  Normal = 0,
  Ghost = 1,
  HammerOn = 2,
  PullOff = 3,
  Slide = 4,
  Slap = 5,
};

// The shortest note: every routine that sets times keeps end >= start + 25.
inline constexpr std::uint64_t kShortestNoteMs = 25;

struct Note {
  std::string id;  // "note-{}"; ids read from a project stay as stored
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::int32_t pitch = 0;  // MIDI; open pitch of `string` plus `fret` once placed
  std::uint8_t velocity = 0;
  float confidence = 0.0f;
  std::uint64_t string = 0;  // 0 is the highest-pitched string of the tuning
  std::uint8_t fret = 0;     // 0..24
  std::optional<float> bend_cents{};
  Technique technique = Technique::Normal;
  std::optional<std::string> source_stem{};

  friend bool operator==(const Note&, const Note&) = default;
};

// Selected note ids; operations compare ids only.
using NoteSelection = std::set<std::string, std::less<>>;

// None for Normal (the wire field is then absent).
std::optional<std::string_view> technique_text(Technique technique) noexcept;
// Trimmed, ASCII case-insensitive; short forms ("h", "pop", "dead"...) are
// accepted and every unknown text is Normal.
Technique parse_technique(std::optional<std::string_view> text);

// The number of "note-{n}": decimal, one leading "+" allowed, up to 2^64 - 1.
std::optional<std::uint64_t> parse_note_id_number(std::string_view id) noexcept;
// Running maximum of id numbers; unchanged by an id that does not parse.
// After reading a project the counter is the maximum over all its notes, or
// kNoteIdCounterWithoutIds when no id parsed.
std::optional<std::uint64_t> max_note_id_number(std::optional<std::uint64_t> running_max,
                                                std::string_view id) noexcept;
std::optional<std::uint64_t> max_note_id_number(std::optional<std::uint64_t> running_max,
                                                const Note& note) noexcept;
inline constexpr std::uint64_t kNoteIdCounterWithoutIds = 1;

// Hands out "note-{}" ids from the document's counter, which always holds the
// highest number handed out. The counter saturates instead of wrapping, and
// an id that a note already holds is never handed out again: ids marked in
// use are skipped, and once the counter is at its top the lowest free number
// is taken.
class NoteIdCounter {
 public:
  explicit NoteIdCounter(std::uint64_t& value) noexcept : value_(value) {}

  void mark_in_use(std::string_view id);
  void mark_in_use(std::span<const Note> notes);
  bool in_use(std::string_view id) const;

  std::string next();
  std::uint64_t value() const noexcept { return value_; }

 private:
  std::uint64_t& value_;
  std::unordered_set<std::string> in_use_;
};

Note note_from_fingering_input(const FingeringInput& input, Tuning tuning, NoteIdCounter& ids);
FingeringInput fingering_input_from_note(const Note& note) noexcept;

// What the MIDI export writes for one plain note, at 480 ticks per beat.
struct MidiTickSpan {
  std::uint32_t start_tick = 0;
  std::uint32_t end_tick = 0;
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;

  friend bool operator==(const MidiTickSpan&, const MidiTickSpan&) = default;
};

inline constexpr std::uint32_t kMaxMidiTick = 268435455;  // 2^28 - 1

// ms / 1000 * bpm / 60 * 480 in double precision, halves away from zero,
// clamped to 0..kMaxMidiTick. The caller chooses the bpm.
std::uint32_t midi_tick_at_ms(std::uint64_t ms, float tempo_bpm) noexcept;

MidiTickSpan midi_span_from_fingering_input(const FingeringInput& input, float tempo_bpm) noexcept;

// What the tablature engraver draws for one tab note.
struct EngravingTabNote {
  std::uint64_t start_ms = 0;
  std::uint64_t duration_ms = 0;
  std::uint8_t fret = 0;
  std::uint8_t technique_code = 8;  // the engraver's numbering, 8 = plain

  friend bool operator==(const EngravingTabNote&, const EngravingTabNote&) = default;
};

// Normal 8, Ghost 4, HammerOn 0, PullOff 1, Slide 2, Slap 6.
std::uint8_t engraving_technique_code(Technique technique) noexcept;

struct ChordLabel {
  std::string text;
  std::uint64_t start_ms = 0;

  friend bool operator==(const ChordLabel&, const ChordLabel&) = default;
};

// The region's symbol, or "N" without a chord, at its start.
ChordLabel chord_label_for_engraving(const harmony::ChordRegion& region);

}  // namespace mln::domain
