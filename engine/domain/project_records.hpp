#pragma once
// The musical content records of the project document and their JSON forms.
//
//   NoteWire / FingeringInput   plain notes: held in seconds, stored in ms
//   TabNoteWire / ProjectTabNote, TabString   the bass tab, string by string
//   SheetMusic, SheetNote       notation data (read and carried, never made)
//   DrumTab, DrumLane, DrumTabHit   drum tablature (likewise)
//   TranscriptionTrack, TranscribedNote, DrumHit   transcription tracks
//
// Writers emit one object at the writer's current place, fields in declared
// order; readers take a value (an object by key, an array by position) and
// give the record or the reading error (json/record.hpp). Chord regions and
// key signatures are in chord_region_json.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "engine/domain/fingering.hpp"

namespace mln::domain {

struct NoteWire {
  std::int32_t pitch = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t duration_ms = 0;
  std::uint8_t velocity = 0;

  friend bool operator==(const NoteWire&, const NoteWire&) = default;
};

struct TabNoteWire {
  std::optional<std::uint64_t> note_index{};  // written only when present
  std::uint8_t fret = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t duration_ms = 0;
  std::uint8_t velocity = 100;
  std::int32_t pitch = 0;

  friend bool operator==(const TabNoteWire&, const TabNoteWire&) = default;
};

// A tab note as held: times in seconds.
struct ProjectTabNote {
  std::optional<std::uint64_t> note_index{};  // position in the editor's note list
  double start_s = 0.0;
  double duration_s = 0.0;
  std::uint8_t pitch = 0;     // 0..127
  std::uint8_t velocity = 0;  // 0..127
  std::uint8_t fret = 0;

  friend bool operator==(const ProjectTabNote&, const ProjectTabNote&) = default;
};

// strings[i] holds the tab notes on string i, 0 being the highest string.
struct TabString {
  std::vector<std::vector<ProjectTabNote>> strings{};

  friend bool operator==(const TabString&, const TabString&) = default;
};

struct SheetNote {
  std::int32_t pitch = 0;
  std::string note_name{};
  std::uint64_t start_ms = 0;
  std::uint64_t duration_ms = 0;
  std::uint8_t velocity = 0;
  float beat_position = 0.0f;
  std::uint32_t measure = 0;

  friend bool operator==(const SheetNote&, const SheetNote&) = default;
};

struct SheetMusic {
  std::string clef{};
  std::string key_signature{};
  std::string time_signature{};
  float tempo_bpm = 0.0f;
  std::vector<SheetNote> notes{};

  friend bool operator==(const SheetMusic&, const SheetMusic&) = default;
};

struct DrumTabHit {
  std::uint64_t start_ms = 0;
  std::uint8_t velocity = 0;
  float confidence = 0.0f;
  std::string symbol{};

  friend bool operator==(const DrumTabHit&, const DrumTabHit&) = default;
};

struct DrumLane {
  std::string kind{};
  std::string label{};
  std::vector<DrumTabHit> hits{};

  friend bool operator==(const DrumLane&, const DrumLane&) = default;
};

struct DrumTab {
  std::vector<DrumLane> lanes{};

  friend bool operator==(const DrumTab&, const DrumTab&) = default;
};

struct TranscribedNote {
  std::string id{};  // "note-{}"
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::int32_t pitch = 0;
  std::uint8_t velocity = 0;
  float confidence = 0.0f;
  std::optional<std::uint64_t> string{};  // 0 = highest string
  std::optional<std::uint8_t> fret{};
  std::optional<float> bend_cents{};
  std::optional<std::string> technique{};  // null for a plain note
  std::optional<std::string> source_stem{};

  friend bool operator==(const TranscribedNote&, const TranscribedNote&) = default;
};

struct DrumHit {
  std::string kind{};
  std::uint64_t start_ms = 0;
  std::uint8_t velocity = 0;
  float confidence = 0.0f;

  friend bool operator==(const DrumHit&, const DrumHit&) = default;
};

struct TranscriptionTrack {
  std::string id{};
  std::string instrument{};
  std::optional<std::string> tuning{};
  std::vector<TranscribedNote> notes{};
  std::vector<DrumHit> drum_hits{};

  friend bool operator==(const TranscriptionTrack&, const TranscriptionTrack&) = default;
};

// Held and stored forms of plain and tab notes. Seconds become milliseconds
// with negatives and NaN as 0, halves away from zero, saturating; reading
// divides by 1000, clamps the pitch to 0..127 and caps the velocity at 127.
NoteWire fingering_input_to_wire(const FingeringInput& note);
FingeringInput fingering_input_from_note_wire(const NoteWire& wire);
TabNoteWire tab_note_to_wire(const ProjectTabNote& note);
ProjectTabNote tab_note_from_wire(const TabNoteWire& wire);

// Writers.
void note_wire_to_json(json::Writer& w, const NoteWire& note);
void fingering_input_to_json(json::Writer& w, const FingeringInput& note);
void tab_note_wire_to_json(json::Writer& w, const TabNoteWire& note);
void tab_note_to_json(json::Writer& w, const ProjectTabNote& note);
void tab_string_to_json(json::Writer& w, const TabString& tab);
void sheet_note_to_json(json::Writer& w, const SheetNote& note);
void sheet_music_to_json(json::Writer& w, const SheetMusic& sheet);
void drum_tab_hit_to_json(json::Writer& w, const DrumTabHit& hit);
void drum_lane_to_json(json::Writer& w, const DrumLane& lane);
void drum_tab_to_json(json::Writer& w, const DrumTab& tab);
void transcribed_note_to_json(json::Writer& w, const TranscribedNote& note);
void drum_hit_to_json(json::Writer& w, const DrumHit& hit);
void transcription_track_to_json(json::Writer& w, const TranscriptionTrack& track);

// Readers.
json::DataResult<NoteWire> note_wire_from_json(json::Value&& v);
json::DataResult<FingeringInput> fingering_input_from_wire(json::Value&& v);
json::DataResult<TabNoteWire> tab_note_wire_from_json(json::Value&& v);
json::DataResult<ProjectTabNote> tab_note_from_json(json::Value&& v);
json::DataResult<TabString> tab_string_from_json(json::Value&& v);
json::DataResult<SheetNote> sheet_note_from_json(json::Value&& v);
json::DataResult<SheetMusic> sheet_music_from_json(json::Value&& v);
json::DataResult<DrumTabHit> drum_tab_hit_from_json(json::Value&& v);
json::DataResult<DrumLane> drum_lane_from_json(json::Value&& v);
json::DataResult<DrumTab> drum_tab_from_json(json::Value&& v);
json::DataResult<TranscribedNote> transcribed_note_from_json(json::Value&& v);
json::DataResult<DrumHit> drum_hit_from_json(json::Value&& v);
json::DataResult<TranscriptionTrack> transcription_track_from_json(json::Value&& v);

}  // namespace mln::domain
