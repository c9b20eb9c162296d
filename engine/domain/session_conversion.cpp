/*
 * Converts between the live session and the project document that is stored. Saving limits the
 * numbers, writes the beat grid in its shortest exact form and stores the notes three ways, as a
 * plain list, a tab and a track. Reading normalizes the document first, takes the notes from the
 * first of those forms that has some, and replaces values it cannot use with defaults instead of
 * failing. The order matters on reading: the tuning comes before the notes, the named mix before
 * the stored strips, and bar 1 last, because its check needs the finished notes and grid.
 */
#include "engine/domain/session_conversion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "core/base/clamp_or.hpp"
#include "core/base/numeric.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/unicode_trim.hpp"
#include "core/base/utf8_text.hpp"
#include "engine/domain/chord_region_json.hpp"
#include "engine/domain/note_ops.hpp"
#include "engine/domain/note_records.hpp"

namespace mln::domain {
namespace {

// The position in this list is the grid number the session holds, so the order must not change.
constexpr std::array<std::string_view, 4> kGridTexts{"1/4", "1/8", "1/16", "1/32"};

// More beats than 24 hours at 300 BPM is no grid a file should make us build.
constexpr std::uint32_t kMaxGridBeats = 432000;
// Measured in beats, not milliseconds: with beats 500 ms apart it allows 125 ms either way.
constexpr double kOriginBeatSlack = 0.25;

// A uniform grid saves as its phase and period, a tracked one as its beats.
std::optional<ProjectBeatGrid> project_beat_grid(const std::vector<double>& beats) {
  // One beat has no interval to take a period from, and it would make the division below one by
  // zero.
  if (beats.size() < 2) return std::nullopt;
  ProjectBeatGrid grid;
  grid.first_ms = beats.front();
  // The mean interval: n beats have n - 1 gaps, so 0, 500, 1000 gives 1000 / 2 = 500.
  grid.period_ms = (beats.back() - beats.front()) / static_cast<double>(beats.size() - 1);
  // Limited before the cast, so a large size cannot wrap, and so the count stays within what
  // beats_of accepts.
  grid.count = static_cast<std::uint32_t>(std::min<std::size_t>(beats.size(), kMaxGridBeats));
  // The grid is rebuilt with the function the reader uses and compared exactly. Beats at 0, 500
  // and 1010 have a mean of 505 and rebuild as 0, 505, 1010, so the list itself is stored.
  if (uniform_beats_ms(grid.first_ms, grid.period_ms, beats.size()) != beats) grid.beats_ms = beats;
  return grid;
}

// The beats of a read grid, or none when they make no grid: the rule the
// analysis's grid was kept by (usable_grid_beats), so a list 1 ms apart
// with one beat far off to bring up the mean draws no bars of 4 ms.
std::vector<double> beats_of(const ProjectBeatGrid& grid) {
  std::vector<double> beats;
  // Listed beats win over phase and period, which for a tracked grid are only a summary.
  if (grid.beats_ms) {
    beats = *grid.beats_ms;
  } else if (grid.count <= kMaxGridBeats && std::isfinite(grid.first_ms) && std::isfinite(grid.period_ms)) {
    // The count and both numbers are checked before anything is built, so a huge count costs no
    // memory and NaN or infinity makes no beats. A grid refused here goes on as an empty list.
    beats = uniform_beats_ms(grid.first_ms, grid.period_ms, grid.count);
  }
  return usable_grid_beats(std::move(beats));
}

// Bar 1 as stored when the document can use it: inside the session and on a
// beat of its grid (a quarter of a beat either way; without a grid the beats
// run from bar 1 itself). Else it is set aside as an unusable grid is, and
// bar 1 starts at 0, as when none is stored.
std::uint64_t usable_bar_origin(const SessionDocument& d, std::uint64_t origin) {
  // The session length itself is already outside, since bar 1 would then start where the session
  // ends.
  if (origin == 0 || origin >= session_length_ms(d)) return 0;
  if (d.beat_grid_ms.empty()) return origin;
  const auto grid = bar_grid::BarGrid::from_beats(d.beat_grid_ms, d.beat_grid_ms.front());
  if (!grid) return 0;
  const double beat = grid->beat_at(static_cast<double>(origin));
  // The distance to the nearest beat decides. With beats every 500 ms from 0, an origin of 1100 is
  // beat 2.2 and is kept, while 1200 is beat 2.4 and gives 0. A kept origin is returned as stored,
  // not moved onto the beat.
  return std::abs(beat - std::round(beat)) <= kOriginBeatSlack ? origin : 0;
}

// One range for the master and all strips: 3.0 becomes 2.0, and 1.0 is the fallback.
float clamp_gain(float value) noexcept { return clamp_or(value, 0.0f, 2.0f, 1.0f); }

// A number past the end of the list is written as a sixteenth grid and does not read outside the
// array.
std::string_view grid_text(std::uint8_t grid) noexcept {
  return grid < kGridTexts.size() ? kGridTexts[grid] : kGridTexts[kQuantizeGridSixteenth];
}

// The error_code overload makes a missing or unreadable path a plain false instead of an
// exception. Links are followed, so a link to a regular file passes.
bool names_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// A project file can name any local path as its source: only a regular file
// is kept, so the worker never decodes from a device, a fifo or a folder.
std::optional<std::filesystem::path> regular_file_path(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::filesystem::path path(*text);
  // A source that has been moved or deleted is dropped as well. The session still opens, and
  // saving it again then stores no source path.
  if (!names_regular_file(path)) return std::nullopt;
  return path;
}

// The file holds text: a path whose name is not valid UTF-8 has no text that
// names it, and is left out rather than stored as a name of another file.
std::optional<std::string> source_path_text(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  std::string text = path_text(*path);
  // The text is turned back into a path and looked up, which proves that it still names a file. A
  // source that is gone at the time of saving is left out too.
  if (!names_regular_file(std::filesystem::path(text))) return std::nullopt;
  return text;
}

// Only the volume is limited; mute and solo pass through.
StemMixState clamped_strip(StemMixState strip) noexcept {
  strip.volume = clamp_gain(strip.volume);
  return strip;
}

// Notes come out string by string, not in time order, so the caller has to sort them. Ids are
// handed out in that same string order.
std::vector<Note> notes_from_tab(const TabString& tab, Tuning tuning, NoteIdCounter& ids) {
  const std::uint64_t last_string = last_string_index(tuning);
  std::vector<Note> notes;
  for (std::size_t i = 0; i < tab.strings.size(); ++i) {
    for (const ProjectTabNote& tab_note : tab.strings[i]) {
      // Lists beyond the strings of this tuning go to its last string instead of being lost: with
      // a last index of 3, the list at 4 lands on string 3.
      const std::uint64_t string = std::min<std::uint64_t>(i, last_string);
      Note note;
      note.id = ids.next();
      note.source_stem = "bass";
      note.start_ms = seconds_to_ms(tab_note.start_s);
      // A note of zero length would have no extent in the editor, so it is stretched to the
      // shortest length.
      const std::uint64_t length = std::max(seconds_to_ms(tab_note.duration_s), kShortestNoteMs);
      note.end_ms = saturating_add(note.start_ms, length);
      note.string = string;
      // The pitch is worked out from tuning, string and fret. The pitch stored with the tab note
      // is not used, so position and pitch agree even when the two differ in the file.
      note.pitch = pitch_at_position(tuning, string, tab_note.fret).pitch;
      note.fret = tab_note.fret;
      note.velocity = tab_note.velocity;
      // A tab note stores no confidence, so it counts as certain.
      note.confidence = 1.0f;
      note.technique = Technique::Normal;
      notes.push_back(std::move(note));
    }
  }
  return notes;
}

}  // namespace

// Reduces three strips to one of three names, which loses detail. The exact strips are stored
// beside the name and win when read.
PlaybackMix playback_mix_of_strips(const SessionDocument& d) noexcept {
  const StemMixState& bass = d.bass_strip;
  const StemMixState& backing = d.backing_strip;
  const StemMixState& synth = d.synth_strip;
  if (synth.soloed && bass.muted && backing.muted) return PlaybackMix::Full;
  if (bass.soloed && backing.muted && synth.muted) return PlaybackMix::BassOnly;
  // Needs an open backing strip and a silent synth. With the bass muted but the synth audible, the
  // mix has no name of its own and counts as Full.
  if (bass.muted && !backing.muted && !backing.soloed && synth.muted && !synth.soloed) {
    return PlaybackMix::NoBass;
  }
  return PlaybackMix::Full;
}

std::string_view playback_mix_text(PlaybackMix mix) noexcept {
  switch (mix) {
    case PlaybackMix::BassOnly: return "bass-only";
    case PlaybackMix::NoBass: return "no-bass";
    // Full leaves the switch and shares the last return with any value outside the enum.
    case PlaybackMix::Full: break;
  }
  return "full";
}

// Builds a fresh document and leaves the session untouched.
MarrowlineProjectDocument session_to_project_document(const SessionDocument& d) {
  MarrowlineProjectDocument out;
  out.schema_version = kProjectSchemaVersion;
  out.product = std::string(kProjectProduct);

  MarrowlineProject& p = out.project;
  p.title = d.title;
  p.source_file_name = d.source_name;
  p.source_audio_path = source_path_text(d.source_path);
  p.audio_metadata = d.audio_metadata;
  p.bass_tuning = std::string(tuning_key(d.tuning));
  p.tempo_bpm = d.tempo_bpm;
  // Left empty at 0, which keeps the key out of the file; the reader takes a missing origin as 0.
  if (d.bar_origin_ms != 0) p.bar_origin_ms = d.bar_origin_ms;
  p.beat_grid = project_beat_grid(d.beat_grid_ms);
  p.key_signature = d.key_signature;
  p.chords = d.chord_regions;
  p.notes.reserve(d.notes.size());
  // Plain notes keep times, pitch and velocity only. Strings and frets survive through the tab and
  // track built below, which the reader prefers.
  for (const Note& note : d.notes) p.notes.push_back(fingering_input_from_note(note));
  p.bass_tab = bass_tab_from_notes(d);
  // The session has no place for these two, so a document read with them is saved without them.
  p.sheet_music.reset();
  p.drum_tab.reset();
  p.tracks = bass_track_from_notes(d);
  p.stem_paths = d.stem_paths;

  MarrowlineProjectSession& s = out.session;
  s.speed = clamp_or(d.speed, 0.5, 1.5, 1.0);
  s.pitch_shift = clamp_or(d.pitch_shift, -6.0f, 6.0f, 0.0f);
  s.loop_region = d.loop_region;
  s.playback_mix = std::string(playback_mix_text(playback_mix_of_strips(d)));
  // The strips are stored as held, and the reader limits their volumes. This is the only place the
  // synth strip is stored; the two volumes below repeat bass and backing for readers without the
  // strips.
  s.stem_mix = std::array<StemMixState, 3>{d.bass_strip, d.backing_strip, d.synth_strip};
  s.volume = clamp_gain(d.master_gain);
  s.bass_volume = clamp_gain(d.bass_strip.volume);
  s.backing_volume = clamp_gain(d.backing_strip.volume);
  s.position_ms = d.transport_status.position_ms;

  MarrowlineProjectWorkspace& w = out.workspace;
  w.zoom_level = clamp_or(d.zoom, 1.0f, 48.0f, 1.0f);
  w.scroll_ms = d.scroll_ms;
  w.quantize_grid = std::string(grid_text(d.quantize_grid));
  w.snap_to_grid = d.snap_to_grid;
  w.follow_playhead = d.follow_playhead;
  w.chord_display_mode = d.show_degrees ? "degree" : "absolute";
  return out;
}

// Tries the forms from richest to poorest: a bass track, the tab, then the plain notes. The
// sources are never merged, since they describe the same notes and merging would double them.
std::vector<Note> editor_notes_from_project(const MarrowlineProject& project, Tuning tuning,
                                            std::uint64_t& next_note_id) {
  NoteIdCounter ids(next_note_id);
  for (const TranscriptionTrack& track : project.tracks) {
    // A bass track without notes is passed over, so the search goes on to later tracks and then to
    // the tab.
    if (track.instrument == "bass" && !track.notes.empty()) {
      return notes_from_transcribed(track.notes, tuning, ids);
    }
  }
  if (project.bass_tab) {
    std::vector<Note> notes = notes_from_tab(*project.bass_tab, tuning, ids);
    // A tab whose strings are all empty does not hide the plain notes.
    if (!notes.empty()) return notes;
  }
  std::vector<Note> notes;
  notes.reserve(project.notes.size());
  for (const FingeringInput& input : project.notes) {
    notes.push_back(note_from_fingering_input(input, tuning, ids));
  }
  return notes;
}

// Takes the document over and moves its larger parts into the session.
SessionDocument session_from_project_document(MarrowlineProjectDocument stored) {
  MarrowlineProjectDocument doc = normalize_project_document(std::move(stored));
  MarrowlineProject& p = doc.project;
  // These refer into doc, which has to stay alive and in place until the return.
  const MarrowlineProjectSession& s = doc.session;
  const MarrowlineProjectWorkspace& w = doc.workspace;

  SessionDocument out;
  out.tuning = p.bass_tuning ? parse_tuning_name(*p.bass_tuning) : Tuning::Standard;
  // The counter starts from the ids in the stored tracks and advances while notes are made, so it
  // is put into the session only after that.
  std::uint64_t counter = note_id_counter_for_tracks(p.tracks);
  out.notes = editor_notes_from_project(p, out.tuning, counter);
  sort_notes(out.notes);
  out.chord_regions = normalize_chord_regions(std::move(p.chords));
  // Must be read before the stem paths are moved out further down.
  out.stems_available = p.stem_paths.contains("bass");

  // Trimming only tests for a blank title; a title with text keeps its spaces.
  out.title = trim_unicode_white_space(p.title).empty() ? std::string("Untitled Session")
                                                        : std::move(p.title);
  out.source_name = std::move(p.source_file_name);
  out.source_path = regular_file_path(p.source_audio_path);
  out.audio_metadata = std::move(p.audio_metadata);
  out.key_signature = std::move(p.key_signature);
  out.tempo_bpm = p.tempo_bpm;
  if (p.beat_grid) out.beat_grid_ms = beats_of(*p.beat_grid);
  out.loop_region = s.loop_region;
  out.stem_paths = std::move(p.stem_paths);
  out.project_path.reset();
  out.is_demo = false;
  out.dirty = false;
  // Documents read from a project show the blended master level.
  out.meter_blend = true;

  out.master_gain = clamp_gain(s.volume);
  out.speed = clamp_or(s.speed, 0.5, 1.5, 1.0);
  out.pitch_shift = clamp_or(s.pitch_shift, -6.0f, 6.0f, 0.0f);

  // A missing volume counts as 1. Mute and solo start off and are set by the mix below.
  out.bass_strip = StemMixState{.volume = clamp_gain(s.bass_volume.value_or(1.0f))};
  out.backing_strip = StemMixState{.volume = clamp_gain(s.backing_volume.value_or(1.0f))};
  out.synth_strip = StemMixState{.volume = 1.0f, .muted = true, .soloed = false};

  out.zoom = clamp_or(w.zoom_level, 1.0f, 48.0f, 1.0f);
  out.scroll_ms = w.scroll_ms;
  out.quantize_grid = parse_quantize_grid(w.quantize_grid);
  out.snap_to_grid = w.snap_to_grid;
  out.follow_playhead = w.follow_playhead;
  out.show_degrees = is_degree_display_mode(w.chord_display_mode);

  out.next_note_id = counter;
  // The length stays 0 until the end, when the notes and the grid it may depend on are in place.
  out.transport_status = playback::PlaybackStatus{
      .position_ms = s.position_ms,
      .session_length_ms = 0,
      .speed = out.speed,
      .pitch_shift = out.pitch_shift,
      .master_gain = out.master_gain,
      .playing = static_cast<std::uint8_t>(playback::PlayingState::Stopped),
  };

  // The named mix sets only mute and solo, so the volumes taken above remain.
  switch (parse_playback_mix(s.playback_mix)) {
    case PlaybackMix::BassOnly:
      out.bass_strip.soloed = true;
      out.bass_strip.muted = false;
      out.backing_strip.muted = true;
      out.backing_strip.soloed = false;
      out.synth_strip.muted = true;
      out.synth_strip.soloed = false;
      break;
    case PlaybackMix::NoBass:
      out.bass_strip.muted = true;
      out.bass_strip.soloed = false;
      out.backing_strip.muted = false;
      out.backing_strip.soloed = false;
      out.synth_strip.muted = true;
      out.synth_strip.soloed = false;
      break;
    case PlaybackMix::Full: break;
  }
  // Stored strips replace everything set so far, volumes included, so the name and the separate
  // volumes count only when there are none.
  if (s.stem_mix) {
    out.bass_strip = clamped_strip((*s.stem_mix)[0]);
    out.backing_strip = clamped_strip((*s.stem_mix)[1]);
    out.synth_strip = clamped_strip((*s.stem_mix)[2]);
  }
  // Needs the notes and the beat grid already in the session, because the check uses its length
  // and its beats.
  out.bar_origin_ms = usable_bar_origin(out, p.bar_origin_ms.value_or(0));
  out.transport_status.session_length_ms = session_length_ms(out);
  return out;
}

}  // namespace mln::domain
