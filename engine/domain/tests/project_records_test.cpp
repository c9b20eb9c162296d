/*
 * Pins how the records of a stored project read from JSON and how they are written back: which
 * fields may be absent, which values are clamped or refused, and the exact error text. The reading
 * tests turn a literal into a value with parsed, pass it to a reading function and compare the
 * record, or the message that error_of takes out of the result. The writing tests compare whole
 * strings, so a change in key order or number format fails here. The tests share no state and can
 * run in any order.
 */
#include "engine/domain/project_records.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "core/json/parse.hpp"

namespace mln::domain {
namespace {

// A failed parse is recorded with EXPECT because ASSERT can only return from a void function. The
// default value handed back then lets the calling test carry on without dereferencing an empty
// result.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value();
}

// The write argument takes the writer first and the record second, as the _to_json functions do.
// The compact layout puts no white space between tokens, so the expected literals hold none
// either.
template <class R, class Write>
std::string compact(const R& record, Write write) {
  json::Writer w(json::Layout::Compact);
  write(w, record);
  return w.take();
}

// Success becomes the text "ok", so one string comparison covers both outcomes, and a read that
// should have failed shows up as "ok" against the expected message.
template <class R>
std::string error_of(const json::DataResult<R>& r) {
  return r ? std::string("ok") : r.error().message();
}

TEST(ProjectRecords, PlainNotesConvertBetweenSecondsAndMilliseconds) {
  // 1.5 and 0.25 are exact in binary, so the seconds can be compared without a tolerance.
  auto note = fingering_input_from_wire(parsed(R"({"pitch":40,"startMs":1500,"durationMs":250,"velocity":90})"));
  ASSERT_TRUE(note);
  EXPECT_EQ(*note, (FingeringInput{.start_s = 1.5, .duration_s = 0.25, .pitch = 40, .velocity = 90}));
  EXPECT_EQ(compact(*note, fingering_input_to_json),
            R"({"pitch":40,"startMs":1500,"durationMs":250,"velocity":90})");

  // Seconds round to the nearest millisecond: 0.0005 s is 0.5 ms and gives 1, while 0.0004 s gives
  // 0. Negative and NaN times give 0 and a huge one stops at the largest 64-bit value, because
  // casting such a double straight to an integer is undefined in C++.
  const struct {
    double start_s;
    std::uint64_t start_ms;
  } times[] = {{-0.3, 0}, {0.0005, 1}, {0.0004, 0}, {std::nan(""), 0}, {1e300, UINT64_MAX}};
  for (const auto& t : times) {
    EXPECT_EQ(fingering_input_to_wire({.start_s = t.start_s}).start_ms, t.start_ms) << t.start_s;
  }

  // An array lists pitch, start, duration and velocity in that order. Pitch accepts any of these
  // integers and is then clamped to 0..127, so 300 gives 127 and -5 gives 0. Velocity must first
  // fit eight bits: 200 is clamped to 127, but 256 is refused. The number columns are not looked
  // at in rows that expect an error.
  const struct {
    const char* text;
    const char* result;
    int pitch;
    int velocity;
  } cases[] = {
      {R"([300, 0, 1, 200])", "ok", 127, 127},
      {R"([-5, 0, 1, 0])", "ok", 0, 0},
      {R"([40, 0, 1, 256])", "invalid value: integer `256`, expected u8", 0, 0},
      {R"({"pitch":40,"startMs":0,"durationMs":1})", "missing field `velocity`", 0, 0},
      {R"([40, 0, 1])", "invalid length 3, expected struct NoteWire with 4 elements", 0, 0},
      {R"("x")", "invalid type: string \"x\", expected struct NoteWire", 0, 0},
  };
  for (const auto& c : cases) {
    auto r = fingering_input_from_wire(parsed(c.text));
    ASSERT_EQ(error_of(r), c.result) << c.text;
    if (r) {
      EXPECT_EQ(r->pitch, c.pitch);
      EXPECT_EQ(r->velocity, c.velocity);
    }
  }
}

// The array order is noteIndex, fret, startMs, durationMs, velocity, pitch. The last two may be
// left off and default to 100 and 0. A null noteIndex means no index, and the key is then left out
// when the note is written.
TEST(ProjectRecords, TabNotesDefaultVelocityPitchAndNoteIndex) {
  auto array = tab_note_from_json(parsed("[null, 3, 1000, 250]"));
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, (ProjectTabNote{.start_s = 1.0, .duration_s = 0.25, .pitch = 0, .velocity = 100, .fret = 3}));
  EXPECT_EQ(compact(*array, tab_note_to_json),
            R"({"fret":3,"startMs":1000,"durationMs":250,"velocity":100,"pitch":0})");
  auto object = tab_note_from_json(parsed(R"({"noteIndex":4,"fret":5,"startMs":1,"durationMs":2,"pitch":300})"));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->note_index, 4u);
  EXPECT_EQ(object->pitch, 127);
  EXPECT_EQ(compact(*object, tab_note_to_json),
            R"({"noteIndex":4,"fret":5,"startMs":1,"durationMs":2,"velocity":100,"pitch":127})");
  // The index may be absent, so the first element missed in an empty array is the fret, and the
  // message counts length 1 instead of 0. TabString below has no such optional start and reports
  // length 0.
  EXPECT_EQ(error_of(tab_note_from_json(parsed("[]"))),
            "invalid length 1, expected struct TabNoteWire with 6 elements");
  EXPECT_EQ(error_of(tab_note_from_json(parsed("[-1, 3, 1, 1]"))),
            "invalid value: integer `-1`, expected usize");
  EXPECT_EQ(error_of(tab_string_from_json(parsed("[]"))),
            "invalid length 0, expected struct TabString with 1 element");
  EXPECT_EQ(error_of(tab_string_from_json(parsed(R"({"strings":[[{"fret":1}]]})"))),
            "missing field `startMs`");
}

