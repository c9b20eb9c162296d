#include "engine/domain/project_records.hpp"

#include <algorithm>

#include "core/base/numeric.hpp"

namespace mln::domain {

using json::Missing;
using json::store_field;
using json::Value;

// ---- held and stored forms -------------------------------------------------

namespace {

std::uint8_t clamp_pitch(std::int32_t pitch) noexcept {
  return static_cast<std::uint8_t>(std::clamp(pitch, 0, 127));
}

std::uint8_t cap_velocity(std::uint8_t velocity) noexcept {
  return std::min<std::uint8_t>(velocity, 127);
}

double ms_to_seconds(std::uint64_t ms) noexcept { return static_cast<double>(ms) / 1000.0; }

}  // namespace

NoteWire fingering_input_to_wire(const FingeringInput& note) {
  return NoteWire{.pitch = note.pitch,
                  .start_ms = seconds_to_ms(note.start_s),
                  .duration_ms = seconds_to_ms(note.duration_s),
                  .velocity = note.velocity};
}

FingeringInput fingering_input_from_note_wire(const NoteWire& wire) {
  return FingeringInput{.start_s = ms_to_seconds(wire.start_ms),
                        .duration_s = ms_to_seconds(wire.duration_ms),
                        .pitch = clamp_pitch(wire.pitch),
                        .velocity = cap_velocity(wire.velocity)};
}

TabNoteWire tab_note_to_wire(const ProjectTabNote& note) {
  return TabNoteWire{.note_index = note.note_index,
                     .fret = note.fret,
                     .start_ms = seconds_to_ms(note.start_s),
                     .duration_ms = seconds_to_ms(note.duration_s),
                     .velocity = note.velocity,
                     .pitch = note.pitch};
}

ProjectTabNote tab_note_from_wire(const TabNoteWire& wire) {
  return ProjectTabNote{.note_index = wire.note_index,
                        .start_s = ms_to_seconds(wire.start_ms),
                        .duration_s = ms_to_seconds(wire.duration_ms),
                        .pitch = clamp_pitch(wire.pitch),
                        .velocity = cap_velocity(wire.velocity),
                        .fret = wire.fret};
}

// ---- writers ---------------------------------------------------------------

void note_wire_to_json(json::Writer& w, const NoteWire& note) {
  w.begin_object();
  w.key("pitch");
  w.signed_integer(note.pitch);
  w.key("startMs");
  w.unsigned_integer(note.start_ms);
  w.key("durationMs");
  w.unsigned_integer(note.duration_ms);
  w.key("velocity");
  w.unsigned_integer(note.velocity);
  w.end_object();
}

void fingering_input_to_json(json::Writer& w, const FingeringInput& note) {
  note_wire_to_json(w, fingering_input_to_wire(note));
}

void tab_note_wire_to_json(json::Writer& w, const TabNoteWire& note) {
  w.begin_object();
  if (note.note_index) {
    w.key("noteIndex");
    w.unsigned_integer(*note.note_index);
  }
  w.key("fret");
  w.unsigned_integer(note.fret);
  w.key("startMs");
  w.unsigned_integer(note.start_ms);
  w.key("durationMs");
  w.unsigned_integer(note.duration_ms);
  w.key("velocity");
  w.unsigned_integer(note.velocity);
  w.key("pitch");
  w.signed_integer(note.pitch);
  w.end_object();
}

void tab_note_to_json(json::Writer& w, const ProjectTabNote& note) {
  tab_note_wire_to_json(w, tab_note_to_wire(note));
}

void tab_string_to_json(json::Writer& w, const TabString& tab) {
  w.begin_object();
  w.key("strings");
  w.begin_array();
  for (const auto& string : tab.strings) {
    w.begin_array();
    for (const auto& note : string) tab_note_to_json(w, note);
    w.end_array();
  }
  w.end_array();
  w.end_object();
}

void sheet_note_to_json(json::Writer& w, const SheetNote& note) {
  w.begin_object();
  w.key("pitch");
  w.signed_integer(note.pitch);
  w.key("noteName");
  w.string(note.note_name);
  w.key("startMs");
  w.unsigned_integer(note.start_ms);
  w.key("durationMs");
  w.unsigned_integer(note.duration_ms);
  w.key("velocity");
  w.unsigned_integer(note.velocity);
  w.key("beatPosition");
  w.number(note.beat_position);
  w.key("measure");
  w.unsigned_integer(note.measure);
  w.end_object();
}

void sheet_music_to_json(json::Writer& w, const SheetMusic& sheet) {
  w.begin_object();
  w.key("clef");
  w.string(sheet.clef);
  w.key("keySignature");
  w.string(sheet.key_signature);
  w.key("timeSignature");
  w.string(sheet.time_signature);
  w.key("tempoBpm");
  w.number(sheet.tempo_bpm);
  w.key("notes");
  w.begin_array();
  for (const auto& note : sheet.notes) sheet_note_to_json(w, note);
  w.end_array();
  w.end_object();
}

void drum_tab_hit_to_json(json::Writer& w, const DrumTabHit& hit) {
  w.begin_object();
  w.key("startMs");
  w.unsigned_integer(hit.start_ms);
  w.key("velocity");
  w.unsigned_integer(hit.velocity);
  w.key("confidence");
  w.number(hit.confidence);
  w.key("symbol");
  w.string(hit.symbol);
  w.end_object();
}

void drum_lane_to_json(json::Writer& w, const DrumLane& lane) {
  w.begin_object();
  w.key("kind");
  w.string(lane.kind);
  w.key("label");
  w.string(lane.label);
  w.key("hits");
  w.begin_array();
  for (const auto& hit : lane.hits) drum_tab_hit_to_json(w, hit);
  w.end_array();
  w.end_object();
}

void drum_tab_to_json(json::Writer& w, const DrumTab& tab) {
  w.begin_object();
  w.key("lanes");
  w.begin_array();
  for (const auto& lane : tab.lanes) drum_lane_to_json(w, lane);
  w.end_array();
  w.end_object();
}

void transcribed_note_to_json(json::Writer& w, const TranscribedNote& note) {
  w.begin_object();
  w.key("id");
  w.string(note.id);
  w.key("startMs");
  w.unsigned_integer(note.start_ms);
  w.key("endMs");
  w.unsigned_integer(note.end_ms);
  w.key("pitch");
  w.signed_integer(note.pitch);
  w.key("velocity");
  w.unsigned_integer(note.velocity);
  w.key("confidence");
  w.number(note.confidence);
  w.key("string");
  if (note.string) w.unsigned_integer(*note.string); else w.null();
  w.key("fret");
  if (note.fret) w.unsigned_integer(*note.fret); else w.null();
  w.key("bendCents");
  w.optional_number(note.bend_cents);
  w.key("technique");
  w.optional_string(note.technique);
  w.key("sourceStem");
  w.optional_string(note.source_stem);
  w.end_object();
}

void drum_hit_to_json(json::Writer& w, const DrumHit& hit) {
  w.begin_object();
  w.key("kind");
  w.string(hit.kind);
  w.key("startMs");
  w.unsigned_integer(hit.start_ms);
  w.key("velocity");
  w.unsigned_integer(hit.velocity);
  w.key("confidence");
  w.number(hit.confidence);
  w.end_object();
}

void transcription_track_to_json(json::Writer& w, const TranscriptionTrack& track) {
  w.begin_object();
  w.key("id");
  w.string(track.id);
  w.key("instrument");
  w.string(track.instrument);
  w.key("tuning");
  w.optional_string(track.tuning);
  w.key("notes");
  w.begin_array();
  for (const auto& note : track.notes) transcribed_note_to_json(w, note);
  w.end_array();
  w.key("drumHits");
  w.begin_array();
  for (const auto& hit : track.drum_hits) drum_hit_to_json(w, hit);
  w.end_array();
  w.end_object();
}

// ---- readers ---------------------------------------------------------------

namespace {

json::DataResult<std::optional<std::uint64_t>> read_optional_index(Value&& v) {
  return json::read_optional(std::move(v), json::read_index);
}
json::DataResult<std::optional<std::uint8_t>> read_optional_u8(Value&& v) {
  return json::read_optional(std::move(v), json::read_u8);
}
json::DataResult<std::optional<float>> read_optional_f32(Value&& v) {
  return json::read_optional(std::move(v), json::read_f32);
}
json::DataResult<std::optional<std::string>> read_optional_text(Value&& v) {
  return json::read_optional(std::move(v), json::read_text);
}

const json::RecordSpec<NoteWire, 4> note_wire_spec{
    "NoteWire",
    {{
        {"pitch", Missing::Refused, &store_field<&NoteWire::pitch, json::read_i32>},
        {"startMs", Missing::Refused, &store_field<&NoteWire::start_ms, json::read_u64>},
        {"durationMs", Missing::Refused, &store_field<&NoteWire::duration_ms, json::read_u64>},
        {"velocity", Missing::Refused, &store_field<&NoteWire::velocity, json::read_u8>},
    }},
};

const json::RecordSpec<TabNoteWire, 6> tab_note_wire_spec{
    "TabNoteWire",
    {{
        {"noteIndex", Missing::Default, &store_field<&TabNoteWire::note_index, read_optional_index>},
        {"fret", Missing::Refused, &store_field<&TabNoteWire::fret, json::read_u8>},
        {"startMs", Missing::Refused, &store_field<&TabNoteWire::start_ms, json::read_u64>},
        {"durationMs", Missing::Refused, &store_field<&TabNoteWire::duration_ms, json::read_u64>},
        {"velocity", Missing::Default, &store_field<&TabNoteWire::velocity, json::read_u8>},
        {"pitch", Missing::Default, &store_field<&TabNoteWire::pitch, json::read_i32>},
    }},
};

json::DataResult<std::vector<std::vector<ProjectTabNote>>> read_tab_strings(Value&& v) {
  return json::read_list(std::move(v), [](Value&& string) {
    return json::read_list(std::move(string), tab_note_from_json);
  });
}

const json::RecordSpec<TabString, 1> tab_string_spec{
    "TabString",
    {{
        {"strings", Missing::Refused, &store_field<&TabString::strings, read_tab_strings>},
    }},
};

const json::RecordSpec<SheetNote, 7> sheet_note_spec{
    "SheetNote",
    {{
        {"pitch", Missing::Refused, &store_field<&SheetNote::pitch, json::read_i32>},
        {"noteName", Missing::Refused, &store_field<&SheetNote::note_name, json::read_text>},
        {"startMs", Missing::Refused, &store_field<&SheetNote::start_ms, json::read_u64>},
        {"durationMs", Missing::Refused, &store_field<&SheetNote::duration_ms, json::read_u64>},
        {"velocity", Missing::Refused, &store_field<&SheetNote::velocity, json::read_u8>},
        {"beatPosition", Missing::Refused, &store_field<&SheetNote::beat_position, json::read_f32>},
        {"measure", Missing::Refused, &store_field<&SheetNote::measure, json::read_u32>},
    }},
};

json::DataResult<std::vector<SheetNote>> read_sheet_notes(Value&& v) {
  return json::read_list(std::move(v), sheet_note_from_json);
}

const json::RecordSpec<SheetMusic, 5> sheet_music_spec{
    "SheetMusic",
    {{
        {"clef", Missing::Refused, &store_field<&SheetMusic::clef, json::read_text>},
        {"keySignature", Missing::Refused, &store_field<&SheetMusic::key_signature, json::read_text>},
        {"timeSignature", Missing::Refused, &store_field<&SheetMusic::time_signature, json::read_text>},
        {"tempoBpm", Missing::Refused, &store_field<&SheetMusic::tempo_bpm, json::read_f32>},
        {"notes", Missing::Refused, &store_field<&SheetMusic::notes, read_sheet_notes>},
    }},
};

const json::RecordSpec<DrumTabHit, 4> drum_tab_hit_spec{
    "DrumTabHit",
    {{
        {"startMs", Missing::Refused, &store_field<&DrumTabHit::start_ms, json::read_u64>},
        {"velocity", Missing::Refused, &store_field<&DrumTabHit::velocity, json::read_u8>},
        {"confidence", Missing::Refused, &store_field<&DrumTabHit::confidence, json::read_f32>},
        {"symbol", Missing::Refused, &store_field<&DrumTabHit::symbol, json::read_text>},
    }},
};

json::DataResult<std::vector<DrumTabHit>> read_drum_tab_hits(Value&& v) {
  return json::read_list(std::move(v), drum_tab_hit_from_json);
}

const json::RecordSpec<DrumLane, 3> drum_lane_spec{
    "DrumLane",
    {{
        {"kind", Missing::Refused, &store_field<&DrumLane::kind, json::read_text>},
        {"label", Missing::Refused, &store_field<&DrumLane::label, json::read_text>},
        {"hits", Missing::Refused, &store_field<&DrumLane::hits, read_drum_tab_hits>},
    }},
};

json::DataResult<std::vector<DrumLane>> read_drum_lanes(Value&& v) {
  return json::read_list(std::move(v), drum_lane_from_json);
}

const json::RecordSpec<DrumTab, 1> drum_tab_spec{
    "DrumTab",
    {{
        {"lanes", Missing::Refused, &store_field<&DrumTab::lanes, read_drum_lanes>},
    }},
};

const json::RecordSpec<TranscribedNote, 11> transcribed_note_spec{
    "TranscribedNote",
    {{
        {"id", Missing::Refused, &store_field<&TranscribedNote::id, json::read_text>},
        {"startMs", Missing::Refused, &store_field<&TranscribedNote::start_ms, json::read_u64>},
        {"endMs", Missing::Refused, &store_field<&TranscribedNote::end_ms, json::read_u64>},
        {"pitch", Missing::Refused, &store_field<&TranscribedNote::pitch, json::read_i32>},
        {"velocity", Missing::Refused, &store_field<&TranscribedNote::velocity, json::read_u8>},
        {"confidence", Missing::Refused, &store_field<&TranscribedNote::confidence, json::read_f32>},
        {"string", Missing::ObjectOnly, &store_field<&TranscribedNote::string, read_optional_index>},
        {"fret", Missing::ObjectOnly, &store_field<&TranscribedNote::fret, read_optional_u8>},
        {"bendCents", Missing::ObjectOnly, &store_field<&TranscribedNote::bend_cents, read_optional_f32>},
        {"technique", Missing::ObjectOnly, &store_field<&TranscribedNote::technique, read_optional_text>},
        {"sourceStem", Missing::ObjectOnly, &store_field<&TranscribedNote::source_stem, read_optional_text>},
    }},
};

const json::RecordSpec<DrumHit, 4> drum_hit_spec{
    "DrumHit",
    {{
        {"kind", Missing::Refused, &store_field<&DrumHit::kind, json::read_text>},
        {"startMs", Missing::Refused, &store_field<&DrumHit::start_ms, json::read_u64>},
        {"velocity", Missing::Refused, &store_field<&DrumHit::velocity, json::read_u8>},
        {"confidence", Missing::Refused, &store_field<&DrumHit::confidence, json::read_f32>},
    }},
};

json::DataResult<std::vector<TranscribedNote>> read_transcribed_notes(Value&& v) {
  return json::read_list(std::move(v), transcribed_note_from_json);
}
json::DataResult<std::vector<DrumHit>> read_drum_hits(Value&& v) {
  return json::read_list(std::move(v), drum_hit_from_json);
}

const json::RecordSpec<TranscriptionTrack, 5> transcription_track_spec{
    "TranscriptionTrack",
    {{
        {"id", Missing::Refused, &store_field<&TranscriptionTrack::id, json::read_text>},
        {"instrument", Missing::Refused, &store_field<&TranscriptionTrack::instrument, json::read_text>},
        {"tuning", Missing::ObjectOnly, &store_field<&TranscriptionTrack::tuning, read_optional_text>},
        {"notes", Missing::Refused, &store_field<&TranscriptionTrack::notes, read_transcribed_notes>},
        {"drumHits", Missing::Refused, &store_field<&TranscriptionTrack::drum_hits, read_drum_hits>},
    }},
};

}  // namespace

json::DataResult<NoteWire> note_wire_from_json(Value&& v) {
  return json::read_record(std::move(v), note_wire_spec);
}

json::DataResult<FingeringInput> fingering_input_from_wire(Value&& v) {
  auto wire = note_wire_from_json(std::move(v));
  if (!wire) return std::unexpected(std::move(wire.error()));
  return fingering_input_from_note_wire(*wire);
}

json::DataResult<TabNoteWire> tab_note_wire_from_json(Value&& v) {
  return json::read_record(std::move(v), tab_note_wire_spec);
}

json::DataResult<ProjectTabNote> tab_note_from_json(Value&& v) {
  auto wire = tab_note_wire_from_json(std::move(v));
  if (!wire) return std::unexpected(std::move(wire.error()));
  return tab_note_from_wire(*wire);
}

json::DataResult<TabString> tab_string_from_json(Value&& v) {
  return json::read_record(std::move(v), tab_string_spec);
}

json::DataResult<SheetNote> sheet_note_from_json(Value&& v) {
  return json::read_record(std::move(v), sheet_note_spec);
}

json::DataResult<SheetMusic> sheet_music_from_json(Value&& v) {
  return json::read_record(std::move(v), sheet_music_spec);
}

json::DataResult<DrumTabHit> drum_tab_hit_from_json(Value&& v) {
  return json::read_record(std::move(v), drum_tab_hit_spec);
}

json::DataResult<DrumLane> drum_lane_from_json(Value&& v) {
  return json::read_record(std::move(v), drum_lane_spec);
}

json::DataResult<DrumTab> drum_tab_from_json(Value&& v) {
  return json::read_record(std::move(v), drum_tab_spec);
}

json::DataResult<TranscribedNote> transcribed_note_from_json(Value&& v) {
  return json::read_record(std::move(v), transcribed_note_spec);
}

json::DataResult<DrumHit> drum_hit_from_json(Value&& v) {
  return json::read_record(std::move(v), drum_hit_spec);
}

json::DataResult<TranscriptionTrack> transcription_track_from_json(Value&& v) {
  return json::read_record(std::move(v), transcription_track_spec);
}

}  // namespace mln::domain
