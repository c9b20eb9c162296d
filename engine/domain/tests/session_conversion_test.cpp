/*
 * Checks the conversion between the stored project document and the session document in both
 * directions. Reading chooses where the notes come from, clamps or replaces values out of range
 * and sets aside what does not fit; writing applies its own limits, so a bad value in memory does
 * not reach the file. Most tests build a document in memory and convert it directly, while those
 * about the beat grid and float limits also pass through JSON text, where precision or a null
 * could change the result. Small builders supply notes, tracks and chord regions, and each test
 * makes its own documents, so order does not matter.
 */
#include "engine/domain/session_conversion.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "core/harmony/chord.hpp"
#include "core/json/parse.hpp"
#include "engine/domain/project_document.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::domain {
namespace {

// Every note lasts 200 ms and leaves string, fret and technique unset, so tests vary only the id,
// start and pitch.
TranscribedNote stored_note(std::string id, std::uint64_t start, std::int32_t pitch = 40) {
  TranscribedNote n;
  n.id = std::move(id);
  n.start_ms = start;
  n.end_ms = start + 200;
  n.pitch = pitch;
  n.velocity = 90;
  n.confidence = 0.8f;
  return n;
}

// The id has to be built before the instrument is moved from; with the lines swapped it would be
// made from a moved-from string.
TranscriptionTrack track(std::string instrument, std::vector<TranscribedNote> notes) {
  TranscriptionTrack t;
  t.id = instrument + "-track";
  t.instrument = std::move(instrument);
  t.notes = std::move(notes);
  return t;
}

// A symbol that does not parse leaves the region without a chord instead of failing here, so a
// typing error shows up later as a missing region.
harmony::ChordRegion region(std::string_view symbol, std::uint64_t start, std::uint64_t end) {
  harmony::ChordRegion r;
  if (auto chord = harmony::parse_chord_symbol(symbol)) r.chord = *chord;
  r.start_ms = start;
  r.end_ms = end;
  r.confidence = 0.9f;
  return r;
}

// Only a title that is blank throughout is replaced on reading. One with any text keeps its outer
// spaces, so nothing the user typed is trimmed.
TEST(SessionConversion, TitleRules) {
  MarrowlineProjectDocument doc;
  doc.project.title = "   ";
  EXPECT_EQ(session_from_project_document(doc).title, "Untitled Session");
  doc.project.title = "\u3000";  // ideographic space is white space too
  EXPECT_EQ(session_from_project_document(doc).title, "Untitled Session");
  doc.project.title = "  Take 2 ";
  EXPECT_EQ(session_from_project_document(doc).title, "  Take 2 ");

  // In the other direction a new session stores an empty title, so the placeholder does not become
  // part of the file.
  EXPECT_EQ(session_to_project_document(new_session_document(false, true)).project.title, "");
}

// The first bass track is empty and is passed over, the drum track is not considered, and the
// plain note list is ignored because a bass track has notes.
TEST(SessionConversion, NotesComeFromTheFirstBassTrackWithNotes) {
  MarrowlineProjectDocument doc;
  doc.project.tracks = {track("bass", {}), track("drums", {stored_note("note-40", 0)}),
                        track("bass", {stored_note("note-7", 500), stored_note("note-12", 100)})};
  doc.project.notes = {FingeringInput{0.0, 1.0, 50, 100}};
  const SessionDocument s = session_from_project_document(doc);
  ASSERT_EQ(s.notes.size(), 2u);
  EXPECT_EQ(s.notes[0].id, "note-12");  // sorted by start
  EXPECT_EQ(s.notes[1].id, "note-7");
  // The count takes in note-40 from the drum track although its notes are not used, so a new note
  // cannot take an id that the document already holds.
  EXPECT_EQ(s.next_note_id, 40u);  // every instrument counts
}

// Despite its name, next_note_id holds the largest number in use, 12 here, and the counter adds
// one before handing out an id. An id without a number, such as note-x, does not affect it.
TEST(SessionConversion, IdCounterContinuesAfterTheLargestId) {
  MarrowlineProjectDocument doc;
  doc.project.tracks = {track("bass", {stored_note("note-7", 0), stored_note("note-12", 100),
                                       stored_note("note-x", 200)})};
  SessionDocument s = session_from_project_document(doc);
  EXPECT_EQ(s.next_note_id, 12u);
  NoteIdCounter ids(s.next_note_id);
  ids.mark_in_use(s.notes);
  EXPECT_EQ(ids.next(), "note-13");
}

TEST(SessionConversion, TabNotesWhenNoTrackHasNotes) {
  MarrowlineProjectDocument doc;
  TabString tab;
  tab.strings.resize(5);
  // The values are note index, start, duration, pitch, velocity and fret. The tab has five strings
  // but the tuning four, so notes on index 4 are put on the last string, index 3. The stored pitch
  // of 0 is not used: pitch is worked out from string and fret, 28 + 3 = 31 for the first note.
  tab.strings[4] = {ProjectTabNote{std::nullopt, 1.0, 0.01, 0, 80, 3},
                    ProjectTabNote{std::nullopt, -2.0, 0.5, 0, 70, 30}};
  doc.project.bass_tab = tab;
  doc.project.notes = {FingeringInput{0.0, 1.0, 50, 100}};
  const SessionDocument s = session_from_project_document(doc);  // 4-string tuning
  ASSERT_EQ(s.notes.size(), 2u);
  const Note& early = s.notes[0];
  // Ids are given out in stored order, starting at note-2, and the notes are sorted by start
  // afterwards. The note listed second therefore comes first but carries note-3.
  EXPECT_EQ(early.id, "note-3");
  EXPECT_EQ(early.start_ms, 0u);  // negative start clamps to 0
  // The length is added to the clamped start: 0 + 500 ms. Counted from the stored -2000 ms, the
  // note would end before it began.
  EXPECT_EQ(early.end_ms, 500u);
  EXPECT_EQ(early.string, 3u);
  EXPECT_EQ(early.fret, 30);     // kept as stored
  EXPECT_EQ(early.pitch, 28 + 24);  // sounding at most fret 24
  const Note& late = s.notes[1];
  EXPECT_EQ(late.id, "note-2");
  EXPECT_EQ(late.start_ms, 1000u);
  EXPECT_EQ(late.end_ms, 1025u);  // at least 25 ms
  EXPECT_EQ(late.pitch, 31);
  EXPECT_EQ(late.velocity, 80);
  EXPECT_EQ(late.confidence, 1.0f);
  EXPECT_EQ(late.source_stem, "bass");
  EXPECT_EQ(s.next_note_id, 3u);
}

// A tab that has strings but no notes on them counts as no tab, so the plain list is used. Its
// notes carry their own pitch, which is kept.
TEST(SessionConversion, PlainNotesWhenTheTabIsEmpty) {
  MarrowlineProjectDocument doc;
  TabString tab;
  tab.strings.resize(4);
  doc.project.bass_tab = tab;
  doc.project.notes = {FingeringInput{0.5, 0.25, 45, 100}};
  const SessionDocument s = session_from_project_document(doc);
  ASSERT_EQ(s.notes.size(), 1u);
  EXPECT_EQ(s.notes[0].start_ms, 500u);
  EXPECT_EQ(s.notes[0].pitch, 45);
  EXPECT_EQ(s.notes[0].id, "note-2");
}

// Without stored strips the mix word is spread over them: "bass-only" solos the bass and mutes the
// other two, and "no-bass" mutes the bass and the synth.
TEST(SessionConversion, PlaybackMixReadsIntoStrips) {
  MarrowlineProjectDocument doc;
  doc.session.playback_mix = "bass-only";
  doc.session.stem_mix.reset();
  SessionDocument s = session_from_project_document(doc);
  EXPECT_EQ(s.bass_strip, (StemMixState{1.0f, false, true}));
  EXPECT_EQ(s.backing_strip, (StemMixState{1.0f, true, false}));
  EXPECT_EQ(s.synth_strip, (StemMixState{1.0f, true, false}));

  doc.session.playback_mix = "no-bass";
  // Volumes are held to 0..2, so 3.0 becomes 2.0. NaN cannot be clamped by ordering, since
  // comparisons with it are false, and is replaced by 1.0.
  doc.session.bass_volume = 3.0f;
  doc.session.backing_volume = std::numeric_limits<float>::quiet_NaN();
  s = session_from_project_document(doc);
  EXPECT_EQ(s.bass_strip, (StemMixState{2.0f, true, false}));
  EXPECT_EQ(s.backing_strip, (StemMixState{1.0f, false, false}));
  EXPECT_EQ(s.synth_strip, (StemMixState{1.0f, true, false}));

  // The strips contradict the mix word here, and the old bass volume of 3.0 is still set; neither
  // has any effect once strips are stored. The strip volumes get the same limits: -1.0 becomes 0.0
  // and 9.0 becomes 2.0.
  doc.session.playback_mix = "bass-only";
  doc.session.stem_mix = std::array<StemMixState, 3>{
      StemMixState{0.5f, false, false}, StemMixState{-1.0f, false, true}, StemMixState{9.0f, true, false}};
  s = session_from_project_document(doc);  // stored strips win
  EXPECT_EQ(s.bass_strip, (StemMixState{0.5f, false, false}));
  EXPECT_EQ(s.backing_strip, (StemMixState{0.0f, false, true}));
  EXPECT_EQ(s.synth_strip, (StemMixState{2.0f, true, false}));
}

// A session is saved both as exact strips and as one mix word. The word alone could not bring the
// strips back, so the round trip depends on stem_mix.
TEST(SessionConversion, StripsWriteAsAMix) {
  SessionDocument d = new_session_document(false, true);
  EXPECT_EQ(playback_mix_of_strips(d), PlaybackMix::Full);
  const MarrowlineProjectDocument written = session_to_project_document(d);
  EXPECT_EQ(written.session.playback_mix, "full");
  ASSERT_TRUE(written.session.stem_mix);
  EXPECT_EQ((*written.session.stem_mix)[0], d.bass_strip);
  EXPECT_EQ((*written.session.stem_mix)[1], d.backing_strip);
  EXPECT_EQ((*written.session.stem_mix)[2], d.synth_strip);
  const SessionDocument back = session_from_project_document(written);
  EXPECT_EQ(back.bass_strip, d.bass_strip);
  EXPECT_EQ(back.backing_strip, d.backing_strip);
  EXPECT_EQ(back.synth_strip, d.synth_strip);

  d.bass_strip = {1.0f, true, false};
  d.backing_strip = {1.0f, false, false};
  d.synth_strip = {1.0f, true, false};
  EXPECT_EQ(session_to_project_document(d).session.playback_mix, "no-bass");
  // Soloing the backing leaves a state that neither "no-bass" nor "bass-only" describes, so the
  // word falls back to "full".
  d.backing_strip.soloed = true;
  EXPECT_EQ(session_to_project_document(d).session.playback_mix, "full");
  d.bass_strip = {1.0f, false, true};
  d.backing_strip = {1.0f, true, false};
  EXPECT_EQ(session_to_project_document(d).session.playback_mix, "bass-only");
}

// Out-of-range numbers go to the nearest limit, speed 3.0 to 1.5 and pitch shift -9 to -6, while a
// NaN volume becomes 1.0. The display mode matches after trimming and without regard to case, so "
// Degree " counts but "degrees" does not.
TEST(SessionConversion, TransportAndViewAreClamped) {
  MarrowlineProjectDocument doc;
  doc.session.speed = 3.0;
  doc.session.pitch_shift = -9.0f;
  doc.session.volume = std::numeric_limits<float>::quiet_NaN();
  doc.session.position_ms = 1234;
  doc.workspace.zoom_level = 0.0f;
  doc.workspace.quantize_grid = "1/32";
  doc.workspace.chord_display_mode = " Degree ";
  doc.workspace.snap_to_grid = false;
  doc.workspace.follow_playhead = false;
  doc.workspace.scroll_ms = 77;
  const SessionDocument s = session_from_project_document(doc);
  EXPECT_EQ(s.speed, 1.5);
  EXPECT_EQ(s.pitch_shift, -6.0f);
  EXPECT_EQ(s.master_gain, 1.0f);
  EXPECT_EQ(s.zoom, 1.0f);
  EXPECT_EQ(s.quantize_grid, 3);
  EXPECT_TRUE(s.show_degrees);
  EXPECT_FALSE(s.snap_to_grid || s.follow_playhead);
  EXPECT_EQ(s.scroll_ms, 77u);
  // The transport status must start from the clamped speed, pitch shift and gain, not the stored
  // ones, or it would disagree with the session fields checked above.
  EXPECT_EQ(s.transport_status, (playback::PlaybackStatus{1234, 16000, 1.5, -6.0f, 1.0f, 0}));
  EXPECT_TRUE(s.meter_blend);
  EXPECT_FALSE(s.dirty || s.is_demo || s.project_path);

  doc.workspace.chord_display_mode = "degrees";
  EXPECT_FALSE(session_from_project_document(doc).show_degrees);

  // Writing applies limits of its own, because these values were set in memory and never passed
  // through reading. The single bass volume in the file comes from the bass strip, so -1.0 is
  // stored as 0.0.
  SessionDocument d = new_session_document(true, true);
  d.zoom = 0.0f;
  d.speed = std::numeric_limits<double>::quiet_NaN();
  d.pitch_shift = 7.0f;
  d.master_gain = 5.0f;
  d.bass_strip.volume = -1.0f;
  d.quantize_grid = 9;
  const MarrowlineProjectDocument w = session_to_project_document(d);
  EXPECT_EQ(w.workspace.zoom_level, 1.0f);
  EXPECT_EQ(w.session.speed, 1.0);
  EXPECT_EQ(w.session.pitch_shift, 6.0f);
  EXPECT_EQ(w.session.volume, 2.0f);
  EXPECT_EQ(w.session.bass_volume, 0.0f);
  EXPECT_EQ(w.session.backing_volume, 1.0f);
  // Index 9 names no grid, and the text falls back to "1/16".
  EXPECT_EQ(w.workspace.quantize_grid, "1/16");
  EXPECT_EQ(w.workspace.chord_display_mode, "degree");
}

TEST(SessionConversion, ContentIsCarriedBothWays) {
  SessionDocument d = new_session_document(false, true);
  d.title = "Groove";
  d.tuning = Tuning::FiveString;
  d.tempo_bpm = 10.0f;
  d.key_signature = harmony::KeySignature{"D", "unknown", 0.2f};
  d.chord_regions = {region("Am", 0, 1000), region("G", 1000, 2000)};
  d.stem_paths = {{"bass", "stems/bass.wav"}, {"other", "x.wav"}};
  d.audio_metadata = AudioMetadata{.path = "a.wav", .sample_rate = 48000, .channels = 2,
                                   .duration_ms = 3000, .total_frames = 144000, .peak_amplitude = 0.5f};
  // String 4 is the low B of a five-string bass, pitch 23, and fret 12 brings it to 35, so pitch
  // and position agree.
  Note n;
  n.id = "note-5";
  n.start_ms = 100;
  n.end_ms = 400;
  n.pitch = 35;
  n.velocity = 99;
  n.string = 4;
  n.fret = 12;
  n.technique = Technique::Slap;
  n.bend_cents = 50.0f;
  n.source_stem = "bass";
  n.confidence = 0.7f;
  d.notes = {n};
  d.transport_status.position_ms = 900;

  // The one note is written in three places: the track, the tab and the plain list. Only the track
  // carries technique, bend, confidence and source, so the exact note can come back only because
  // reading prefers the track.
  const MarrowlineProjectDocument w = session_to_project_document(d);
  EXPECT_EQ(w.schema_version, 2u);
  EXPECT_EQ(w.product, "marrowline");
  EXPECT_EQ(w.project.bass_tuning, "standard-5");
  EXPECT_EQ(w.project.tempo_bpm, 10.0f);
  EXPECT_EQ(w.project.key_signature, d.key_signature);
  EXPECT_EQ(w.project.chords, d.chord_regions);
  ASSERT_EQ(w.project.notes.size(), 1u);
  ASSERT_TRUE(w.project.bass_tab);
  EXPECT_EQ(w.project.bass_tab->strings.size(), 5u);
  EXPECT_FALSE(w.project.sheet_music || w.project.drum_tab);
  ASSERT_EQ(w.project.tracks.size(), 1u);
  EXPECT_EQ(w.project.tracks[0].id, "bass-main");
  EXPECT_EQ(w.session.position_ms, 900u);

  const SessionDocument back = session_from_project_document(w);
  EXPECT_EQ(back.title, "Groove");
  EXPECT_EQ(back.tuning, Tuning::FiveString);
  EXPECT_EQ(back.tempo_bpm, 10.0f);  // stored as is; the 120 rule applies on use
  EXPECT_EQ(back.key_signature, d.key_signature);
  EXPECT_EQ(back.chord_regions, d.chord_regions);
  EXPECT_EQ(back.audio_metadata, d.audio_metadata);
  EXPECT_EQ(back.stem_paths, d.stem_paths);
  EXPECT_TRUE(back.stems_available);
  ASSERT_EQ(back.notes.size(), 1u);
  EXPECT_EQ(back.notes[0], n);
  // The counter is not copied from the session but found again from note-5. The session length in
  // the next check likewise follows the 3000 ms of the audio.
  EXPECT_EQ(back.next_note_id, 5u);
  EXPECT_EQ(back.transport_status.session_length_ms, 3000u);
  // Waveform data does not come back with the document, so a reopened session starts without any.
  EXPECT_TRUE(back.waveform.empty() && back.waveform_levels.empty());
}

// Goes through real JSON text, so lost precision or a number the writer cannot express shows up,
// which a conversion in memory would hide. The optional text argument receives what was written,
// for tests that look for keys in it.
SessionDocument through_the_file(const SessionDocument& d, std::string* text = nullptr) {
  const std::string written = project_document_to_json(session_to_project_document(d));
  if (text) *text = written;
  auto value = json::parse(written);
  EXPECT_TRUE(value);
  auto read = project_document_from_json(std::move(*value));
  EXPECT_TRUE(read) << read.error().message();
  return session_from_project_document(*read);
}

TEST(SessionConversion, TheBeatGridIsKeptAsPeriodAndPhaseOrAsItsBeats) {
  // A fitted grid at 127.96 BPM kept in float seconds: uniform to the
  // microsecond, so it saves as its phase and period and reads back exactly.
  std::vector<float> fitted;
  // Each beat is multiplied out from its index instead of added to the one before, so rounding
  // errors do not pile up over 500 beats.
  for (int i = 0; i < 500; ++i) fitted.push_back(0.3125f + static_cast<float>(i) * (60.0f / 127.96f));
  SessionDocument d = new_session_document(false, true);
  d.title = "Four minutes";
  // The bar start lies on the third beat: 312.5 + 2 × 468.9 = 1250.3 ms. The 127.0 passed as the
  // decided tempo gives way to the one measured from the beats.
  adopt_beat_grid(d, fitted, 1250, 127.0f);
  ASSERT_EQ(d.beat_grid_ms.size(), 500u);
  EXPECT_NEAR(*d.tempo_bpm, 127.96f, 0.01f) << "the tempo is the grid's, not the decided one";
  std::string text;
  SessionDocument back = through_the_file(d, &text);
  EXPECT_EQ(back.beat_grid_ms, d.beat_grid_ms);
  EXPECT_EQ(back.bar_origin_ms, 1250u);
  EXPECT_EQ(back.tempo_bpm, d.tempo_bpm);
  EXPECT_NE(text.find("\"count\": 500"), std::string::npos);
  // The search text includes the opening bracket, so it matches a list and not merely the key.
  EXPECT_EQ(text.find("\"beatsMs\": ["), std::string::npos) << "no list for a uniform grid";
  EXPECT_EQ(project_document_to_json(session_to_project_document(back)), text) << "saved again, the same bytes";

  // A tracked grid whose tempo moves keeps its beats.
  adopt_beat_grid(d, std::vector<float>{0.5f, 1.0f, 1.5f, 2.1f, 2.7f}, 500, 120.0f);
  back = through_the_file(d, &text);
  // 2.1f and 2.7f are not exact, so the expected values repeat the widening to double and the
  // multiplication. Plain 2100 and 2700 would not compare equal.
  EXPECT_EQ(back.beat_grid_ms, (std::vector<double>{500, 1000, 1500, static_cast<double>(2.1f) * 1000.0,
                                                    static_cast<double>(2.7f) * 1000.0}));
  EXPECT_NE(text.find("\"beatsMs\": ["), std::string::npos);

  // No grid: no key, as in older files, and a grid the file makes up is
  // refused rather than built.
  adopt_beat_grid(d, {}, 0, 120.0f);
  EXPECT_TRUE(d.beat_grid_ms.empty());
  through_the_file(d, &text);
  EXPECT_EQ(text.find("beatGrid"), std::string::npos);
  MarrowlineProjectDocument huge = session_to_project_document(d);
  // Put straight into the document as a file could hold it. At eight bytes a beat, building this
  // grid would take 32 GB, so the count has to be checked before any beat is made.
  huge.project.beat_grid = ProjectBeatGrid{.first_ms = 0.0, .period_ms = 500.0, .count = 4'000'000'000u};
  EXPECT_TRUE(session_from_project_document(huge).beat_grid_ms.empty());
  huge.project.beat_grid = ProjectBeatGrid{.first_ms = 0.0, .period_ms = 10.0, .count = 100};
  EXPECT_TRUE(session_from_project_document(huge).beat_grid_ms.empty()) << "6000 BPM is no grid";
}

// An analysis's grid with beats closer than a quarter of its mean beat is
// kept as it reads back: the close beat goes on taking it in, so the grid the
// session uses and exports is the one the file reopens with. Dropping a beat
// lengthens the mean, which can leave another beat too close: 1.09 s is 90 ms
// after 1.0 s, over a quarter of the first mean (333 ms) but not of the next
// (400 ms).
TEST(SessionConversion, AGridWithCloseBeatsIsKeptAsItReadsBack) {
  struct Case {
    const char* name;
    std::vector<float> beats_s;
    std::vector<double> kept_ms;
  };
  // In the first case the beats span 2100 ms in five steps, a mean of 420 ms. A quarter of that is
  // 105 ms, so the beat 100 ms after 1.0 s goes. In the second, dropping 0.04 s raises the limit
  // from 83 to 100 ms, which then takes out 1.09 s too, so one pass over the beats is not enough.
  const Case cases[] = {
      {"one beat 100 ms after another", {0.5f, 1.0f, 1.1f, 1.5f, 2.0f, 2.6f}, {500, 1000, 1500, 2000, 2600}},
      {"a second beat too close once the first goes",
       {0.0f, 0.04f, 0.5f, 1.0f, 1.09f, 1.5f, 2.0f},
       {0, 500, 1000, 1500, 2000}},
  };
  for (const Case& c : cases) {
    SessionDocument d = new_session_document(false, true);
    d.audio_metadata = AudioMetadata{.path = "groove.wav", .sample_rate = 44100, .channels = 2, .duration_ms = 3000,
                                     .total_frames = 132300, .peak_amplitude = 0.9f};
    adopt_beat_grid(d, c.beats_s, 500, 120.0f);
    ASSERT_EQ(d.beat_grid_ms.size(), c.kept_ms.size()) << c.name;
    for (std::size_t i = 0; i < c.kept_ms.size(); ++i) {
      // The beats start as float seconds, so they match round milliseconds only to within a
      // tolerance. The comparison after the file, below, is exact, since saving must not move a
      // beat at all.
      EXPECT_NEAR(d.beat_grid_ms[i], c.kept_ms[i], 0.001) << c.name << " beat " << i;
    }
    const SessionDocument back = through_the_file(d);
    EXPECT_EQ(back.beat_grid_ms, d.beat_grid_ms) << c.name;
    EXPECT_EQ(back.tempo_bpm, d.tempo_bpm) << c.name;
    // Exporting before saving and after reopening must give the same grid, or the exported file
    // would depend on whether the project had been closed in between.
    EXPECT_EQ(build_export_document(back).beat_grid_ms, build_export_document(d).beat_grid_ms) << c.name;
  }
}

// A stored bar 1 outside the recording or off its grid, and a grid of beats
// 1 ms apart, are set aside on reading: bar 1 then starts at 0, as in a file
// that stores none. The fields are patched into the text as a file could hold them.
TEST(SessionConversion, ABarOriginOutsideTheRecordingOrOffTheGridIsSetAside) {
  SessionDocument d = new_session_document(false, true);
  d.audio_metadata = AudioMetadata{.path = "groove.wav", .sample_rate = 44100, .channels = 2, .duration_ms = 17143,
                                   .total_frames = 756000, .peak_amplitude = 0.9f};
  d.tempo_bpm = 112.0f;
  const std::string plain = project_document_to_json(session_to_project_document(d));
  // The last of the 34 beats falls at 16750 ms, inside the recording of 17143 ms.
  std::vector<float> tracked;  // every 500 ms from 250 ms
  for (int i = 0; i < 34; ++i) tracked.push_back(0.25f + 0.5f * static_cast<float>(i));
  adopt_beat_grid(d, tracked, 0, std::nullopt);
  const std::string gridded = project_document_to_json(session_to_project_document(d));
  // The list holds 17093 beats 1 ms apart and one at 3600000 ms, which matches the count of 17094.
  // That far beat lifts the mean to about 210 ms, a believable tempo, so the mean alone would not
  // give the grid away.
  std::string close_beats = R"("beatGrid": {"firstMs": 0.0, "periodMs": 1.0, "count": 17094, "beatsMs": [)";
  for (int i = 0; i < 17093; ++i) close_beats += std::to_string(i) + ", ";
  close_beats += "3600000]},";

  // Inserts the fields just after the comma that ends the tempo value, so each fields string must
  // end with a comma of its own to keep the text valid.
  const auto read = [](std::string text, const std::string& fields) {
    const std::string at = "\"tempoBpm\": ";
    text.insert(text.find(',', text.find(at)) + 1, fields);
    auto value = json::parse(text);
    EXPECT_TRUE(value);
    auto document = project_document_from_json(std::move(*value));
    EXPECT_TRUE(document) << document.error().message();
    return session_from_project_document(std::move(*document));
  };
  struct Case {
    const char* name;
    // Held as a reference because the loop below compares its address with that of plain to tell
    // which text a case used; a copy would never match.
    const std::string& text;
    std::string fields;
    std::uint64_t origin;
  };
  // At 112 BPM a beat is 535.7 ms, so 2143 ms is four beats, one bar, after the start. On the
  // tracked grid 1250 ms is the third beat, 250 + 2 × 500, and 1500 ms lies midway between two
  // beats. In the last case only the grid is set aside: the origin is then judged by the tempo
  // alone and stays.
  const Case cases[] = {
      {"inside, at the tempo", plain, R"("barOriginMs": 2143,)", 2143},
      {"10^9 ms", plain, R"("barOriginMs": 1000000000,)", 0},
      {"10^15 ms", plain, R"("barOriginMs": 1000000000000000,)", 0},
      {"2^63 ms", plain, R"("barOriginMs": 9223372036854775808,)", 0},
      {"2^64 - 1 ms", plain, R"("barOriginMs": 18446744073709551615,)", 0},
      {"on a beat of the grid", gridded, R"("barOriginMs": 1250,)", 1250},
      {"half a beat off the grid", gridded, R"("barOriginMs": 1500,)", 0},
      {"beats 1 ms apart", plain, close_beats + R"("barOriginMs": 2143,)", 2143},
  };
  for (const Case& c : cases) {
    const SessionDocument back = read(c.text, c.fields);
    EXPECT_EQ(back.bar_origin_ms, c.origin) << c.name;
    EXPECT_EQ(back.beat_grid_ms.empty(), &c.text == &plain) << c.name;
    // Whichever origin survives, the position there must count as the first beat of bar 1, with
    // counting from one.
    EXPECT_EQ(bar_beat_at(back, c.origin), (BarBeat{1, 1, 1})) << c.name;
  }
}

// The key is matched with its case, so "Bass" does not count, and a backing stem alone does not
// make stems available.
TEST(SessionConversion, StemsNeedTheExactBassKey) {
  MarrowlineProjectDocument doc;
  doc.project.stem_paths = {{"Bass", "b.wav"}, {"backing", "k.wav"}};
  EXPECT_FALSE(session_from_project_document(doc).stems_available);
}

// The region without a chord and the one from 3000 to 3000 ms, which has no length, are dropped.
// The other two are put in order of start.
TEST(SessionConversion, ChordsAreNormalisedOnReading) {
  MarrowlineProjectDocument doc;
  harmony::ChordRegion unparsed;
  unparsed.start_ms = 0;
  unparsed.end_ms = 500;
  doc.project.chords = {region("G", 1000, 2000), unparsed, region("Am", 0, 1000), region("C", 3000, 3000)};
  const SessionDocument s = session_from_project_document(doc);
  ASSERT_EQ(s.chord_regions.size(), 2u);
  EXPECT_EQ(s.chord_regions[0].chord->symbol, "Am");
  EXPECT_EQ(s.chord_regions[1].chord->symbol, "G");
}

// Only the kind of file matters, not what is in it: four bytes are no playable recording, yet the
// path is kept. A directory, a device, an empty path and a missing file are all refused; /dev/zero
// in particular would never come to an end if read.
TEST(SessionConversion, SourcePathIsKeptOnlyForARegularFile) {
  const test::TempDir dir;
  const auto file = dir / "song.wav";
  std::ofstream(file) << "RIFF";
  MarrowlineProjectDocument doc;
  doc.project.source_audio_path = file.string();
  SessionDocument s = session_from_project_document(doc);
  EXPECT_EQ(s.source_path, file.string());
  EXPECT_EQ(session_to_project_document(s).project.source_audio_path, file.string());

  // Re-checked when saved: the file has gone since.
  std::filesystem::remove(file);
  EXPECT_EQ(session_to_project_document(s).project.source_audio_path, std::nullopt);

  for (const std::string& path : {dir.path().string(), std::string("/dev/zero"), std::string(""),
                                 (dir / "missing.wav").string()}) {
    doc.project.source_audio_path = path;
    EXPECT_EQ(session_from_project_document(doc).source_path, std::nullopt) << path;
  }

  // A name that is not UTF-8 has no text naming it: the project file leaves
  // the path out instead of storing the name of another file.
  const auto odd = dir / std::string("take \xff.wav");
  std::ofstream(odd) << "RIFF";
  // Set on the session directly, because the document holds its path as text and so could not
  // carry this name.
  s.source_path = odd;
  EXPECT_EQ(session_to_project_document(s).project.source_audio_path, std::nullopt);
}

// The largest float is about 3.4e38, so 1e300 overflows. Reading replaces both infinities with
// 0.0, a number the writer can express, and the second trip through the text confirms that the
// saved project opens.
TEST(SessionConversion, NumbersPastTheFloatRangeLeaveADocumentThatReadsAgain) {
  // Both read as float infinities, which the writer can only give as null:
  // the saved project would not open again.
  auto tree = json::parse(R"({"schemaVersion": 2, "product": "marrowline", "project": {
    "audioMetadata": {"path": "a.wav", "sampleRate": 44100, "channels": 2, "durationMs": 1000,
                      "totalFrames": 44100, "peakAmplitude": 1e300},
    "tracks": [{"id": "bass-main", "instrument": "bass", "drumHits": [], "notes": [
      {"id": "note-1", "startMs": 0, "endMs": 250, "pitch": 40, "velocity": 100, "confidence": 1e300}]}]}})");
  ASSERT_TRUE(tree);
  auto read = project_document_from_json(std::move(*tree));
  ASSERT_TRUE(read) << read.error().message();
  const SessionDocument s = session_from_project_document(std::move(*read));
  ASSERT_EQ(s.notes.size(), 1u);
  EXPECT_EQ(s.notes[0].confidence, 0.0f);
  ASSERT_TRUE(s.audio_metadata);
  EXPECT_EQ(s.audio_metadata->peak_amplitude, 0.0f);

  auto saved = json::parse(project_document_to_json(session_to_project_document(s)));
  ASSERT_TRUE(saved);
  auto again = project_document_from_json(std::move(*saved));
  EXPECT_TRUE(again) << again.error().message();
}

}  // namespace
}  // namespace mln::domain
