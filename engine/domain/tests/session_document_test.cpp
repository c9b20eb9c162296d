/*
 * Tests for building a blank session document and for the values derived from it: session length,
 * bar and beat positions, track gains, the bass tab and the export document. Each test starts from
 * new_session_document, changes a few fields and checks the result of free functions that read the
 * document. The bar tests also call adopt_beat_grid, which alters the document's grid and tempo,
 * so their later checks depend on the earlier steps. Missing, non-finite and out-of-range values
 * appear throughout, because the derived results have to stay usable for them.
 */
#include "engine/domain/session_document.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace mln::domain {
namespace {

// The id is built from the start time, so two notes with the same start would share an id. Pitch
// and velocity are fixed at values within 0..127, so a test about capping has to overwrite them.
Note note_at(std::uint64_t start, std::uint64_t end, std::uint64_t string = 0) {
  Note n;
  n.id = "note-" + std::to_string(start);
  n.start_ms = start;
  n.end_ms = end;
  n.pitch = 40;
  n.velocity = 100;
  n.string = string;
  return n;
}

TEST(SessionDocument, NewDocumentHasTheBlankValues) {
  const SessionDocument doc = new_session_document(true, false);
  EXPECT_EQ(doc.title, "");
  EXPECT_FALSE(doc.source_name || doc.source_path || doc.project_path || doc.audio_metadata ||
               doc.key_signature || doc.loop_region);
  EXPECT_TRUE(doc.notes.empty() && doc.chord_regions.empty() && doc.waveform.empty() &&
              doc.waveform_levels.empty() && doc.stem_paths.empty());
  EXPECT_EQ(doc.tempo_bpm, 120.0f);
  EXPECT_EQ(doc.bass_strip, (StemMixState{1.0f, true, false}));
  EXPECT_EQ(doc.backing_strip, (StemMixState{1.0f, true, false}));
  EXPECT_EQ(doc.synth_strip, (StemMixState{1.0f, false, true}));
  EXPECT_EQ(doc.master_gain, 1.0f);
  EXPECT_EQ(doc.speed, 1.0);
  EXPECT_EQ(doc.pitch_shift, 0.0f);
  EXPECT_EQ(doc.transport_status, (playback::PlaybackStatus{0, 0, 1.0, 0.0f, 1.0f, 0}));
  EXPECT_EQ(doc.scroll_ms, 0u);
  EXPECT_EQ(doc.zoom, 1.0f);
  EXPECT_TRUE(doc.snap_to_grid);
  EXPECT_EQ(doc.quantize_grid, 2);
  EXPECT_TRUE(doc.show_degrees);
  EXPECT_FALSE(doc.follow_playhead);
  EXPECT_FALSE(doc.dirty || doc.is_demo || doc.stems_available || doc.meter_blend);
  EXPECT_EQ(doc.tuning, Tuning::Standard);
  EXPECT_EQ(doc.next_note_id, 1u);
  // With no audio and no notes the length is eight bars: 8 x 4 beats x 500 ms at 120 BPM.
  EXPECT_EQ(session_length_ms(doc), 16000u);
  // Bass and backing start muted and the synth soloed, so the synth alone is heard.
  EXPECT_EQ(effective_track_gains(doc), (TrackGains{0.0f, 0.0f, 1.0f}));
}

TEST(SessionDocument, SessionLengthWithoutAudioFollowsTheTempo) {
  struct Case {
    std::optional<float> tempo;
    std::uint64_t expected;
  };
  // The length is eight four-beat bars, each rounded to whole milliseconds, but at least 16000. At
  // 60 BPM a bar is 4000 ms, giving 32000. A tempo of exactly 20 counts as unusable and falls
  // back, since using it would give 8 x 12000 = 96000; 20.5 is accepted.
  const Case cases[] = {
      {60.0f, 32000},
      {300.0f, 16000},  // 8 x 800 is below the floor
      {std::nullopt, 16000},
      {std::numeric_limits<float>::infinity(), 16000},
      {std::numeric_limits<float>::quiet_NaN(), 16000},
      {20.0f, 16000},
      {20.5f, 93656},  // 8 x round(11707.3) = 8 x 11707
      {-5.0f, 16000},
  };
  for (const Case& c : cases) {
    SessionDocument doc = new_session_document(false, true);
    doc.tempo_bpm = c.tempo;
    // A missing tempo is printed as -1 in the failure message, because the empty optional cannot
    // be dereferenced.
    EXPECT_EQ(session_length_ms(doc), c.expected) << (c.tempo ? *c.tempo : -1.0f);
  }
}

TEST(SessionDocument, SessionLengthWithAudioHasAOneSecondFloor) {
  SessionDocument doc = new_session_document(false, true);
  doc.audio_metadata = AudioMetadata{.path = "a.wav", .duration_ms = 500};
  EXPECT_EQ(session_length_ms(doc), 1000u);

  doc.audio_metadata->duration_ms = 0;  // no audio length: the tempo floor
  EXPECT_EQ(session_length_ms(doc), 16000u);

  doc.audio_metadata->duration_ms = 60000;
  doc.notes.push_back(note_at(94000, 95000));
  // The length is the latest end among audio, notes and chord regions: the note ending at 95000
  // outlasts the 60000 ms of audio, and below the region ending at 97000 outlasts both.
  EXPECT_EQ(session_length_ms(doc), 95000u);

  harmony::ChordRegion region;
  region.start_ms = 0;
  region.end_ms = 97000;
  doc.chord_regions.push_back(region);
  EXPECT_EQ(session_length_ms(doc), 97000u);
}

TEST(SessionDocument, BarBeatCountsSixteenthsFromOne) {
  SessionDocument doc = new_session_document(false, true);  // 120 BPM: beat 500 ms
  EXPECT_EQ(bar_beat_at(doc, 0), (BarBeat{1, 1, 1}));
  EXPECT_EQ(bar_beat_at(doc, 125), (BarBeat{1, 1, 2}));
  // The last millisecond of bar 1: 1999 is 499 ms into the beat that starts at 1500, and 499 / 125
  // rounds down to 3, the fourth sixteenth.
  EXPECT_EQ(bar_beat_at(doc, 1999), (BarBeat{1, 4, 4}));
  EXPECT_EQ(bar_beat_at(doc, 2000), (BarBeat{2, 1, 1}));
  doc.tempo_bpm = 10.0f;  // unusable: 120
  EXPECT_EQ(bar_beat_at(doc, 2000), (BarBeat{2, 1, 1}));
  doc.tempo_bpm = 60.0f;
  EXPECT_EQ(bar_beat_at(doc, 2000), (BarBeat{1, 3, 1}));
  // A bar number past 32 bits saturates instead of wrapping.
  doc.tempo_bpm = 3.0e38f;
  EXPECT_EQ(bar_beat_at(doc, std::numeric_limits<std::uint64_t>::max()).bar,
            std::numeric_limits<std::uint32_t>::max());
}

TEST(SessionDocument, BarsCountFromTheBarOrigin) {
  SessionDocument doc = new_session_document(false, true);
  doc.tempo_bpm = 96.0f;  // beat 625 ms
  doc.bar_origin_ms = 625;
  EXPECT_EQ(bar_beat_at(doc, 625), (BarBeat{1, 1, 1}));
  EXPECT_EQ(bar_beat_at(doc, 3124), (BarBeat{1, 4, 4}));
  EXPECT_EQ(bar_beat_at(doc, 3125), (BarBeat{2, 1, 1}));
  // Before the origin: the pickup bar 0 on its last beat, then bar -1.
  EXPECT_EQ(bar_beat_at(doc, 0), (BarBeat{0, 4, 1}));
  doc.bar_origin_ms = 5625;
  // The origin is nine beats of 625 ms after 0. Counting back, bar 0 holds beats -4 to -1, bar -1
  // holds -8 to -5, and beat -9 is the last one of bar -2. This needs division that rounds down,
  // not towards zero.
  EXPECT_EQ(bar_beat_at(doc, 0), (BarBeat{-2, 4, 1}));

  // Along a grid whose beats slow from 500 to 625 ms, with its own tempo.
  adopt_beat_grid(doc, std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.125f, 3.75f, 4.375f, 5.0f}, 500, 96.0f);
  // The tempo comes from the grid's mean beat, (5000 - 500) / 8 = 562.5 ms, and not from the 96
  // passed in.
  EXPECT_NEAR(*doc.tempo_bpm, 60000.0f / 562.5f, 0.001f);
  EXPECT_EQ(bar_beat_at(doc, 2499), (BarBeat{1, 4, 4}));
  EXPECT_EQ(bar_beat_at(doc, 2500), (BarBeat{2, 1, 1}));
  // Beat 2 of bar 2 runs from 3125 to 3750, so a sixteenth is 156.25 ms here, and 3300 is 175 ms
  // in, within the second one.
  EXPECT_EQ(bar_beat_at(doc, 3300), (BarBeat{2, 2, 2}));
  EXPECT_EQ(bar_beat_at(doc, 5000), (BarBeat{3, 1, 1}));
  // 7250 is 2250 ms after the last grid beat, which is four mean beats of 562.5 ms and so one full
  // bar after bar 3 begins.
  EXPECT_EQ(bar_beat_at(doc, 7250), (BarBeat{4, 1, 1})) << "past the grid, at its mean period";
  // Beats that make no grid leave the tempo's uniform bars.
  adopt_beat_grid(doc, std::vector<float>{0.5f}, 0, 96.0f);
  EXPECT_TRUE(doc.beat_grid_ms.empty());
  EXPECT_EQ(doc.tempo_bpm, 96.0f);
  // With the origin back at 0 and beats of 625 ms, bar 2 starts at 4 x 625 = 2500.
  EXPECT_EQ(bar_beat_at(doc, 2500), (BarBeat{2, 1, 1}));
}

