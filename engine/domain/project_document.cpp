/*
 * Reads and writes the project document as JSON, and checks and repairs its values. One table per
 * record drives both directions, so a key is spelled once for reader and writer; nested records
 * are reached through the public functions that the outer table names. Reading neither checks nor
 * normalizes, so a caller does these as separate steps. The check has to come before
 * normalize_project_document, which overwrites the product and would hide a foreign one.
 */
#include "engine/domain/project_document.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/ascii_lower.hpp"
#include "core/base/unicode_trim.hpp"
#include "core/base/utf8_text.hpp"
#include "core/json/record_table.hpp"
#include "engine/domain/chord_region_json.hpp"

// Sections:
//   defaults and texts   reading defaults, the playback mix text
//   field tables         one table per record: keys, missing rules, readers
//                        and written rules, in declared order
//   writers, readers     each record through its table
//   checks               check, normalize, prepare for a bundle

namespace mln::domain {

using json::Missing;
using json::Value;

// ---- defaults and texts ----------------------------------------------------

MarrowlineProjectSession default_project_session() {
  // Sets only the fields named here; the rest keep what the struct itself gives them.
  MarrowlineProjectSession s;
  s.playback_mix = "full";
  s.bass_volume = 1.0f;
  s.backing_volume = 1.0f;
  return s;
}

MarrowlineProjectWorkspace default_project_workspace() {
  MarrowlineProjectWorkspace w;
  w.chord_display_mode = "absolute";
  return w;
}

// Names the same grid as kDefaultQuantizeGrid (index 2), so a change to one calls for the same
// change to the other.
std::string default_quantize_grid() { return "1/16"; }

// Case and surrounding white space do not matter: " Bass_Only " gives BassOnly. Everything
// unmatched, the empty text and unknown words included, falls through to Full, so there is no
// error to handle.
PlaybackMix parse_playback_mix(std::string_view text) noexcept {
  const std::string t = ascii_lower(trim_unicode_white_space(text));
  if (t == "bass" || t == "bass-only" || t == "bass_only") return PlaybackMix::BassOnly;
  if (t == "no-bass" || t == "no_bass" || t == "backing") return PlaybackMix::NoBass;
  return PlaybackMix::Full;
}

// ---- field tables ----------------------------------------------------------

namespace {

using json::member;
using json::read_list_of;
using json::read_optional_of;
using json::RecordTable;
using json::write_plain;
using json::Written;

// Binds the length, the wording for a mismatch and the element reader, so that the session table
// can name a single function as its reader.
json::DataResult<std::optional<std::array<StemMixState, 3>>> read_stem_mix(Value&& v) {
  return json::read_optional(std::move(v), [](Value&& a) {
    return json::read_fixed_array<3>(std::move(a), "an array of length 3", stem_mix_state_from_json);
  });
}

// Files without an origin keep their bytes, and older readers skip it.
constexpr bool is_set_and_not_zero(const std::optional<std::uint64_t>& v) { return v && *v != 0; }

// A loop is complete or refused: an object without one of these keys is an error, while the
// session may leave out the loop as a whole. The number in the table's type is the count of its
// entries and changes with them.
constexpr RecordTable<LoopRegion, 3> loop_region_table{
    "LoopRegion",
    {{
        {"startMs", Missing::Refused, member<&LoopRegion::start_ms, json::read_u64>},
        {"endMs", Missing::Refused, member<&LoopRegion::end_ms, json::read_u64>},
        {"enabled", Missing::Refused, member<&LoopRegion::enabled, json::read_boolean>},
    }},
};

using G = ProjectBeatGrid;
// Only the list of single beats may be missing, so a grid given just by first beat, period and
// count still reads.
constexpr RecordTable<G, 4> beat_grid_table{
    "BeatGrid",
    {{
        {"firstMs", Missing::Refused, member<&G::first_ms, json::read_f64>},
        {"periodMs", Missing::Refused, member<&G::period_ms, json::read_f64>},
        {"count", Missing::Refused, member<&G::count, json::read_u32>},
        {"beatsMs", Missing::Default, member<&G::beats_ms, read_optional_of<read_list_of<json::read_f64>>>},
    }},
};

constexpr RecordTable<StemMixState, 3> stem_mix_state_table{
    "StemMixState",
    {{
        {"volume", Missing::Refused, member<&StemMixState::volume, json::read_f32>},
        {"muted", Missing::Refused, member<&StemMixState::muted, json::read_boolean>},
        {"soloed", Missing::Refused, member<&StemMixState::soloed, json::read_boolean>},
    }},
};

// Every key is required once the object is there. The peak is a plain float, which is why
// normalize_project_document has to keep it finite.
constexpr RecordTable<AudioMetadata, 6> audio_metadata_table{
    "AudioMetadata",
    {{
        {"path", Missing::Refused, member<&AudioMetadata::path, json::read_text>},
        {"sampleRate", Missing::Refused, member<&AudioMetadata::sample_rate, json::read_u32>},
        {"channels", Missing::Refused, member<&AudioMetadata::channels, json::read_u16>},
        {"durationMs", Missing::Refused, member<&AudioMetadata::duration_ms, json::read_u64>},
        {"totalFrames", Missing::Refused, member<&AudioMetadata::total_frames, json::read_u64>},
        {"peakAmplitude", Missing::Refused, member<&AudioMetadata::peak_amplitude, json::read_f32>},
    }},
};

using S = MarrowlineProjectSession;
// No key is required, so a session object that lacks some of them still reads. stemMix is the one
// key left out of the output when it has no value. The numbers are taken as they come here; speed,
// pitch shift and volume get their ranges later, in normalize_project_document.
constexpr RecordTable<S, 9> session_table{
    "MarrowlineProjectSession",
    {{
        {"speed", Missing::Default, member<&S::speed, json::read_f64>},
        {"pitchShift", Missing::Default, member<&S::pitch_shift, json::read_f32>},
        {"loopRegion", Missing::Default,
         member<&S::loop_region, read_optional_of<loop_region_from_json>, loop_region_to_json>},
        {"playbackMix", Missing::Default, member<&S::playback_mix, json::read_text>},
        {"stemMix", Missing::Default, member<&S::stem_mix, read_stem_mix, stem_mix_state_to_json>,
         Written::WhenPresent},
        {"volume", Missing::Default, member<&S::volume, json::read_f32>},
        {"bassVolume", Missing::Default, member<&S::bass_volume, read_optional_of<json::read_f32>>},
        {"backingVolume", Missing::Default, member<&S::backing_volume, read_optional_of<json::read_f32>>},
        {"positionMs", Missing::Default, member<&S::position_ms, json::read_u64>},
    }},
};

using W = MarrowlineProjectWorkspace;
// The two texts are read as they stand, without a test against known names. Normalizing replaces
// only blank ones, so an unknown grid or display name survives loading and saving.
constexpr RecordTable<W, 6> workspace_table{
    "MarrowlineProjectWorkspace",
    {{
        {"zoomLevel", Missing::Default, member<&W::zoom_level, json::read_f32>},
        {"scrollMs", Missing::Default, member<&W::scroll_ms, json::read_u64>},
        {"quantizeGrid", Missing::Default, member<&W::quantize_grid, json::read_text>},
        {"snapToGrid", Missing::Default, member<&W::snap_to_grid, json::read_boolean>},
        {"chordDisplayMode", Missing::Default, member<&W::chord_display_mode, json::read_text>},
        {"followPlayhead", Missing::Default, member<&W::follow_playhead, json::read_boolean>},
    }},
};

using P = MarrowlineProject;
// The entries stand in the order in which they are written, so moving one changes the saved text.
// barOriginMs and beatGrid are left out when they have no value, and an origin of 0 counts as
// none: it is not written, and the next reading finds the key missing. Large nested records such
// as the tabs and tracks are handed to their own readers and writers.
constexpr RecordTable<P, 16> project_table{
    "MarrowlineProject",
    {{
        {"title", Missing::Default, member<&P::title, json::read_text>},
        {"sourceFileName", Missing::Default, member<&P::source_file_name, read_optional_of<json::read_text>>},
        {"sourceAudioPath", Missing::Default, member<&P::source_audio_path, read_optional_of<json::read_text>>},
        {"audioMetadata", Missing::Default,
         member<&P::audio_metadata, read_optional_of<audio_metadata_from_json>, audio_metadata_to_json>},
        {"bassTuning", Missing::Default, member<&P::bass_tuning, read_optional_of<json::read_text>>},
        {"tempoBpm", Missing::Default, member<&P::tempo_bpm, read_optional_of<json::read_f32>>},
        {"barOriginMs", Missing::Default,
         member<&P::bar_origin_ms, read_optional_of<json::read_u64>, write_plain, is_set_and_not_zero>,
         Written::WhenPresent},
        {"beatGrid", Missing::Default,
         member<&P::beat_grid, read_optional_of<beat_grid_from_json>, beat_grid_to_json>, Written::WhenPresent},
        {"keySignature", Missing::Default,
         member<&P::key_signature, read_optional_of<key_signature_from_json>, write_key_signature_json>},
        {"chords", Missing::Default,
         member<&P::chords, read_list_of<chord_region_from_wire>, write_chord_region_json>},
        {"notes", Missing::Default,
         member<&P::notes, read_list_of<fingering_input_from_wire>, fingering_input_to_json>},
        {"bassTab", Missing::Default,
         member<&P::bass_tab, read_optional_of<tab_string_from_json>, tab_string_to_json>},
        {"sheetMusic", Missing::Default,
         member<&P::sheet_music, read_optional_of<sheet_music_from_json>, sheet_music_to_json>},
        {"drumTab", Missing::Default,
         member<&P::drum_tab, read_optional_of<drum_tab_from_json>, drum_tab_to_json>},
        {"tracks", Missing::Default,
         member<&P::tracks, read_list_of<transcription_track_from_json>, transcription_track_to_json>},
        {"stemPaths", Missing::Default, member<&P::stem_paths, stem_paths_from_json>},
    }},
};

using D = MarrowlineProjectDocument;
// Only the version and the product are required; a document with just these two reads, with
// defaults for its three parts. Both are merely read here, and check_project_document decides
// whether they are acceptable.
constexpr RecordTable<D, 5> document_table{
    "MarrowlineProjectDocument",
    {{
        {"schemaVersion", Missing::Refused, member<&D::schema_version, json::read_u32>},
        {"product", Missing::Refused, member<&D::product, json::read_text>},
        {"project", Missing::Default, member<&D::project, project_from_json, project_to_json>},
        {"session", Missing::Default, member<&D::session, project_session_from_json, project_session_to_json>},
        {"workspace", Missing::Default,
         member<&D::workspace, project_workspace_from_json, project_workspace_to_json>},
    }},
    true,
};

}  // namespace

// ---- writers ---------------------------------------------------------------

void loop_region_to_json(json::Writer& w, const LoopRegion& loop) {
  json::write_fields(w, loop, loop_region_table);
}

void beat_grid_to_json(json::Writer& w, const ProjectBeatGrid& grid) {
  json::write_fields(w, grid, beat_grid_table);
}

void stem_mix_state_to_json(json::Writer& w, const StemMixState& state) {
  json::write_fields(w, state, stem_mix_state_table);
}

void audio_metadata_to_json(json::Writer& w, const AudioMetadata& metadata) {
  json::write_fields(w, metadata, audio_metadata_table);
}

void project_to_json(json::Writer& w, const MarrowlineProject& p) {
  json::write_fields(w, p, project_table);
}

void project_session_to_json(json::Writer& w, const MarrowlineProjectSession& s) {
  json::write_fields(w, s, session_table);
}

void project_workspace_to_json(json::Writer& w, const MarrowlineProjectWorkspace& ws) {
  json::write_fields(w, ws, workspace_table);
}

std::string project_document_to_json(const MarrowlineProjectDocument& d) {
  json::Writer w;
  // About 150 bytes per note in each of the two note lists; a guess that
  // saves most regrowth.
  w.reserve(4096 + 150 * (d.project.notes.size() + d.project.chords.size() * 2));
  // The nested writers called through the table all receive this same writer, so the whole
  // document grows in one buffer.
  json::write_fields(w, d, document_table);
  return w.take();
}

// ---- readers ---------------------------------------------------------------

json::DataResult<LoopRegion> loop_region_from_json(Value&& v) {
  return json::read_record(std::move(v), loop_region_table.spec);
}
// Like the other readers here, it takes the value by rvalue and passes it on to be consumed, so a
// caller must not use the value afterwards.
json::DataResult<ProjectBeatGrid> beat_grid_from_json(Value&& v) {
  return json::read_record(std::move(v), beat_grid_table.spec);
}
json::DataResult<StemMixState> stem_mix_state_from_json(Value&& v) {
  return json::read_record(std::move(v), stem_mix_state_table.spec);
}
json::DataResult<AudioMetadata> audio_metadata_from_json(Value&& v) {
  return json::read_record(std::move(v), audio_metadata_table.spec);
}
// The one reader without a table: the keys of this object are data themselves, not a fixed set of
// names.
json::DataResult<std::map<std::string, std::string>> stem_paths_from_json(Value&& v) {
  return json::read_text_map(std::move(v));
}
json::DataResult<MarrowlineProjectSession> project_session_from_json(Value&& v) {
  return json::read_record(std::move(v), session_table.spec);
}
json::DataResult<MarrowlineProjectWorkspace> project_workspace_from_json(Value&& v) {
  return json::read_record(std::move(v), workspace_table.spec);
}
json::DataResult<MarrowlineProject> project_from_json(Value&& v) {
  return json::read_record(std::move(v), project_table.spec);
}
// Success means only that the shape is right. A document with an unknown version or another
// product reads without an error.
json::DataResult<MarrowlineProjectDocument> project_document_from_json(Value&& v) {
  return json::read_record(std::move(v), document_table.spec);
}

// ---- checks ----------------------------------------------------------------

Result<void, TextError> check_project_document(const MarrowlineProjectDocument& d) {
  // The product comes before the version, so a foreign file is reported by its product, whatever
  // version number it carries. White space around the name is forgiven in the comparison, but the
  // message quotes the text as it was stored.
  if (trim_unicode_white_space(d.product) != kProjectProduct) {
    return text_error(fmt::format("unsupported project product '{}'", quote_safe_text(d.product)));
  }
  // Both versions are accepted without any conversion. A version 1 document keeps its number
  // through normalizing; only prepare_project_document_for_bundle changes it.
  if (d.schema_version != 1 && d.schema_version != 2) {
    return text_error(fmt::format("unsupported project schema version {}", d.schema_version));
  }
  return {};
}

namespace {

// A NaN would pass through std::clamp and be written as null, which a
// non-optional field refuses on reading: the saved project could not be
// opened again. It takes the field's reading default instead. Not the shared
// clamp_or: an infinity is clamped to the bound here, as stored values
// always have been, where clamp_or would give the default.
template <class F>
F clamp_nan_or(F v, F lo, F hi, F fallback) noexcept {
  // This test has to come first: a NaN compares false with both bounds, so std::clamp would return
  // it unchanged.
  if (std::isnan(v)) return fallback;
  return std::clamp(v, lo, hi);
}

bool blank(std::string_view text) noexcept { return trim_unicode_white_space(text).empty(); }

}  // namespace

// Works on its own copy and cannot report a failure: a value it does not accept is replaced.
// Running it a second time changes nothing more, since each replacement passes the test that led
// to it.
MarrowlineProjectDocument normalize_project_document(MarrowlineProjectDocument d) {
  d.product = std::string(kProjectProduct);
  // The test for presence comes first because blank reads the text. A tuning of spaces becomes
  // "standard" too, while other text stays, known or not.
  if (!d.project.bass_tuning || blank(*d.project.bass_tuning)) d.project.bass_tuning = "standard";
  // Same reason as clamp_nan_or: a non-finite key confidence, note
  // confidence or peak would be written as null and refuse the document. A
  // number past the float range reads as an infinity.
  if (d.project.key_signature && !std::isfinite(d.project.key_signature->confidence)) {
    // There is no range to clamp to here, so an infinity becomes 0 just as a NaN does, unlike the
    // session values below. Finite numbers stay as they are.
    d.project.key_signature->confidence = 0.0f;
  }
  for (TranscriptionTrack& track : d.project.tracks) {
    for (TranscribedNote& note : track.notes) {
      if (!std::isfinite(note.confidence)) note.confidence = 0.0f;
    }
  }
  if (d.project.audio_metadata && !std::isfinite(d.project.audio_metadata->peak_amplitude)) {
    d.project.audio_metadata->peak_amplitude = 0.0f;
  }
  auto& s = d.session;
  // A speed of 0.2 becomes 0.5, an infinity 1.5 and a NaN 1.0. The fallback has to lie within the
  // bounds, as it is returned without being clamped.
  s.speed = clamp_nan_or(s.speed, 0.5, 1.5, 1.0);
  s.pitch_shift = clamp_nan_or(s.pitch_shift, -6.0f, 6.0f, 0.0f);
  s.volume = clamp_nan_or(s.volume, 0.0f, 2.0f, 1.0f);
  auto& w = d.workspace;
  // The lower bound is also the fallback, so a zoom of 0 and a NaN both end at 1.
  w.zoom_level = clamp_nan_or(w.zoom_level, 1.0f, 48.0f, 1.0f);
  if (blank(w.quantize_grid)) w.quantize_grid = default_quantize_grid();
  if (blank(w.chord_display_mode)) w.chord_display_mode = "absolute";
  return d;
}

// Takes the document by value, so a caller that passes a copy keeps its own paths and version. The
// source audio path and the stem paths are dropped.
MarrowlineProjectDocument prepare_project_document_for_bundle(MarrowlineProjectDocument d) {
  d.schema_version = kProjectSchemaVersion;
  d.project.source_audio_path.reset();
  d.project.stem_paths.clear();
  // Normalizing leaves the version and the cleared paths alone, so what was set above holds in the
  // result.
  return normalize_project_document(std::move(d));
}

}  // namespace mln::domain
