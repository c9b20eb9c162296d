#pragma once
// The in-memory document the editor works on, and the values derived from it
// that playback, the views and the exports read.
//
//   SessionDocument, new_session_document   the record and a blank one
//   session_tempo_bpm, session_length_ms    tempo rule and session length
//   document_bar_grid                       the beats and bars everything lays notes on
//   usable_grid_beats                       the one rule a grid is kept by, taken in and read back
//   adopt_beat_grid                         an analysis's grid, bar 1 and tempo taken in
//   bar_beat_at                             deck position (four beats a bar)
//   effective_track_gains                   strip gains after mute and solo
//   ExportDocument, build_export_document   the copy handed to the exports
//   bass_tab_from_notes, bass_track_from_notes
//
// The document belongs to the UI thread; every function here is pure.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/bar_grid/bar_grid.hpp"
#include "core/harmony/chord_region.hpp"
#include "core/playback/playback_status.hpp"
#include "core/waveform/waveform_overview.hpp"
#include "engine/domain/audio_metadata.hpp"
#include "engine/domain/fingering.hpp"
#include "engine/domain/note.hpp"
#include "engine/domain/project_document.hpp"
#include "engine/domain/project_records.hpp"
#include "engine/domain/tuning.hpp"

namespace mln::domain {

using waveform::WaveformColumn;

// Quantize grid indices: "1/4", "1/8", "1/16", "1/32".
inline constexpr std::uint8_t kQuantizeGridSixteenth = 2;

struct SessionDocument {
  // Recording and files.
  std::string title{};
  std::optional<std::string> source_name{};
  // Paths keep their bytes (a file name need not be valid UTF-8); they become
  // text only for display and for the project file.
  std::optional<std::filesystem::path> source_path{};
  std::optional<std::filesystem::path> project_path{};
  std::optional<AudioMetadata> audio_metadata{};
  std::map<std::string, std::string> stem_paths{};  // stored names only: never opened
  bool stems_available = false;
  bool is_demo = false;

  // Overview and musical content.
  std::vector<WaveformColumn> waveform{};
  std::vector<std::vector<WaveformColumn>> waveform_levels{};
  std::vector<Note> notes{};  // in sort_notes order
  std::uint64_t next_note_id = kNoteIdCounterWithoutIds;
  std::vector<harmony::ChordRegion> chord_regions{};  // normalised
  std::optional<harmony::KeySignature> key_signature{};
  std::optional<float> tempo_bpm{};
  // Where bar 1 starts: the beat nearest the first note when the analysis
  // found a grid, else 0. Bars before it count down from 0.
  std::uint64_t bar_origin_ms = 0;
  // The analysis's beat grid (ms, ascending), which the bars follow; empty
  // without one, and then the bars run at the tempo from the bar origin.
  // With a grid the tempo is the grid's own.
  std::vector<double> beat_grid_ms{};
  Tuning tuning = Tuning::Standard;

  // Mixer and transport.
  StemMixState bass_strip{};
  StemMixState backing_strip{};
  StemMixState synth_strip{};
  float master_gain = 1.0f;   // 0..2
  double speed = 1.0;         // 0.5..1.5
  float pitch_shift = 0.0f;   // semitones, -6..6
  std::optional<LoopRegion> loop_region{};
  playback::PlaybackStatus transport_status{};
  // The meters show a blended master level instead of the master gain. Set
  // in the demo and in documents read from a project; a view action clears it.
  bool meter_blend = false;

  // View.
  std::uint64_t scroll_ms = 0;
  float zoom = 1.0f;  // 1..48
  bool snap_to_grid = true;
  std::uint8_t quantize_grid = kQuantizeGridSixteenth;
  bool show_degrees = false;
  bool follow_playhead = true;
  bool dirty = false;