TEST(SessionDocument, BarOriginIsTheBeatNearestTheFirstNote) {
  const std::vector<float> beats{0.0f, 0.625f, 1.25f, 1.875f};
  std::vector<Note> notes(2);
  notes[0].start_ms = 1300;
  notes[1].start_ms = 700;  // the first note, in any order
  EXPECT_EQ(bar_origin_from_grid(beats, notes), 625u);
  notes[1].start_ms = 200;  // nearer 0 than 0.625
  EXPECT_EQ(bar_origin_from_grid(beats, notes), 0u);
  // A note at 0.01 s on a grid whose first beat is at 0.52 s: the beat
  // before it, just under 0 s, holds the note.
  notes[1].start_ms = 10;
  // The mean period is 0.535 s, so the extrapolated beat lies at -0.015 s. The note is 25 ms from
  // it but 510 ms from the first real beat. The negative time comes back as 0.
  EXPECT_EQ(bar_origin_from_grid(std::vector<float>{0.52f, 1.055f, 1.59f}, notes), 0u);
  EXPECT_EQ(bar_origin_from_grid(std::vector<float>{1.25f, 1.875f}, {}), 1250u) << "no notes: the first beat";
  EXPECT_EQ(bar_origin_from_grid({}, notes), 0u) << "no grid";
}

