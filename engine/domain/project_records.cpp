/*
 * Turns the musical records of a project into JSON and back, with one constexpr table per record
 * that the writer and the reader of that record share, so keys and order cannot drift apart. Plain
 * and tab notes take one more step: they are held in seconds but stored in milliseconds, so their
 * JSON functions go through a wire record and the conversions at the top. The other records are
 * stored as they are held. Lists nest through the per-record functions named in the tables, so
 * reading a track reads its notes through their own table. The tables can name functions defined
 * further down because the header declares them.
 */
#include "engine/domain/project_records.hpp"

#include <algorithm>

#include "core/base/numeric.hpp"
#include "core/json/record_table.hpp"

// Sections:
//   held and stored forms   seconds <-> milliseconds, pitch and velocity limits
//   field tables            one table per record: keys, missing rules,
//                           readers and written rules, in declared order
//   writers, readers        each record through its table

namespace mln::domain {

using json::Missing;
using json::Value;

// ---- held and stored forms -------------------------------------------------

namespace {

// The clamp comes before the narrowing cast. 300 becomes 127 and -5 becomes 0, while a bare cast
// would wrap 300 to 44.
std::uint8_t clamp_pitch(std::int32_t pitch) noexcept {
  return static_cast<std::uint8_t>(std::clamp(pitch, 0, 127));
}

// The type is unsigned, so only the upper end needs a limit: 200 becomes 127. The template
// argument is spelled out because the literal 127 is an int and std::min wants both sides of one
// type.
std::uint8_t cap_velocity(std::uint8_t velocity) noexcept {
  return std::min<std::uint8_t>(velocity, 127);
}

// The division is in floating point, so 1500 ms gives 1.5 s and not 1.
double ms_to_seconds(std::uint64_t ms) noexcept { return static_cast<double>(ms) / 1000.0; }

}  // namespace

// Times are rounded to whole milliseconds here, so a round trip is not exact: 0.0625 s is 62.5 ms,
// is stored as 63 and comes back as 0.063 s. Pitch and velocity are copied without a check; the
// limits are applied on the way in.
NoteWire fingering_input_to_wire(const FingeringInput& note) {
  return NoteWire{.pitch = note.pitch,
                  .start_ms = seconds_to_ms(note.start_s),
                  .duration_ms = seconds_to_ms(note.duration_s),
                  .velocity = note.velocity};
}

// The wire record can hold a pitch or velocity outside the MIDI range, since its fields are wider
// than 0..127. This is the step that brings both into range, so code that takes a NoteWire
// directly sees the raw numbers.
FingeringInput fingering_input_from_note_wire(const NoteWire& wire) {
  return FingeringInput{.start_s = ms_to_seconds(wire.start_ms),
                        .duration_s = ms_to_seconds(wire.duration_ms),
                        .pitch = clamp_pitch(wire.pitch),
                        .velocity = cap_velocity(wire.velocity)};
}

// Designated initializers must follow the declared order of the struct being built. The fret comes
// second in the wire record and last in the held one, which is why this list and the one in
// tab_note_from_wire are ordered differently.
TabNoteWire tab_note_to_wire(const ProjectTabNote& note) {
  return TabNoteWire{.note_index = note.note_index,
                     .fret = note.fret,
                     .start_ms = seconds_to_ms(note.start_s),
                     .duration_ms = seconds_to_ms(note.duration_s),
                     .velocity = note.velocity,
                     .pitch = note.pitch};
}

// The note index and the fret pass through unchecked; an absent index stays absent. A stored note
// without velocity or pitch arrives here with the defaults of the wire struct, 100 and 0.
ProjectTabNote tab_note_from_wire(const TabNoteWire& wire) {
  return ProjectTabNote{.note_index = wire.note_index,
                        .start_s = ms_to_seconds(wire.start_ms),
                        .duration_s = ms_to_seconds(wire.duration_ms),
                        .pitch = clamp_pitch(wire.pitch),
                        .velocity = cap_velocity(wire.velocity),
                        .fret = wire.fret};
}

// ---- field tables ----------------------------------------------------------

namespace {

using json::member;
using json::read_list_of;
using json::read_optional_of;
using json::RecordTable;
using json::Written;

// Row order is the order of the written fields and also the position each field has when a record
// is read from an array, so moving a row changes the stored form. The pitch is read as a full
// 32-bit number, which lets a value such as 130 through to be clamped to 127 later instead of
// failing the read.
constexpr RecordTable<NoteWire, 4> note_wire_table{
    "NoteWire",
    {{
        {"pitch", Missing::Refused, member<&NoteWire::pitch, json::read_i32>},
        {"startMs", Missing::Refused, member<&NoteWire::start_ms, json::read_u64>},
        {"durationMs", Missing::Refused, member<&NoteWire::duration_ms, json::read_u64>},
        {"velocity", Missing::Refused, member<&NoteWire::velocity, json::read_u8>},
    }},
};

// Velocity and pitch may be missing and then keep the struct defaults, 100 and 0. The note index
// is optional too, and it is the one field in these tables whose key is left out when it has no
// value.
constexpr RecordTable<TabNoteWire, 6> tab_note_wire_table{
    "TabNoteWire",
    {{
        {"noteIndex", Missing::Default,
         member<&TabNoteWire::note_index, read_optional_of<json::read_index>>, Written::WhenPresent},
        {"fret", Missing::Refused, member<&TabNoteWire::fret, json::read_u8>},
        {"startMs", Missing::Refused, member<&TabNoteWire::start_ms, json::read_u64>},
        {"durationMs", Missing::Refused, member<&TabNoteWire::duration_ms, json::read_u64>},
        {"velocity", Missing::Default, member<&TabNoteWire::velocity, json::read_u8>},
        {"pitch", Missing::Default, member<&TabNoteWire::pitch, json::read_i32>},
    }},
};

// The reader is nested twice because the field is a list of strings, each a list of notes. The
// inner functions are those of the held note, so the seconds and milliseconds conversion happens
// per element. The outer position is the string number, so a string without notes must keep its
// empty list or the later strings would move up.
constexpr RecordTable<TabString, 1> tab_string_table{
    "TabString",
    {{
        {"strings", Missing::Refused,
         member<&TabString::strings, read_list_of<read_list_of<tab_note_from_json>>, tab_note_to_json>},
    }},
};

// Sheet notes have no separate held form. Times stay in milliseconds, and pitch and velocity keep
// whatever their types can hold, without the 0..127 limits of plain notes.
constexpr RecordTable<SheetNote, 7> sheet_note_table{
    "SheetNote",
    {{
        {"pitch", Missing::Refused, member<&SheetNote::pitch, json::read_i32>},
        {"noteName", Missing::Refused, member<&SheetNote::note_name, json::read_text>},
        {"startMs", Missing::Refused, member<&SheetNote::start_ms, json::read_u64>},
        {"durationMs", Missing::Refused, member<&SheetNote::duration_ms, json::read_u64>},
        {"velocity", Missing::Refused, member<&SheetNote::velocity, json::read_u8>},
        {"beatPosition", Missing::Refused, member<&SheetNote::beat_position, json::read_f32>},
        {"measure", Missing::Refused, member<&SheetNote::measure, json::read_u32>},
    }},
};

// Clef, key and time signature are plain text here and are not parsed. The key signature is
// therefore unrelated in form to the harmony::KeySignature that the project itself holds.
constexpr RecordTable<SheetMusic, 5> sheet_music_table{
    "SheetMusic",
    {{
        {"clef", Missing::Refused, member<&SheetMusic::clef, json::read_text>},
        {"keySignature", Missing::Refused, member<&SheetMusic::key_signature, json::read_text>},
        {"timeSignature", Missing::Refused, member<&SheetMusic::time_signature, json::read_text>},
        {"tempoBpm", Missing::Refused, member<&SheetMusic::tempo_bpm, json::read_f32>},
        {"notes", Missing::Refused, member<&SheetMusic::notes, read_list_of<sheet_note_from_json>, sheet_note_to_json>},
    }},
};

// A hit in a drum tab has a symbol but no kind, because the kind belongs to the lane that holds
// it. DrumHit below is the form for tracks, where hits lie in one list and each names its own
// kind.
constexpr RecordTable<DrumTabHit, 4> drum_tab_hit_table{
    "DrumTabHit",
    {{
        {"startMs", Missing::Refused, member<&DrumTabHit::start_ms, json::read_u64>},
        {"velocity", Missing::Refused, member<&DrumTabHit::velocity, json::read_u8>},
        {"confidence", Missing::Refused, member<&DrumTabHit::confidence, json::read_f32>},
        {"symbol", Missing::Refused, member<&DrumTabHit::symbol, json::read_text>},
    }},
};

// The kind is kept as text and not matched against a list, so a lane of an unfamiliar kind is read
// and written back unchanged.
constexpr RecordTable<DrumLane, 3> drum_lane_table{
    "DrumLane",
    {{
        {"kind", Missing::Refused, member<&DrumLane::kind, json::read_text>},
        {"label", Missing::Refused, member<&DrumLane::label, json::read_text>},
        {"hits", Missing::Refused, member<&DrumLane::hits, read_list_of<drum_tab_hit_from_json>, drum_tab_hit_to_json>},
    }},
};

// The list has to be there but may be empty: a tab without lanes is a valid record, a tab without
// the key is not.
constexpr RecordTable<DrumTab, 1> drum_tab_table{
    "DrumTab",
    {{
        {"lanes", Missing::Refused, member<&DrumTab::lanes, read_list_of<drum_lane_from_json>, drum_lane_to_json>},
    }},
};

// These notes store an end time where plain and tab notes store a duration. Pitch and velocity are
// not limited here, so code that builds editor notes from them gets the stored numbers. The last
// five fields may be empty; unlike the tab note's index they carry no rule to leave the key out,
// so an empty technique is written as null.
constexpr RecordTable<TranscribedNote, 11> transcribed_note_table{
    "TranscribedNote",
    {{
        {"id", Missing::Refused, member<&TranscribedNote::id, json::read_text>},
        {"startMs", Missing::Refused, member<&TranscribedNote::start_ms, json::read_u64>},
        {"endMs", Missing::Refused, member<&TranscribedNote::end_ms, json::read_u64>},
        {"pitch", Missing::Refused, member<&TranscribedNote::pitch, json::read_i32>},
        {"velocity", Missing::Refused, member<&TranscribedNote::velocity, json::read_u8>},
        {"confidence", Missing::Refused, member<&TranscribedNote::confidence, json::read_f32>},
        {"string", Missing::ObjectOnly,
         member<&TranscribedNote::string, read_optional_of<json::read_index>>},
        {"fret", Missing::ObjectOnly,
         member<&TranscribedNote::fret, read_optional_of<json::read_u8>>},
        {"bendCents", Missing::ObjectOnly,
         member<&TranscribedNote::bend_cents, read_optional_of<json::read_f32>>},
        {"technique", Missing::ObjectOnly,
         member<&TranscribedNote::technique, read_optional_of<json::read_text>>},
        {"sourceStem", Missing::ObjectOnly,
         member<&TranscribedNote::source_stem, read_optional_of<json::read_text>>},
    }},
};

// Field order differs from the drum tab's hit: the kind comes first here, the symbol last there.
// Arrays are read by position, so the two tables are not interchangeable.
constexpr RecordTable<DrumHit, 4> drum_hit_table{
    "DrumHit",
    {{
        {"kind", Missing::Refused, member<&DrumHit::kind, json::read_text>},
        {"startMs", Missing::Refused, member<&DrumHit::start_ms, json::read_u64>},
        {"velocity", Missing::Refused, member<&DrumHit::velocity, json::read_u8>},
        {"confidence", Missing::Refused, member<&DrumHit::confidence, json::read_f32>},
    }},
};

// Both lists are required whatever the instrument is. A bass track therefore still needs its
// drumHits key, with an empty list.
constexpr RecordTable<TranscriptionTrack, 5> transcription_track_table{
    "TranscriptionTrack",
    {{
        {"id", Missing::Refused, member<&TranscriptionTrack::id, json::read_text>},
        {"instrument", Missing::Refused, member<&TranscriptionTrack::instrument, json::read_text>},
        {"tuning", Missing::ObjectOnly,
         member<&TranscriptionTrack::tuning, read_optional_of<json::read_text>>},
        {"notes", Missing::Refused,
         member<&TranscriptionTrack::notes, read_list_of<transcribed_note_from_json>,
                transcribed_note_to_json>},
        {"drumHits", Missing::Refused,
         member<&TranscriptionTrack::drum_hits, read_list_of<drum_hit_from_json>, drum_hit_to_json>},
    }},
};

}  // namespace

// ---- writers ---------------------------------------------------------------

void note_wire_to_json(json::Writer& w, const NoteWire& note) {
  // The table drives the whole output, so a field added to the struct is not stored until it also
  // has a row.
  json::write_fields(w, note, note_wire_table);
}

void fingering_input_to_json(json::Writer& w, const FingeringInput& note) {
  // The note is converted first, so the seconds never reach the file and the JSON is exactly that
  // of a NoteWire.
  note_wire_to_json(w, fingering_input_to_wire(note));
}

void tab_note_wire_to_json(json::Writer& w, const TabNoteWire& note) {
  json::write_fields(w, note, tab_note_wire_table);
}

void tab_note_to_json(json::Writer& w, const ProjectTabNote& note) {
  // This is the element writer named in the table of TabString, called for each note on each
  // string.
  tab_note_wire_to_json(w, tab_note_to_wire(note));
}

void tab_string_to_json(json::Writer& w, const TabString& tab) {
  // The nesting is handled by the table's row, which ends in tab_note_to_json for the single
  // notes.
  json::write_fields(w, tab, tab_string_table);
}

void sheet_note_to_json(json::Writer& w, const SheetNote& note) {
  json::write_fields(w, note, sheet_note_table);
}

void sheet_music_to_json(json::Writer& w, const SheetMusic& sheet) {
  json::write_fields(w, sheet, sheet_music_table);
}

void drum_tab_hit_to_json(json::Writer& w, const DrumTabHit& hit) {
  json::write_fields(w, hit, drum_tab_hit_table);
}

void drum_lane_to_json(json::Writer& w, const DrumLane& lane) {
  json::write_fields(w, lane, drum_lane_table);
}

void drum_tab_to_json(json::Writer& w, const DrumTab& tab) {
  json::write_fields(w, tab, drum_tab_table);
}

void transcribed_note_to_json(json::Writer& w, const TranscribedNote& note) {
  json::write_fields(w, note, transcribed_note_table);
}

void drum_hit_to_json(json::Writer& w, const DrumHit& hit) {
  json::write_fields(w, hit, drum_hit_table);
}

void transcription_track_to_json(json::Writer& w, const TranscriptionTrack& track) {
  // Notes and drum hits are written through their own element writers, so a change to either table
  // shows up in tracks as well.
  json::write_fields(w, track, transcription_track_table);
}

// ---- readers ---------------------------------------------------------------

json::DataResult<NoteWire> note_wire_from_json(Value&& v) {
  // The value is taken over, not copied; the caller should not use it after the call.
  return json::read_record(std::move(v), note_wire_table.spec);
}

json::DataResult<FingeringInput> fingering_input_from_wire(Value&& v) {
  auto wire = note_wire_from_json(std::move(v));
  // The error is wrapped again because the two results hold different types, though they share the
  // error type. It is passed on unchanged.
  if (!wire) return std::unexpected(std::move(wire.error()));
  // From here nothing can fail: odd numbers are clamped, not refused.
  return fingering_input_from_note_wire(*wire);
}

json::DataResult<TabNoteWire> tab_note_wire_from_json(Value&& v) {
  return json::read_record(std::move(v), tab_note_wire_table.spec);
}

json::DataResult<ProjectTabNote> tab_note_from_json(Value&& v) {
  auto wire = tab_note_wire_from_json(std::move(v));
  // A failing note ends the read with its error before any conversion takes place.
  if (!wire) return std::unexpected(std::move(wire.error()));
  return tab_note_from_wire(*wire);
}

json::DataResult<TabString> tab_string_from_json(Value&& v) {
  // Each inner note is read by tab_note_from_json, so the record returned already holds seconds
  // and limited pitches.
  return json::read_record(std::move(v), tab_string_table.spec);
}

json::DataResult<SheetNote> sheet_note_from_json(Value&& v) {
  return json::read_record(std::move(v), sheet_note_table.spec);
}

json::DataResult<SheetMusic> sheet_music_from_json(Value&& v) {
  return json::read_record(std::move(v), sheet_music_table.spec);
}

json::DataResult<DrumTabHit> drum_tab_hit_from_json(Value&& v) {
  return json::read_record(std::move(v), drum_tab_hit_table.spec);
}

json::DataResult<DrumLane> drum_lane_from_json(Value&& v) {
  return json::read_record(std::move(v), drum_lane_table.spec);
}

json::DataResult<DrumTab> drum_tab_from_json(Value&& v) {
  return json::read_record(std::move(v), drum_tab_table.spec);
}

json::DataResult<TranscribedNote> transcribed_note_from_json(Value&& v) {
  return json::read_record(std::move(v), transcribed_note_table.spec);
}

json::DataResult<DrumHit> drum_hit_from_json(Value&& v) {
  return json::read_record(std::move(v), drum_hit_table.spec);
}

json::DataResult<TranscriptionTrack> transcription_track_from_json(Value&& v) {
  // The notes and hits come back as stored, with no check that an end lies after its start or that
  // the ids differ.
  return json::read_record(std::move(v), transcription_track_table.spec);
}

}  // namespace mln::domain