TEST(ProjectRecords, TranscribedNotesAndTracks) {
  // Holds just the six required fields. It is used again further down as two good notes in front
  // of a bad one.
  const char* six = R"({"id":"note-1","startMs":0,"endMs":10,"pitch":40,"velocity":90,"confidence":1})";
  auto note = transcribed_note_from_json(parsed(six));
  ASSERT_TRUE(note);
  EXPECT_EQ(note->confidence, 1.0f);
  EXPECT_FALSE(note->string || note->fret || note->bend_cents || note->technique || note->source_stem);
  // The integer confidence 1 comes back as 1.0 since the field is a float. Absent optional fields
  // are written as null here, unlike the noteIndex of a tab note, whose key disappears.
  EXPECT_EQ(compact(*note, transcribed_note_to_json),
            R"({"id":"note-1","startMs":0,"endMs":10,"pitch":40,"velocity":90,"confidence":1.0,)"
            R"("string":null,"fret":null,"bendCents":null,"technique":null,"sourceStem":null})");
  // An object may leave out the five optional fields, but an array must give all eleven elements,
  // because position is all that tells them apart.
  EXPECT_EQ(error_of(transcribed_note_from_json(parsed(R"(["note-1",0,10,40,90,1])"))),
            "invalid length 6, expected struct TranscribedNote with 11 elements");
  EXPECT_TRUE(transcribed_note_from_json(parsed(R"(["n",0,1,2,3,0.5,1,2,-3.5,"ghost","bass"])")));

  // Tuning is missing as well, yet only drumHits is reported: tuning is optional, the hit list is
  // not, even when it would be empty.
  EXPECT_EQ(error_of(transcription_track_from_json(parsed(R"({"id":"a","instrument":"bass","notes":[]})"))),
            "missing field `drumHits`");
  EXPECT_EQ(error_of(transcription_track_from_json(parsed(R"(["a","bass",null,[]])"))),
            "invalid length 4, expected struct TranscriptionTrack with 5 elements");
  // A fault deep inside reports the bare text, no path.
  EXPECT_EQ(error_of(transcription_track_from_json(parsed(
                R"({"id":"a","instrument":"b","drumHits":[],"notes":[)" + std::string(six) + "," + six +
                R"(,{"id":"x","startMs":1.5}]})"))),
            "invalid type: floating point `1.5`, expected u64");
}