TEST(SessionDocument, TrackGainsApplyMuteAndSolo) {
  SessionDocument doc = new_session_document(false, true);
  doc.bass_strip = {0.5f, false, true};
  doc.backing_strip = {1.0f, true, false};
  doc.synth_strip = {1.0f, false, false};
  // Strip values are gain, mute, solo. The synth is silent without being muted, because another
  // strip is soloed.
  EXPECT_EQ(effective_track_gains(doc), (TrackGains{0.5f, 0.0f, 0.0f}));

  doc.bass_strip = {1.0f, true, true};  // mute wins over solo
  // A strip that is both muted and soloed still counts as a solo, so the unmuted synth stays
  // silent as well.
  EXPECT_EQ(effective_track_gains(doc), (TrackGains{0.0f, 0.0f, 0.0f}));

  doc.bass_strip = {3.0f, false, false};
  doc.backing_strip = {std::numeric_limits<float>::quiet_NaN(), false, false};
  doc.synth_strip = {-1.0f, false, false};
  doc.master_gain = 2.0f;
  // Strip gains are limited to 0..2 and NaN counts as 1, then the master multiplies them: 3
  // becomes 2 x 2 = 4, NaN becomes 1 x 2 = 2, and -1 becomes 0.
  EXPECT_EQ(effective_track_gains(doc), (TrackGains{4.0f, 2.0f, 0.0f}));

  doc.master_gain = std::numeric_limits<float>::infinity();
  // An infinite master gain counts as 1, leaving the bass at its capped strip gain of 2.
  EXPECT_EQ(effective_track_gains(doc).bass, 2.0f);
}