  friend bool operator==(const SessionDocument&, const SessionDocument&) = default;
};

// The blank document: tempo 120, only the synth strip audible (bass and
// backing muted, synth soloed), the view flags from the user's settings.
SessionDocument new_session_document(bool show_degrees, bool follow_playhead);

// The tempo when present, finite and above 20 BPM, else 120.
float session_tempo_bpm(const std::optional<float>& tempo_bpm) noexcept;

// The largest of the audio duration and every note and chord end, at least
// 1000 ms with audio and eight bars of the tempo (at least 16000 ms) without.
std::uint64_t session_length_ms(const SessionDocument& document) noexcept;

struct BarBeat {
  std::int64_t bar = 1;  // 0 for the bar before bar 1, negative before that
  std::uint32_t beat = 1;
  std::uint32_t sixteenth = 1;

  friend bool operator==(const BarBeat&, const BarBeat&) = default;
};

// The grid of `document_bar_grid` for a document's three values.
bar_grid::BarGrid bar_grid_of(std::span<const double> beat_grid_ms, std::uint64_t bar_origin_ms,
                              const std::optional<float>& tempo_bpm);

// The beat grid with bar 1 at the bar origin; without a usable grid, beats
// at the session tempo from the bar origin.
bar_grid::BarGrid document_bar_grid(const SessionDocument& document);

// Of two beats closer than this share of the grid's mean beat the later is
// no beat: two onsets on one beat make one.
inline constexpr double kClosestBeatShare = 0.25;

// The beats a list makes, as the document keeps them and reads them back:
// finite, ascending, with a beat closer than kClosestBeatShare of the mean
// beat to the one kept before it dropped until none is (the mean grows as
// beats go); empty when they make no grid (see BarGrid::from_beats).
std::vector<double> usable_grid_beats(std::vector<double> beats_ms);

// An analysis's beats as the document keeps them: usable_grid_beats in ms,
// exact multiples of the period where they are uniform to 0.1 ms.
std::vector<double> grid_beats_ms(std::span<const float> beat_times_s);

// `count` beats every `period_ms` from `first_ms`, the period settled so
// that the list's own mean interval is that period again (so a grid saved
// as period and phase reads back to the same beats).
std::vector<double> uniform_beats_ms(double first_ms, double period_ms, std::size_t count);

// Takes in a grid, its bar 1 and the tempo: the grid's own tempo where the
// beats make a grid, else `tempo_bpm` when given.
void adopt_beat_grid(SessionDocument& document, std::span<const float> beat_times_s, std::uint64_t bar_origin_ms,
                     const std::optional<float>& tempo_bpm);

// Counted from 1, four beats to the bar, bar 1 starting at the document's
// bar origin, along the document's grid.
BarBeat bar_beat_at(const SessionDocument& document, std::uint64_t position_ms);

// The grid beat nearest the first note's start (the earlier one on a tie;
// the step before the first beat counts, as no earlier than 0 ms), the
// first beat when there are no notes, 0 without a grid. Beats in seconds,
// any order; negative and non-finite ones are ignored.
std::uint64_t bar_origin_from_grid(std::span<const float> beat_times_s, std::span<const Note> notes) noexcept;

struct TrackGains {
  float bass = 0.0f;
  float backing = 0.0f;
  float synth = 0.0f;

  friend bool operator==(const TrackGains&, const TrackGains&) = default;
};

// Strip volume times master gain (each clamped to 0..2, non-finite as 1);
// mute wins over solo, and while any strip is soloed only soloed ones sound.
TrackGains effective_track_gains(const SessionDocument& document) noexcept;

struct ExportDocument {
  std::string title{};
  std::string tuning_key{};
  std::vector<harmony::ChordRegion> chord_regions{};
  std::vector<FingeringInput> notes{};
  TabString bass_tab{};
  std::vector<TranscriptionTrack> tracks{};
  std::optional<harmony::KeySignature> key_signature{};  // effective_key
  std::map<std::string, std::string> stem_paths{};
  float tempo_bpm = 120.0f;
  std::uint64_t bar_origin_ms = 0;
  std::vector<double> beat_grid_ms{};

  friend bool operator==(const ExportDocument&, const ExportDocument&) = default;
};

ExportDocument build_export_document(const SessionDocument& document);

// One list per string of the tuning, highest first; a note on a string past
// the last lands in the last list.
TabString bass_tab_from_notes(const SessionDocument& document);

// Exactly one track, "bass-main", holding every note.
std::vector<TranscriptionTrack> bass_track_from_notes(const SessionDocument& document);

}  // namespace mln::domain
