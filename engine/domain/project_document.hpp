#pragma once
// The versioned project document: its records, JSON text and checks.
//
//   MarrowlineProjectDocument   envelope: schema version, product, parts
//   MarrowlineProject           content (chords, notes, tab, tracks, ...)
//   MarrowlineProjectSession    playback state
//   MarrowlineProjectWorkspace  editor view state
//   project_document_to_json    the pretty text stored as project.json
//   project_document_from_json  a parsed tree (taken over) to the document
//   check / normalize / prepare_project_document_for_bundle
//
// Struct defaults are the values a reader gives a missing key. A missing
// `session` or `workspace` member takes the different defaults of
// default_project_session() and default_project_workspace().

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/harmony/chord_region.hpp"
#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "engine/domain/audio_metadata.hpp"
#include "engine/domain/fingering.hpp"
#include "engine/domain/project_records.hpp"

namespace mln::domain {

inline constexpr std::uint32_t kProjectSchemaVersion = 2;
inline constexpr std::string_view kProjectProduct = "marrowline";

struct LoopRegion {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  bool enabled = false;

  friend bool operator==(const LoopRegion&, const LoopRegion&) = default;
};

struct StemMixState {
  float volume = 1.0f;
  bool muted = false;
  bool soloed = false;

  friend bool operator==(const StemMixState&, const StemMixState&) = default;
};

enum class PlaybackMix : std::uint8_t { Full, BassOnly, NoBass };

struct MarrowlineProjectSession {
  double speed = 1.0;
  float pitch_shift = 0.0f;
  std::optional<LoopRegion> loop_region{};
  std::string playback_mix{};  // "full", "bass-only", "no-bass"
  std::optional<std::array<StemMixState, 3>> stem_mix{};  // bass, backing, synth
  float volume = 1.0f;
  std::optional<float> bass_volume{};
  std::optional<float> backing_volume{};
  std::uint64_t position_ms = 0;

  friend bool operator==(const MarrowlineProjectSession&, const MarrowlineProjectSession&) = default;
};

struct MarrowlineProjectWorkspace {
  float zoom_level = 1.0f;
  std::uint64_t scroll_ms = 0;
  std::string quantize_grid = "1/16";
  bool snap_to_grid = true;
  std::string chord_display_mode{};  // "degree" or "absolute"
  bool follow_playhead = true;

  friend bool operator==(const MarrowlineProjectWorkspace&, const MarrowlineProjectWorkspace&) = default;
};

// The beat grid the bars follow. A uniform one is `count` beats every
// `period_ms` from `first_ms` and lists no beats; a tracked one lists them.
struct ProjectBeatGrid {
  double first_ms = 0.0;
  double period_ms = 0.0;
  std::uint32_t count = 0;
  std::optional<std::vector<double>> beats_ms{};

  friend bool operator==(const ProjectBeatGrid&, const ProjectBeatGrid&) = default;
};

struct MarrowlineProject {
  std::string title{};
  std::optional<std::string> source_file_name{};
  std::optional<std::string> source_audio_path{};
  std::optional<AudioMetadata> audio_metadata{};
  std::optional<std::string> bass_tuning{};  // "standard", "drop-d", "standard-5"
  std::optional<float> tempo_bpm{};
  std::optional<std::uint64_t> bar_origin_ms{};  // written only when not 0
  std::optional<ProjectBeatGrid> beat_grid{};    // written only when present
  std::optional<harmony::KeySignature> key_signature{};
  std::vector<harmony::ChordRegion> chords{};
  std::vector<FingeringInput> notes{};
  std::optional<TabString> bass_tab{};
  std::optional<SheetMusic> sheet_music{};
  std::optional<DrumTab> drum_tab{};
  std::vector<TranscriptionTrack> tracks{};
  std::map<std::string, std::string> stem_paths{};  // stem name to file path

  friend bool operator==(const MarrowlineProject&, const MarrowlineProject&) = default;
};

MarrowlineProjectSession default_project_session();
MarrowlineProjectWorkspace default_project_workspace();
std::string default_quantize_grid();

struct MarrowlineProjectDocument {
  std::uint32_t schema_version = kProjectSchemaVersion;
  std::string product{kProjectProduct};
  MarrowlineProject project{};
  MarrowlineProjectSession session = default_project_session();
  MarrowlineProjectWorkspace workspace = default_project_workspace();

  friend bool operator==(const MarrowlineProjectDocument&, const MarrowlineProjectDocument&) = default;
};

// Trimmed, ASCII case folded: "bass", "bass-only", "bass_only" are BassOnly;
// "no-bass", "no_bass", "backing" NoBass; anything else Full.
PlaybackMix parse_playback_mix(std::string_view text) noexcept;

// Writers.
std::string project_document_to_json(const MarrowlineProjectDocument& document);
void project_to_json(json::Writer& w, const MarrowlineProject& project);
void project_session_to_json(json::Writer& w, const MarrowlineProjectSession& session);
void project_workspace_to_json(json::Writer& w, const MarrowlineProjectWorkspace& workspace);
void loop_region_to_json(json::Writer& w, const LoopRegion& loop);
void beat_grid_to_json(json::Writer& w, const ProjectBeatGrid& grid);
void stem_mix_state_to_json(json::Writer& w, const StemMixState& state);
void audio_metadata_to_json(json::Writer& w, const AudioMetadata& metadata);

// Readers. Failures are record errors without position; the opening code
// shows them inside "Invalid project data: {}".
json::DataResult<MarrowlineProjectDocument> project_document_from_json(json::Value&& v);
json::DataResult<MarrowlineProject> project_from_json(json::Value&& v);
json::DataResult<MarrowlineProjectSession> project_session_from_json(json::Value&& v);
json::DataResult<MarrowlineProjectWorkspace> project_workspace_from_json(json::Value&& v);
json::DataResult<LoopRegion> loop_region_from_json(json::Value&& v);
json::DataResult<ProjectBeatGrid> beat_grid_from_json(json::Value&& v);
json::DataResult<StemMixState> stem_mix_state_from_json(json::Value&& v);
json::DataResult<AudioMetadata> audio_metadata_from_json(json::Value&& v);
json::DataResult<std::map<std::string, std::string>> stem_paths_from_json(json::Value&& v);

// "unsupported project product '{}'" (product trimmed must be "marrowline")
// or "unsupported project schema version {}" (must be 1 or 2).
Result<void, TextError> check_project_document(const MarrowlineProjectDocument& document);

// Product set, blank tuning to "standard", speed 0.5..1.5, pitch shift
// -6..6, volume 0..2, zoom 1..48, blank grid "1/16", blank display mode
// "absolute".
MarrowlineProjectDocument normalize_project_document(MarrowlineProjectDocument document);

// Schema 2, no source path, no stem paths, then normalized.
MarrowlineProjectDocument prepare_project_document_for_bundle(MarrowlineProjectDocument document);

}  // namespace mln::domain