TEST(SessionDocument, BassTabPlacesNotesByString) {
  SessionDocument doc = new_session_document(false, true);
  doc.notes = {note_at(1000, 1000, 1), note_at(2000, 2500, 4), note_at(3000, 2000, 0)};
  doc.notes[1].pitch = 200;
  doc.notes[1].velocity = 200;
  doc.notes[1].fret = 7;
  const TabString tab = bass_tab_from_notes(doc);
  ASSERT_EQ(tab.strings.size(), 4u);
  ASSERT_EQ(tab.strings[1].size(), 1u);
  EXPECT_EQ(tab.strings[1][0].duration_s, 0.001);  // zero length counts as 1 ms
  EXPECT_EQ(tab.strings[1][0].note_index, 0u);
  ASSERT_EQ(tab.strings[3].size(), 1u);  // string 4 of four lands in the last list
  // The fields are note index, start and duration in seconds, pitch, velocity and fret. The index
  // refers to doc.notes, and the pitch and velocity of 200 are capped at 127.
  EXPECT_EQ(tab.strings[3][0], (ProjectTabNote{1, 2.0, 0.5, 127, 127, 7}));
  ASSERT_EQ(tab.strings[0].size(), 1u);
  EXPECT_EQ(tab.strings[0][0].duration_s, 0.001);  // end before start

  doc.tuning = Tuning::FiveString;
  // The number of lists follows the tuning, not the strings the notes use.
  EXPECT_EQ(bass_tab_from_notes(doc).strings.size(), 5u);
}

TEST(SessionDocument, ExportDocumentCopiesAndDerives) {
  SessionDocument doc = new_session_document(false, true);
  doc.title = "Song";
  doc.tuning = Tuning::DropD;
  doc.tempo_bpm = 15.0f;
  doc.notes = {note_at(0, 500, 2)};
  doc.stem_paths = {{"bass", "/x/bass.wav"}};
  doc.key_signature = harmony::KeySignature{"A", "minor", 0.5f};
  const ExportDocument out = build_export_document(doc);
  EXPECT_EQ(out.title, "Song");
  EXPECT_EQ(out.tuning_key, "drop-d");
  // A tempo of 15 is outside the usable range, so the export carries the 120 default.
  EXPECT_EQ(out.tempo_bpm, 120.0f);
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_EQ(out.notes[0].duration_s, 0.5);
  ASSERT_EQ(out.tracks.size(), 1u);
  // The notes are exported twice: in the document's own list, and in a single bass track that
  // repeats the tuning key.
  EXPECT_EQ(out.tracks[0].id, "bass-main");
  EXPECT_EQ(out.tracks[0].instrument, "bass");
  EXPECT_EQ(out.tracks[0].tuning, "drop-d");
  ASSERT_EQ(out.tracks[0].notes.size(), 1u);
  EXPECT_EQ(out.tracks[0].notes[0].id, "note-0");
  EXPECT_EQ(out.key_signature, doc.key_signature);
  EXPECT_EQ(out.stem_paths, doc.stem_paths);
  EXPECT_EQ(out.bass_tab.strings[2].size(), 1u);
}

}  // namespace
}  // namespace mln::domain