TEST(ProjectRecords, EveryRecordRoundTrips) {
  const TranscriptionTrack track{
      .id = "bass-main",
      .instrument = "bass",
      .tuning = "drop-d",
      .notes = {{.id = "note-7", .start_ms = 5, .end_ms = 900, .pitch = 38, .velocity = 127,
                 .confidence = 0.95f, .string = 3, .fret = 0, .bend_cents = -50.5f,
                 .technique = "slide", .source_stem = "bass \"stem\""},
                {.id = "note-8", .end_ms = 1, .confidence = 0.1f}},
      .drum_hits = {{.kind = "kick", .start_ms = 12, .velocity = 1, .confidence = 0.5f}},
  };
  // This writer uses its default layout where the exact-text tests use the compact one, so reading
  // is checked against both kinds of spacing. Floats such as 0.95f and 0.1f compare equal only if
  // enough digits are written to bring back the same float.
  json::Writer w;
  transcription_track_to_json(w, track);
  EXPECT_EQ(*transcription_track_from_json(parsed(w.text())), track);

  const SheetMusic sheet{.clef = "bass", .key_signature = "E minor", .time_signature = "4/4",
                         .tempo_bpm = 112.5f,
                         .notes = {{.pitch = 40, .note_name = "E2", .start_ms = 1, .duration_ms = 2,
                                    .velocity = 3, .beat_position = 1.25f, .measure = 4}}};
  json::Writer ws;
  sheet_music_to_json(ws, sheet);
  EXPECT_EQ(*sheet_music_from_json(parsed(ws.text())), sheet);

  const DrumTab drums{.lanes = {{.kind = "snare", .label = "SD",
                                 .hits = {{.start_ms = 1, .velocity = 2, .confidence = 0.25f, .symbol = "o"}}},
                                {.kind = "hat", .label = "HH", .hits = {}}}};
  json::Writer wd;
  drum_tab_to_json(wd, drums);
  EXPECT_EQ(*drum_tab_from_json(parsed(wd.text())), drums);

  // Times are seconds in memory and whole milliseconds in the text, so only values on a
  // millisecond survive the trip: 0.001 s does, 0.0005 s would come back as 0.001. The empty
  // middle string must keep its place, since a string is known by its position.
  const TabString tab{.strings = {{{.note_index = 0, .start_s = 1.5, .duration_s = 0.25, .pitch = 43,
                                    .velocity = 100, .fret = 5}},
                                  {},
                                  {{.start_s = 0.001, .duration_s = 2.0, .pitch = 33, .velocity = 1, .fret = 0}}}};
  json::Writer wt;
  tab_string_to_json(wt, tab);
  EXPECT_EQ(*tab_string_from_json(parsed(wt.text())), tab);
}

