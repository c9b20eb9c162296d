#include "engine/domain/project_document.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/ascii_lower.hpp"
#include "core/base/unicode_trim.hpp"
#include "core/base/utf8_text.hpp"
#include "engine/domain/chord_region_json.hpp"

namespace mln::domain {

using json::Missing;
using json::store_field;
using json::Value;

MarrowlineProjectSession default_project_session() {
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

std::string default_quantize_grid() { return "1/16"; }

PlaybackMix parse_playback_mix(std::string_view text) noexcept {
  const std::string t = ascii_lower(trim_unicode_white_space(text));
  if (t == "bass" || t == "bass-only" || t == "bass_only") return PlaybackMix::BassOnly;
  if (t == "no-bass" || t == "no_bass" || t == "backing") return PlaybackMix::NoBass;
  return PlaybackMix::Full;
}

// ---- writers ---------------------------------------------------------------

void loop_region_to_json(json::Writer& w, const LoopRegion& loop) {
  w.begin_object();
  w.key("startMs");
  w.unsigned_integer(loop.start_ms);
  w.key("endMs");
  w.unsigned_integer(loop.end_ms);
  w.key("enabled");
  w.boolean(loop.enabled);
  w.end_object();
}

void stem_mix_state_to_json(json::Writer& w, const StemMixState& state) {
  w.begin_object();
  w.key("volume");
  w.number(state.volume);
  w.key("muted");
  w.boolean(state.muted);
  w.key("soloed");
  w.boolean(state.soloed);
  w.end_object();
}

void audio_metadata_to_json(json::Writer& w, const AudioMetadata& metadata) {
  w.begin_object();
  w.key("path");
  w.string(metadata.path);
  w.key("sampleRate");
  w.unsigned_integer(metadata.sample_rate);
  w.key("channels");
  w.unsigned_integer(metadata.channels);
  w.key("durationMs");
  w.unsigned_integer(metadata.duration_ms);
  w.key("totalFrames");
  w.unsigned_integer(metadata.total_frames);
  w.key("peakAmplitude");
  w.number(metadata.peak_amplitude);
  w.end_object();
}

void project_to_json(json::Writer& w, const MarrowlineProject& p) {
  w.begin_object();
  w.key("title");
  w.string(p.title);
  w.key("sourceFileName");
  w.optional_string(p.source_file_name);
  w.key("sourceAudioPath");
  w.optional_string(p.source_audio_path);
  w.key("audioMetadata");
  if (p.audio_metadata) audio_metadata_to_json(w, *p.audio_metadata); else w.null();
  w.key("bassTuning");
  w.optional_string(p.bass_tuning);
  w.key("tempoBpm");
  w.optional_number(p.tempo_bpm);
  // Files without it keep their bytes, and older readers skip it.
  if (p.bar_origin_ms && *p.bar_origin_ms != 0) {
    w.key("barOriginMs");
    w.unsigned_integer(*p.bar_origin_ms);
  }
  w.key("keySignature");
  if (p.key_signature) write_key_signature_json(w, *p.key_signature); else w.null();
  w.key("chords");
  w.begin_array();
  for (const auto& region : p.chords) write_chord_region_json(w, region);
  w.end_array();
  w.key("notes");
  w.begin_array();
  for (const auto& note : p.notes) fingering_input_to_json(w, note);
  w.end_array();
  w.key("bassTab");
  if (p.bass_tab) tab_string_to_json(w, *p.bass_tab); else w.null();
  w.key("sheetMusic");
  if (p.sheet_music) sheet_music_to_json(w, *p.sheet_music); else w.null();
  w.key("drumTab");
  if (p.drum_tab) drum_tab_to_json(w, *p.drum_tab); else w.null();
  w.key("tracks");
  w.begin_array();
  for (const auto& track : p.tracks) transcription_track_to_json(w, track);
  w.end_array();
  w.key("stemPaths");
  w.begin_object();
  for (const auto& [name, path] : p.stem_paths) {
    w.key(name);
    w.string(path);
  }
  w.end_object();
  w.end_object();
}

void project_session_to_json(json::Writer& w, const MarrowlineProjectSession& s) {
  w.begin_object();
  w.key("speed");
  w.number(s.speed);
  w.key("pitchShift");
  w.number(s.pitch_shift);
  w.key("loopRegion");
  if (s.loop_region) loop_region_to_json(w, *s.loop_region); else w.null();
  w.key("playbackMix");
  w.string(s.playback_mix);
  if (s.stem_mix) {  // the one session key left out when absent
    w.key("stemMix");
    w.begin_array();
    for (const auto& state : *s.stem_mix) stem_mix_state_to_json(w, state);
    w.end_array();
  }
  w.key("volume");
  w.number(s.volume);
  w.key("bassVolume");
  w.optional_number(s.bass_volume);
  w.key("backingVolume");
  w.optional_number(s.backing_volume);
  w.key("positionMs");
  w.unsigned_integer(s.position_ms);
  w.end_object();
}

void project_workspace_to_json(json::Writer& w, const MarrowlineProjectWorkspace& ws) {
  w.begin_object();
  w.key("zoomLevel");
  w.number(ws.zoom_level);
  w.key("scrollMs");
  w.unsigned_integer(ws.scroll_ms);
  w.key("quantizeGrid");
  w.string(ws.quantize_grid);
  w.key("snapToGrid");
  w.boolean(ws.snap_to_grid);
  w.key("chordDisplayMode");
  w.string(ws.chord_display_mode);
  w.key("followPlayhead");
  w.boolean(ws.follow_playhead);
  w.end_object();
}

std::string project_document_to_json(const MarrowlineProjectDocument& d) {
  json::Writer w;
  // About 150 bytes per note in each of the two note lists; a guess that
  // saves most regrowth.
  w.reserve(4096 + 150 * (d.project.notes.size() + d.project.chords.size() * 2));
  w.begin_object();
  w.key("schemaVersion");
  w.unsigned_integer(d.schema_version);
  w.key("product");
  w.string(d.product);
  w.key("project");
  project_to_json(w, d.project);
  w.key("session");
  project_session_to_json(w, d.session);
  w.key("workspace");
  project_workspace_to_json(w, d.workspace);
  w.end_object();
  return w.take();
}

// ---- readers ---------------------------------------------------------------

namespace {

template <class T>
using R = json::DataResult<T>;

R<std::optional<std::string>> read_optional_text(Value&& v) {
  return json::read_optional(std::move(v), json::read_text);
}
R<std::optional<float>> read_optional_f32(Value&& v) {
  return json::read_optional(std::move(v), json::read_f32);
}
R<std::optional<std::uint64_t>> read_optional_u64(Value&& v) {
  return json::read_optional(std::move(v), json::read_u64);
}

const json::RecordSpec<LoopRegion, 3> loop_region_spec{
    "LoopRegion",
    {{
        {"startMs", Missing::Refused, &store_field<&LoopRegion::start_ms, json::read_u64>},
        {"endMs", Missing::Refused, &store_field<&LoopRegion::end_ms, json::read_u64>},
        {"enabled", Missing::Refused, &store_field<&LoopRegion::enabled, json::read_boolean>},
    }},
};

const json::RecordSpec<StemMixState, 3> stem_mix_state_spec{
    "StemMixState",
    {{
        {"volume", Missing::Refused, &store_field<&StemMixState::volume, json::read_f32>},
        {"muted", Missing::Refused, &store_field<&StemMixState::muted, json::read_boolean>},
        {"soloed", Missing::Refused, &store_field<&StemMixState::soloed, json::read_boolean>},
    }},
};

const json::RecordSpec<AudioMetadata, 6> audio_metadata_spec{
    "AudioMetadata",
    {{
        {"path", Missing::Refused, &store_field<&AudioMetadata::path, json::read_text>},
        {"sampleRate", Missing::Refused, &store_field<&AudioMetadata::sample_rate, json::read_u32>},
        {"channels", Missing::Refused, &store_field<&AudioMetadata::channels, json::read_u16>},
        {"durationMs", Missing::Refused, &store_field<&AudioMetadata::duration_ms, json::read_u64>},
        {"totalFrames", Missing::Refused, &store_field<&AudioMetadata::total_frames, json::read_u64>},
        {"peakAmplitude", Missing::Refused, &store_field<&AudioMetadata::peak_amplitude, json::read_f32>},
    }},
};

R<std::optional<LoopRegion>> read_optional_loop(Value&& v) {
  return json::read_optional(std::move(v), loop_region_from_json);
}

R<std::optional<std::array<StemMixState, 3>>> read_stem_mix(Value&& v) {
  return json::read_optional(std::move(v), [](Value&& a) {
    return json::read_fixed_array<3>(std::move(a), "an array of length 3", stem_mix_state_from_json);
  });
}

const json::RecordSpec<MarrowlineProjectSession, 9> session_spec{
    "MarrowlineProjectSession",
    {{
        {"speed", Missing::Default, &store_field<&MarrowlineProjectSession::speed, json::read_f64>},
        {"pitchShift", Missing::Default, &store_field<&MarrowlineProjectSession::pitch_shift, json::read_f32>},
        {"loopRegion", Missing::Default, &store_field<&MarrowlineProjectSession::loop_region, read_optional_loop>},
        {"playbackMix", Missing::Default, &store_field<&MarrowlineProjectSession::playback_mix, json::read_text>},
        {"stemMix", Missing::Default, &store_field<&MarrowlineProjectSession::stem_mix, read_stem_mix>},
        {"volume", Missing::Default, &store_field<&MarrowlineProjectSession::volume, json::read_f32>},
        {"bassVolume", Missing::Default, &store_field<&MarrowlineProjectSession::bass_volume, read_optional_f32>},
        {"backingVolume", Missing::Default, &store_field<&MarrowlineProjectSession::backing_volume, read_optional_f32>},
        {"positionMs", Missing::Default, &store_field<&MarrowlineProjectSession::position_ms, json::read_u64>},
    }},
};

const json::RecordSpec<MarrowlineProjectWorkspace, 6> workspace_spec{
    "MarrowlineProjectWorkspace",
    {{
        {"zoomLevel", Missing::Default, &store_field<&MarrowlineProjectWorkspace::zoom_level, json::read_f32>},
        {"scrollMs", Missing::Default, &store_field<&MarrowlineProjectWorkspace::scroll_ms, json::read_u64>},
        {"quantizeGrid", Missing::Default, &store_field<&MarrowlineProjectWorkspace::quantize_grid, json::read_text>},
        {"snapToGrid", Missing::Default, &store_field<&MarrowlineProjectWorkspace::snap_to_grid, json::read_boolean>},
        {"chordDisplayMode", Missing::Default, &store_field<&MarrowlineProjectWorkspace::chord_display_mode, json::read_text>},
        {"followPlayhead", Missing::Default, &store_field<&MarrowlineProjectWorkspace::follow_playhead, json::read_boolean>},
    }},
};

R<std::optional<AudioMetadata>> read_optional_metadata(Value&& v) {
  return json::read_optional(std::move(v), audio_metadata_from_json);
}
R<std::optional<harmony::KeySignature>> read_optional_key(Value&& v) {
  return json::read_optional(std::move(v), key_signature_from_json);
}
R<std::vector<harmony::ChordRegion>> read_chords(Value&& v) {
  return json::read_list(std::move(v), chord_region_from_wire);
}
R<std::vector<FingeringInput>> read_notes(Value&& v) {
  return json::read_list(std::move(v), fingering_input_from_wire);
}
R<std::optional<TabString>> read_optional_tab(Value&& v) {
  return json::read_optional(std::move(v), tab_string_from_json);
}
R<std::optional<SheetMusic>> read_optional_sheet(Value&& v) {
  return json::read_optional(std::move(v), sheet_music_from_json);
}
R<std::optional<DrumTab>> read_optional_drums(Value&& v) {
  return json::read_optional(std::move(v), drum_tab_from_json);
}
R<std::vector<TranscriptionTrack>> read_tracks(Value&& v) {
  return json::read_list(std::move(v), transcription_track_from_json);
}

using P = MarrowlineProject;
const json::RecordSpec<P, 15> project_spec{
    "MarrowlineProject",
    {{
        {"title", Missing::Default, &store_field<&P::title, json::read_text>},
        {"sourceFileName", Missing::Default, &store_field<&P::source_file_name, read_optional_text>},
        {"sourceAudioPath", Missing::Default, &store_field<&P::source_audio_path, read_optional_text>},
        {"audioMetadata", Missing::Default, &store_field<&P::audio_metadata, read_optional_metadata>},
        {"bassTuning", Missing::Default, &store_field<&P::bass_tuning, read_optional_text>},
        {"tempoBpm", Missing::Default, &store_field<&P::tempo_bpm, read_optional_f32>},
        {"barOriginMs", Missing::Default, &store_field<&P::bar_origin_ms, read_optional_u64>},
        {"keySignature", Missing::Default, &store_field<&P::key_signature, read_optional_key>},
        {"chords", Missing::Default, &store_field<&P::chords, read_chords>},
        {"notes", Missing::Default, &store_field<&P::notes, read_notes>},
        {"bassTab", Missing::Default, &store_field<&P::bass_tab, read_optional_tab>},
        {"sheetMusic", Missing::Default, &store_field<&P::sheet_music, read_optional_sheet>},
        {"drumTab", Missing::Default, &store_field<&P::drum_tab, read_optional_drums>},
        {"tracks", Missing::Default, &store_field<&P::tracks, read_tracks>},
        {"stemPaths", Missing::Default, &store_field<&P::stem_paths, stem_paths_from_json>},
    }},
};

using D = MarrowlineProjectDocument;
const json::RecordSpec<D, 5> document_spec{
    "MarrowlineProjectDocument",
    {{
        {"schemaVersion", Missing::Refused, &store_field<&D::schema_version, json::read_u32>},
        {"product", Missing::Refused, &store_field<&D::product, json::read_text>},
        {"project", Missing::Default, &store_field<&D::project, project_from_json>},
        {"session", Missing::Default, &store_field<&D::session, project_session_from_json>},
        {"workspace", Missing::Default, &store_field<&D::workspace, project_workspace_from_json>},
    }},
    true,
};

}  // namespace

json::DataResult<LoopRegion> loop_region_from_json(Value&& v) {
  return json::read_record(std::move(v), loop_region_spec);
}
json::DataResult<StemMixState> stem_mix_state_from_json(Value&& v) {
  return json::read_record(std::move(v), stem_mix_state_spec);
}
json::DataResult<AudioMetadata> audio_metadata_from_json(Value&& v) {
  return json::read_record(std::move(v), audio_metadata_spec);
}
json::DataResult<std::map<std::string, std::string>> stem_paths_from_json(Value&& v) {
  return json::read_text_map(std::move(v));
}
json::DataResult<MarrowlineProjectSession> project_session_from_json(Value&& v) {
  return json::read_record(std::move(v), session_spec);
}
json::DataResult<MarrowlineProjectWorkspace> project_workspace_from_json(Value&& v) {
  return json::read_record(std::move(v), workspace_spec);
}
json::DataResult<MarrowlineProject> project_from_json(Value&& v) {
  return json::read_record(std::move(v), project_spec);
}
json::DataResult<MarrowlineProjectDocument> project_document_from_json(Value&& v) {
  return json::read_record(std::move(v), document_spec);
}

// ---- checks ----------------------------------------------------------------

Result<void, TextError> check_project_document(const MarrowlineProjectDocument& d) {
  if (trim_unicode_white_space(d.product) != kProjectProduct) {
    return text_error(fmt::format("unsupported project product '{}'", quote_safe_text(d.product)));
  }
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
  if (std::isnan(v)) return fallback;
  return std::clamp(v, lo, hi);
}

bool blank(std::string_view text) noexcept { return trim_unicode_white_space(text).empty(); }

}  // namespace

MarrowlineProjectDocument normalize_project_document(MarrowlineProjectDocument d) {
  d.product = std::string(kProjectProduct);
  if (!d.project.bass_tuning || blank(*d.project.bass_tuning)) d.project.bass_tuning = "standard";
  // Same reason as clamp_nan_or: a non-finite key confidence would be written
  // as null and refuse the document.
  if (d.project.key_signature && !std::isfinite(d.project.key_signature->confidence)) {
    d.project.key_signature->confidence = 0.0f;
  }
  auto& s = d.session;
  s.speed = clamp_nan_or(s.speed, 0.5, 1.5, 1.0);
  s.pitch_shift = clamp_nan_or(s.pitch_shift, -6.0f, 6.0f, 0.0f);
  s.volume = clamp_nan_or(s.volume, 0.0f, 2.0f, 1.0f);
  auto& w = d.workspace;
  w.zoom_level = clamp_nan_or(w.zoom_level, 1.0f, 48.0f, 1.0f);
  if (blank(w.quantize_grid)) w.quantize_grid = default_quantize_grid();
  if (blank(w.chord_display_mode)) w.chord_display_mode = "absolute";
  return d;
}

MarrowlineProjectDocument prepare_project_document_for_bundle(MarrowlineProjectDocument d) {
  d.schema_version = kProjectSchemaVersion;
  d.project.source_audio_path.reset();
  d.project.stem_paths.clear();
  return normalize_project_document(std::move(d));
}

}  // namespace mln::domain