// Every record and every optional field, present and absent, written side
// by side: the bytes a stored project depends on.
TEST(ProjectRecords, WrittenTextOfEveryRecordAndOptionalField) {
  // Writing does not clamp: pitch -1 and velocity 255 go out as they stand. A NaN confidence has
  // no JSON number and is written as null.
  const TranscriptionTrack track{
      .id = "bass-main",
      .instrument = "bass",
      .tuning = "drop-d",
      .notes = {{.id = "note-7", .start_ms = 5, .end_ms = 900, .pitch = -1, .velocity = 127,
                 .confidence = 0.95f, .string = 3, .fret = 0, .bend_cents = -50.5f,
                 .technique = "slide", .source_stem = "bass \"stem\""},
                {.id = "note-8", .end_ms = 1, .confidence = std::nanf("")}},
      .drum_hits = {{.kind = "kick", .start_ms = 12, .velocity = 1, .confidence = 0.5f},
                    {.kind = "snare", .start_ms = UINT64_MAX, .velocity = 255, .confidence = 1e20f}},
  };
  // The smallest 32-bit integer is spelled as a subtraction because 2147483648 itself does not fit
  // an int.
  const SheetMusic sheet{.clef = "bass", .key_signature = "E minor", .time_signature = "4/4",
                         .tempo_bpm = 112.5f,
                         .notes = {{.pitch = 40, .note_name = "E2", .start_ms = 1, .duration_ms = 2,
                                    .velocity = 3, .beat_position = 1.25f, .measure = 4294967295u},
                                   {.pitch = -2147483647 - 1}}};
  const DrumTab drums{.lanes = {{.kind = "snare", .label = "SD",
                                 .hits = {{.start_ms = 1, .velocity = 2, .confidence = 0.25f, .symbol = "o"},
                                          {}}},
                                {.kind = "hat", .label = "HH", .hits = {}}}};
  // The second note has no index, so its key is missing from the text. Its 0.0005 s start rounds
  // up to 1 ms and its negative duration becomes 0, while pitch 255 is written unchanged.
  const TabString tab{.strings = {{{.note_index = 0, .start_s = 1.5, .duration_s = 0.25, .pitch = 43,
                                    .velocity = 100, .fret = 5},
                                   {.start_s = 0.0005, .duration_s = -1.0, .pitch = 255, .velocity = 0, .fret = 24}},
                                  {}}};
  const FingeringInput plain{.start_s = 1.5, .duration_s = 0.25, .pitch = 40, .velocity = 90};

  // One array around all the records lets a single comparison also cover the commas between them.
  // The default track shows what empty text, an absent tuning and empty lists look like.
  json::Writer w(json::Layout::Compact);
  w.begin_array();
  transcription_track_to_json(w, track);
  transcription_track_to_json(w, TranscriptionTrack{});
  sheet_music_to_json(w, sheet);
  drum_tab_to_json(w, drums);
  tab_string_to_json(w, tab);
  fingering_input_to_json(w, plain);
  w.end_array();
  EXPECT_EQ(w.text(),
            R"([{"id":"bass-main","instrument":"bass","tuning":"drop-d","notes":[{"id":"note-7",)"
            R"("startMs":5,"endMs":900,"pitch":-1,"velocity":127,"confidence":0.95,"string":3,"fret":0,)"
            R"("bendCents":-50.5,"technique":"slide","sourceStem":"bass \"stem\""},{"id":"note-8",)"
            R"("startMs":0,"endMs":1,"pitch":0,"velocity":0,"confidence":null,"string":null,)"
            R"("fret":null,"bendCents":null,"technique":null,"sourceStem":null}],)"
            R"("drumHits":[{"kind":"kick","startMs":12,"velocity":1,"confidence":0.5},{"kind":"snare",)"
            R"("startMs":18446744073709551615,"velocity":255,"confidence":1e+20}]},{"id":"",)"
            R"("instrument":"","tuning":null,"notes":[],"drumHits":[]},{"clef":"bass",)"
            R"("keySignature":"E minor","timeSignature":"4/4","tempoBpm":112.5,"notes":[{"pitch":40,)"
            R"("noteName":"E2","startMs":1,"durationMs":2,"velocity":3,"beatPosition":1.25,)"
            R"("measure":4294967295},{"pitch":-2147483648,"noteName":"","startMs":0,"durationMs":0,)"
            R"("velocity":0,"beatPosition":0.0,"measure":0}]},{"lanes":[{"kind":"snare","label":"SD",)"
            R"("hits":[{"startMs":1,"velocity":2,"confidence":0.25,"symbol":"o"},{"startMs":0,)"
            R"("velocity":0,"confidence":0.0,"symbol":""}]},{"kind":"hat","label":"HH","hits":[]}]},)"
            R"({"strings":[[{"noteIndex":0,"fret":5,"startMs":1500,"durationMs":250,"velocity":100,)"
            R"("pitch":43},{"fret":24,"startMs":1,"durationMs":0,"velocity":0,"pitch":255}],[]]},)"
            R"({"pitch":40,"startMs":1500,"durationMs":250,"velocity":90}])");
}

}  // namespace
}  // namespace mln::domain
