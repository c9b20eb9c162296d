/*
 * Pins the JSON form of a project document: the exact bytes written, what the reader accepts, the
 * texts of its errors, and the later steps of checking, normalizing and preparing for a bundle.
 * Text goes through read_text(), which parses and then converts, while document_with() and
 * error_of() wrap short member snippets into a whole document. full_document() supplies one filled
 * document that the layout, round trip and bundle tests share. Reading and normalizing are
 * separate steps: the reader leaves blank texts in place, and normalize_project_document()
 * replaces them.
 */
#include "engine/domain/project_document.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/harmony/chord.hpp"
#include "core/json/parse.hpp"

namespace mln::domain {
namespace {

// Text that is not JSON fails the test with the parser's message and still returns an error, so a
// caller's own check stops before using a value. Errors of the conversion are passed on without
// failing, since the message tests expect them.
json::DataResult<MarrowlineProjectDocument> read_text(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().message());
  if (!v) return std::unexpected(json::DataError{"parse failed", {}});
  return project_document_from_json(std::move(*v));
}

// A document with `project`, `session` and `workspace` members spliced in.
std::string document_with(std::string_view members) {
  // The comma is added only when members follow, as JSON allows none before the closing brace.
  return std::string(R"({"schemaVersion":2,"product":"marrowline")") +
         (members.empty() ? "" : ",") + std::string(members) + "}";
}

// Success becomes the word ok, so one table can hold both accepted and rejected input.
std::string error_of(std::string_view members) {
  auto r = read_text(document_with(members));
  return r ? std::string("ok") : r.error().message();
}

// Absent optionals are written as null, except barOriginMs and stemMix, which are left out
// altogether. The texts full and absolute and the two stem volumes of 1.0 come with a default
// document; a session or workspace built on its own lacks them. A changed default, member order or
// indent breaks this text.
TEST(ProjectDocument, DefaultDocumentGoldenText) {
  EXPECT_EQ(project_document_to_json(MarrowlineProjectDocument{}),
            R"({
  "schemaVersion": 2,
  "product": "marrowline",
  "project": {
    "title": "",
    "sourceFileName": null,
    "sourceAudioPath": null,
    "audioMetadata": null,
    "bassTuning": null,
    "tempoBpm": null,
    "keySignature": null,
    "chords": [],
    "notes": [],
    "bassTab": null,
    "sheetMusic": null,
    "drumTab": null,
    "tracks": [],
    "stemPaths": {}
  },
  "session": {
    "speed": 1.0,
    "pitchShift": 0.0,
    "loopRegion": null,
    "playbackMix": "full",
    "volume": 1.0,
    "bassVolume": 1.0,
    "backingVolume": 1.0,
    "positionMs": 0
  },
  "workspace": {
    "zoomLevel": 1.0,
    "scrollMs": 0,
    "quantizeGrid": "1/16",
    "snapToGrid": true,
    "chordDisplayMode": "absolute",
    "followPlayhead": true
  }
})");
}

// These values survive storage unchanged: times in seconds are whole milliseconds, such as 1.5 for
// 1500, and confidences and pitches lie in range, so reading back gives an equal document. The bar
// origin stays unset. A changed value here must be matched in kRichDocumentText and in the
// fragments searched for by the layout test.
MarrowlineProjectDocument full_document() {
  MarrowlineProjectDocument d;
  auto& p = d.project;
  // The quotes and the newline force the writer to escape.
  p.title = "Groove \"live\"\n";
  p.source_file_name = "take 1.flac";
  p.source_audio_path = "/music/take 1.flac";
  p.audio_metadata = AudioMetadata{.path = "/music/take 1.flac", .sample_rate = 44100, .channels = 2,
                                   .duration_ms = 1500, .total_frames = 66150, .peak_amplitude = 0.5f};
  p.bass_tuning = "drop-d";
  p.tempo_bpm = 112.0f;
  p.key_signature = harmony::KeySignature{.tonic = "E", .mode = "minor", .confidence = 0.95f};
  // The start keeps its default, which is written as 0.
  harmony::ChordRegion em;
  em.chord = *harmony::parse_chord_symbol("Em7");
  em.degree = "1m7";
  em.end_ms = 2000;
  em.confidence = 0.95f;
  p.chords = {em};
  p.notes = {{.start_s = 1.5, .duration_s = 0.25, .pitch = 40, .velocity = 100}};
  // Three of the four strings hold no notes, so empty lists are written and read back too.
  p.bass_tab = TabString{.strings = {{{.note_index = 0, .start_s = 1.5, .duration_s = 0.25, .pitch = 40,
                                       .velocity = 100, .fret = 2}},
                                     {}, {}, {}}};
  p.sheet_music = SheetMusic{.clef = "bass", .key_signature = "Em", .time_signature = "4/4",
                             .tempo_bpm = 112.0f, .notes = {}};
  p.drum_tab = DrumTab{.lanes = {{.kind = "kick", .label = "BD", .hits = {}}}};
  p.tracks = {{.id = "bass-main", .instrument = "bass", .tuning = "drop-d",
               .notes = {{.id = "note-1", .start_ms = 1500, .end_ms = 1750, .pitch = 40,
                          .velocity = 100, .confidence = 0.95f, .string = 2, .fret = 2,
                          .bend_cents = std::nullopt, .technique = "ghost", .source_stem = "bass"}},
               .drum_hits = {}}};
  // Bass comes first here but is written second, since the paths come out in key order.
  p.stem_paths = {{"bass", "/tmp/b.wav"}, {"accompaniment", "/tmp/a.wav"}};
  d.session.loop_region = LoopRegion{.start_ms = 1000, .end_ms = 5000, .enabled = true};
  // The stored form needs exactly three entries; the reader tests below show two and four being
  // refused.
  d.session.stem_mix = std::array<StemMixState, 3>{
      StemMixState{1.0f, false, true}, StemMixState{0.5f, true, false}, StemMixState{0.0f, false, false}};
  d.session.speed = 0.75;
  d.session.pitch_shift = -2.5f;
  d.session.position_ms = 1234;
  d.workspace.zoom_level = 4.0f;
  d.workspace.chord_display_mode = "degree";
  return d;
}

TEST(ProjectDocument, LayoutDetails) {
  const std::string text = project_document_to_json(full_document());
  // The indent is two spaces, and the text ends at the closing brace with no newline after it.
  EXPECT_EQ(text.substr(0, 23), "{\n  \"schemaVersion\": 2,");
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\n    \"title\": \"Groove \\\"live\\\"\\n\",\n"), std::string::npos);
  EXPECT_NE(text.find("\"stemPaths\": {\n      \"accompaniment\": \"/tmp/a.wav\",\n      \"bass\": \"/tmp/b.wav\"\n    }"),
            std::string::npos);
  EXPECT_NE(text.find("\"tempoBpm\": 112.0,"), std::string::npos);
  // A float is written with its own short digits, 0.95, not the longer ones it would show as a
  // double. The newline straight after it means that no comma follows the last member.
  EXPECT_NE(text.find("\"confidence\": 0.95\n"), std::string::npos);
  EXPECT_NE(text.find("\"stemMix\": [\n      {\n        \"volume\": 1.0,"), std::string::npos);
  EXPECT_NE(text.find("\"speed\": 0.75,"), std::string::npos);

  MarrowlineProjectDocument nan;
  // JSON has no NaN, so the tempo is written as null and reads back as absent.
  nan.project.tempo_bpm = std::numeric_limits<float>::quiet_NaN();
  const std::string nan_text = project_document_to_json(nan);
  EXPECT_NE(nan_text.find("\"tempoBpm\": null,"), std::string::npos);
  EXPECT_EQ(nan_text.find("stemMix"), std::string::npos);
  EXPECT_FALSE(read_text(nan_text)->project.tempo_bpm);
}

// This is full_document() with the changes made in the next test. The string is raw, so the
// backslashes in the title are JSON escapes. The region without a chord is named N, with root,
// quality and bass null, and seconds appear as milliseconds: 0.25 becomes 250. Order and spacing
// count, since whole texts are compared.
const char* const kRichDocumentText = R"json({
  "schemaVersion": 2,
  "product": "marrowline",
  "project": {
    "title": "Groove \"live\"\n",
    "sourceFileName": "take 1.flac",
    "sourceAudioPath": "/music/take 1.flac",
    "audioMetadata": {
      "path": "/music/take 1.flac",
      "sampleRate": 44100,
      "channels": 2,
      "durationMs": 1500,
      "totalFrames": 66150,
      "peakAmplitude": 0.5
    },
    "bassTuning": "drop-d",
    "tempoBpm": 112.0,
    "barOriginMs": 625,
    "keySignature": {
      "tonic": "E",
      "mode": "minor",
      "confidence": 0.95
    },
    "chords": [
      {
        "chordName": "Em7",
        "root": "E",
        "quality": "m7",
        "bass": null,
        "degree": "1m7",
        "startMs": 0,
        "endMs": 2000,
        "confidence": 0.95
      },
      {
        "chordName": "N",
        "root": null,
        "quality": null,
        "bass": null,
        "degree": null,
        "startMs": 2000,
        "endMs": 2500,
        "confidence": 0.5
      }
    ],
    "notes": [
      {
        "pitch": 40,
        "startMs": 1500,
        "durationMs": 250,
        "velocity": 100
      }
    ],
    "bassTab": {
      "strings": [
        [
          {
            "noteIndex": 0,
            "fret": 2,
            "startMs": 1500,
            "durationMs": 250,
            "velocity": 100,
            "pitch": 40
          }
        ],
        [],
        [],
        []
      ]
    },
    "sheetMusic": {
      "clef": "bass",
      "keySignature": "Em",
      "timeSignature": "4/4",
      "tempoBpm": 112.0,
      "notes": []
    },
    "drumTab": {
      "lanes": [
        {
          "kind": "kick",
          "label": "BD",
          "hits": []
        }
      ]
    },
    "tracks": [
      {
        "id": "bass-main",
        "instrument": "bass",
        "tuning": "drop-d",
        "notes": [
          {
            "id": "note-1",
            "startMs": 1500,
            "endMs": 1750,
            "pitch": 40,
            "velocity": 100,
            "confidence": 0.95,
            "string": 2,
            "fret": 2,
            "bendCents": null,
            "technique": "ghost",
            "sourceStem": "bass"
          }
        ],
        "drumHits": []
      }
    ],
    "stemPaths": {
      "accompaniment": "/tmp/a.wav",
      "bass": "/tmp/b.wav"
    }
  },
  "session": {
    "speed": 0.75,
    "pitchShift": -2.5,
    "loopRegion": {
      "startMs": 1000,
      "endMs": 5000,
      "enabled": true
    },
    "playbackMix": "full",
    "stemMix": [
      {
        "volume": 1.0,
        "muted": false,
        "soloed": true
      },
      {
        "volume": 0.5,
        "muted": true,
        "soloed": false
      },
      {
        "volume": 0.0,
        "muted": false,
        "soloed": false
      }
    ],
    "volume": 1.0,
    "bassVolume": 0.5,
    "backingVolume": 1.25,
    "positionMs": 1234
  },
  "workspace": {
    "zoomLevel": 2.5,
    "scrollMs": 750,
    "quantizeGrid": "1/8",
    "snapToGrid": false,
    "chordDisplayMode": "degree",
    "followPlayhead": false
  }
})json";

// Every optional field of the document's own records present, then every
// one absent: the bytes of project.json that stored projects depend on.
TEST(ProjectDocument, WrittenTextWithEveryOptionalFieldPresentAndAbsent) {
  MarrowlineProjectDocument rich = full_document();
  // An origin of 0 or none would leave the member out, so only a nonzero one shows where it is
  // written.
  rich.project.bar_origin_ms = 625;
  harmony::ChordRegion unnamed;  // no chord, no degree
  unnamed.start_ms = 2000;
  unnamed.end_ms = 2500;
  unnamed.confidence = 0.5f;
  rich.project.chords.push_back(unnamed);
  rich.session.bass_volume = 0.5f;
  rich.session.backing_volume = 1.25f;
  // Each workspace field differs from its default, so a field that is dropped on writing shows up.
  rich.workspace = {.zoom_level = 2.5f, .scroll_ms = 750, .quantize_grid = "1/8", .snap_to_grid = false,
                    .chord_display_mode = "degree", .follow_playhead = false};
  EXPECT_EQ(project_document_to_json(rich), kRichDocumentText);

  // The default document's golden text has the project's optionals absent;
  // the session and workspace without their reading defaults are these.
  json::Writer sparse(json::Layout::Compact);
  // The enclosing array lets both objects share one JSON text. The missing loop region and volumes
  // are written as null, but stemMix is left out even here.
  sparse.begin_array();
  project_session_to_json(sparse, MarrowlineProjectSession{});
  project_workspace_to_json(sparse, MarrowlineProjectWorkspace{});
  sparse.end_array();
  EXPECT_EQ(sparse.text(),
            R"([{"speed":1.0,"pitchShift":0.0,"loopRegion":null,"playbackMix":"","volume":1.0,)"
            R"("bassVolume":null,"backingVolume":null,"positionMs":0},{"zoomLevel":1.0,"scrollMs":0,)"
            R"("quantizeGrid":"1/16","snapToGrid":true,"chordDisplayMode":"","followPlayhead":true}])");
}

// The parts are compared before the whole, so a failure names the part that differs. The last
// comparison adds the version and product.
TEST(ProjectDocument, EveryRecordRoundTrips) {
  const MarrowlineProjectDocument d = full_document();
  auto back = read_text(project_document_to_json(d));
  // This must stop the test, since using the value of a failed result is undefined behaviour.
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->project, d.project);
  EXPECT_EQ(back->session, d.session);
  EXPECT_EQ(back->workspace, d.workspace);
  EXPECT_EQ(*back, d);
}

TEST(ProjectDocument, TheBarOriginIsStoredOnlyWhenNotZero) {
  MarrowlineProjectDocument d;
  const std::string plain = project_document_to_json(d);
  EXPECT_EQ(plain.find("barOriginMs"), std::string::npos);
  // An origin of 0 is written like an absent one, so after saving the two cannot be told apart.
  d.project.bar_origin_ms = 0;
  EXPECT_EQ(project_document_to_json(d), plain) << "files without an origin keep their bytes";
  d.project.bar_origin_ms = 625;
  const std::string text = project_document_to_json(d);
  EXPECT_NE(text.find("\"barOriginMs\": 625"), std::string::npos) << text;
  auto back = read_text(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->project.bar_origin_ms, std::optional<std::uint64_t>(625));
  auto old = read_text(plain);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->project.bar_origin_ms, std::nullopt);
}

// A missing session or workspace gets the full defaults, while one that is present but empty gets
// field defaults: speed 1.0 and grid 1/16, but a blank mix and display mode. To the reader, an
// empty object and no member at all mean different things.
TEST(ProjectDocument, MissingVersusEmptySessionAndWorkspace) {
  auto bare = read_text(document_with(""));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->project, MarrowlineProject{});
  EXPECT_EQ(bare->session, default_project_session());
  EXPECT_EQ(bare->workspace, default_project_workspace());
  EXPECT_EQ(bare->session.playback_mix, "full");
  EXPECT_EQ(bare->session.bass_volume, 1.0f);
  EXPECT_EQ(bare->workspace.chord_display_mode, "absolute");

  auto empty = read_text(document_with(R"("project":{},"session":{},"workspace":{})"));
  ASSERT_TRUE(empty);
  const auto& s = empty->session;
  EXPECT_EQ(s.speed, 1.0);
  EXPECT_EQ(s.pitch_shift, 0.0f);
  EXPECT_EQ(s.volume, 1.0f);
  EXPECT_EQ(s.position_ms, 0u);
  EXPECT_EQ(s.playback_mix, "");
  // The stem volumes stay absent here, where the bare document had 1.0.
  EXPECT_FALSE(s.loop_region || s.stem_mix || s.bass_volume || s.backing_volume);
  const auto& w = empty->workspace;
  EXPECT_EQ(w.zoom_level, 1.0f);
  EXPECT_EQ(w.scroll_ms, 0u);
  EXPECT_EQ(w.quantize_grid, "1/16");
  EXPECT_TRUE(w.snap_to_grid);
  EXPECT_EQ(w.chord_display_mode, "");
  EXPECT_TRUE(w.follow_playhead);

  // Positional forms of the three parts, every field left off.
  auto arrays = read_text(document_with(R"("project":[],"session":[],"workspace":[])"));
  ASSERT_TRUE(arrays);
  EXPECT_EQ(arrays->session, empty->session);
  // A record may also be an array with its fields in fixed order, here start, end and enabled.
  auto loop = read_text(document_with(R"("session":{"loopRegion":[1000,5000,true]})"));
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->session.loop_region, (LoopRegion{1000, 5000, true}));
}

// Messages are compared word for word, so rewording the reader breaks these tables. Inner records
// are accepted as objects or as arrays in field order, but the document itself must be an object.
// Too few and too many elements give different texts.
TEST(ProjectDocument, ReaderMessages) {
  // A whole number must be written as an integer, so 1500.0 is refused for a u64, and the range
  // follows the stored type: 300 does not fit a u8 velocity. chord and chordName name the same
  // field, so having both is a duplicate. With two bad members in loopRegion, the message is about
  // endMs although startMs stands first. Unknown members are skipped, Title among them because
  // names are case-sensitive, and an unknown chord text is accepted.
  const struct {
    const char* members;
    const char* message;
  } cases[] = {
      {R"("session":{"loopRegion":[1000,5000]})", "invalid length 2, expected struct LoopRegion with 3 elements"},
      {R"("session":{"loopRegion":[1000,5000,true,1]})", "invalid length 4, expected fewer elements in array"},
      {R"("session":{"loopRegion":{"startMs":1,"endMs":2}})", "missing field `enabled`"},
      {R"("session":{"loopRegion":{"startMs":"a","endMs":"b","enabled":true}})",
       "invalid type: string \"b\", expected u64"},
      {R"("session":{"loopRegion":{"startMs":1,"endMs":2,"enabled":1}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"("session":{"stemMix":[{"volume":1,"muted":false,"soloed":false},[1,false,false]]})",
       "invalid length 2, expected an array of length 3"},
      {R"("session":{"stemMix":[[1,false,false],[1,false,false],[1,false,false],[1,false,false]]})",
       "invalid length 4, expected fewer elements in array"},
      {R"("session":{"stemMix":{}})", "invalid type: map, expected an array of length 3"},
      {R"("session":"x")", "invalid type: string \"x\", expected struct MarrowlineProjectSession"},
      {R"("session":{"speed":"fast"})", "invalid type: string \"fast\", expected f64"},
      {R"("workspace":{"zoomLevel":null})", "invalid type: null, expected f32"},
      {R"("workspace":7)", "invalid type: integer `7`, expected struct MarrowlineProjectWorkspace"},
      {R"("project":null)", "invalid type: null, expected struct MarrowlineProject"},
      {R"("project":{"chords":null})", "invalid type: null, expected a sequence"},
      {R"("project":{"notes":[{"pitch":1,"startMs":1500.0,"durationMs":1,"velocity":1}]})",
       "invalid type: floating point `1500.0`, expected u64"},
      {R"("project":{"notes":[[1,0,1,300]]})", "invalid value: integer `300`, expected u8"},
      {R"("project":{"notes":[[1,0,1,-1]]})", "invalid value: integer `-1`, expected u8"},
      {R"("project":{"audioMetadata":{"path":"p","sampleRate":44100,"channels":70000,"durationMs":1,"totalFrames":1,"peakAmplitude":1}})",
       "invalid value: integer `70000`, expected u16"},
      {R"("project":{"audioMetadata":["p",44100.0,2,1,1,1]})",
       "invalid type: floating point `44100.0`, expected u32"},
      {R"("project":{"audioMetadata":["p",44100,2,1,1]})",
       "invalid length 5, expected struct AudioMetadata with 6 elements"},
      {R"("project":{"keySignature":{"tonic":"E","mode":"minor"}})", "missing field `confidence`"},
      {R"("project":{"keySignature":"E minor"})", "invalid type: string \"E minor\", expected struct KeySignature"},
      {R"("project":{"chords":[{"chord":"C","chordName":"C","startMs":0,"endMs":1,"confidence":1}]})",
       "duplicate field `chordName`"},
      {R"("project":{"stemPaths":{"bass":1}})", "invalid type: integer `1`, expected a string"},
      {R"("project":{"stemPaths":[]})", "invalid type: sequence, expected a map"},
      {R"("project":{"bassTab":{"strings":[[[]]]}})",
       "invalid length 1, expected struct TabNoteWire with 6 elements"},
      {R"("project":{"drumTab":[]})", "invalid length 0, expected struct DrumTab with 1 element"},
      {R"("project":{"tracks":[{"id":"a","instrument":"b","notes":[]}]})", "missing field `drumHits`"},
      {R"("project":{"tempoBpm":"fast"})", "invalid type: string \"fast\", expected f32"},
      {R"("project":{"unknown":[{"deep":{"x":[1,2,3]}}],"Title":5})", "ok"},
      {R"("project":{"chords":[["Zz9", 0, 1, 0.5]]},"keySignature":null)", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.members), c.message) << c.members;

  // These rows vary the outer object. A repeated schemaVersion passes, unlike the chord and
  // chordName pair above. Version and product are required, whereas project, session and workspace
  // may be missing.
  const struct {
    const char* text;
    const char* message;
  } envelopes[] = {
      {R"({"product":"marrowline"})", "missing field `schemaVersion`"},
      {R"({"schemaVersion":2.0,"product":"marrowline"})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"schemaVersion":2})", "missing field `product`"},
      {R"([2,"marrowline"])", "invalid type: sequence, expected struct MarrowlineProjectDocument"},
      {R"({"schemaVersion":2,"product":"marrowline","schemaVersion":1})", "ok"},
  };
  for (const auto& c : envelopes) {
    // The text is read as it stands, since document_with() would add a valid version and product.
    auto r = read_text(c.text);
    EXPECT_EQ(r ? std::string("ok") : r.error().message(), c.message) << c.text;
  }
}

TEST(ProjectDocument, HeldFormsOfNotesTabAndChords) {
  // The notes are arrays of pitch, start, duration and velocity. A tab note is index, fret, start
  // and duration, then velocity and pitch, which may be left off.
  auto d = read_text(document_with(
      R"("project":{"notes":[[200,1500,250,200],[-3,0,0,0]],)"
      R"("bassTab":{"strings":[[[null,3,1000,250]]]},)"
      R"("chords":[{"chordName":" not a chord ","startMs":0,"endMs":10,"confidence":1.7},)"
      R"({"chord":"Am7","startMs":10,"endMs":20,"confidence":-0.2}]})"));
  ASSERT_TRUE(d) << d.error().message();
  const auto& p = d->project;
  // A value that fits the stored type but not the MIDI range is held to the limit, so 200 becomes
  // 127, whereas a velocity of 300 is an error.
  EXPECT_EQ(p.notes[0], (FingeringInput{.start_s = 1.5, .duration_s = 0.25, .pitch = 127, .velocity = 127}));
  EXPECT_EQ(p.notes[1].pitch, 0);
  // The velocity left off becomes 100 and the pitch 0.
  EXPECT_EQ(p.bass_tab->strings[0][0],
            (ProjectTabNote{.note_index = std::nullopt, .start_s = 1.0, .duration_s = 0.25, .pitch = 0,
                            .velocity = 100, .fret = 3}));
  // Text that names no chord keeps the region but leaves it without one. Confidence is held to the
  // range 0 to 1, so 1.7 becomes 1.0 and, below, -0.2 becomes 0.
  EXPECT_FALSE(p.chords[0].chord);
  EXPECT_EQ(p.chords[0].confidence, 1.0f);
  EXPECT_EQ(p.chords[1].chord->symbol, "Am7");
  EXPECT_EQ(p.chords[1].confidence, 0.0f);
}

// Checking only judges: it accepts versions 1 and 2 and a product that matches once trimmed.
// Normalizing refuses nothing and overwrites the product, so a check made afterwards could no
// longer detect a foreign one.
TEST(ProjectDocument, CheckNormalizeAndPrepare) {
  MarrowlineProjectDocument d;
  d.product = "  marrowline\t";
  EXPECT_TRUE(check_project_document(d));
  d.product = "other";
  EXPECT_EQ(check_project_document(d).error().message(), "unsupported project product 'other'");
  d.product = "marrowline";
  for (std::uint32_t v : {0u, 3u}) {
    d.schema_version = v;
    EXPECT_EQ(check_project_document(d).error().message(),
              fmt::format("unsupported project schema version {}", v));
  }
  d.schema_version = 1;
  EXPECT_TRUE(check_project_document(d));

  // The rows show the ranges: speed 0.5 to 1.5, pitch shift -6 to 6, volume 0 to 2 and zoom 1 to
  // 48. NaN needs its own case, because comparisons with it are false and a plain clamp would let
  // it through; it becomes 1.0, or 0 for the pitch shift.
  const struct {
    double speed;
    float pitch, volume, zoom;
    double want_speed;
    float want_pitch, want_volume, want_zoom;
  } clamps[] = {
      {3.0, -12.0f, 5.0f, 0.0f, 1.5, -6.0f, 2.0f, 1.0f},
      {0.1, 12.0f, -1.0f, 100.0f, 0.5, 6.0f, 0.0f, 48.0f},
      {std::nan(""), std::nanf(""), std::nanf(""), std::nanf(""), 1.0, 0.0f, 1.0f, 1.0f},
  };
  for (const auto& c : clamps) {
    MarrowlineProjectDocument x;
    x.session.speed = c.speed;
    x.session.pitch_shift = c.pitch;
    x.session.volume = c.volume;
    x.workspace.zoom_level = c.zoom;
    // The result has to be assigned back, since the argument is given up by the move.
    x = normalize_project_document(std::move(x));
    EXPECT_EQ(x.session.speed, c.want_speed);
    EXPECT_EQ(x.session.pitch_shift, c.want_pitch);
    EXPECT_EQ(x.session.volume, c.want_volume);
    EXPECT_EQ(x.workspace.zoom_level, c.want_zoom);
  }

  MarrowlineProjectDocument t;
  // A foreign product, blank texts and a NaN confidence are all repaired in one pass. Spaces alone
  // count as blank, for the tuning as for the grid.
  t.product = " other ";
  t.project.bass_tuning = "  ";
  t.workspace.chord_display_mode = "";
  t.workspace.quantize_grid = " ";
  t.project.key_signature = harmony::KeySignature{.tonic = "E", .mode = "minor", .confidence = std::nanf("")};
  t = normalize_project_document(std::move(t));
  EXPECT_EQ(t.product, "marrowline");
  EXPECT_EQ(t.project.bass_tuning, "standard");
  EXPECT_EQ(t.workspace.chord_display_mode, "absolute");
  EXPECT_EQ(t.workspace.quantize_grid, "1/16");
  EXPECT_EQ(t.project.key_signature->confidence, 0.0f);
  // Otherwise a NaN key confidence is written as null and the document
  // would not read back.
  EXPECT_TRUE(read_text(project_document_to_json(t)));

  MarrowlineProjectDocument kept;
  kept.project.bass_tuning = "drop-d";
  // Trimming decides only whether a text is blank; one with content keeps its spaces.
  kept.workspace.quantize_grid = " 1/8 ";
  kept = normalize_project_document(std::move(kept));
  EXPECT_EQ(kept.project.bass_tuning, "drop-d");
  EXPECT_EQ(kept.workspace.quantize_grid, " 1/8 ");
  // An absent tuning is filled in like a blank one, and the dereference relies on that.
  EXPECT_FALSE(normalize_project_document(MarrowlineProjectDocument{}).project.bass_tuning->empty());

  // Preparing for a bundle raises version 1 to 2 and drops the audio path and the stem paths, but
  // keeps the source file name.
  MarrowlineProjectDocument legacy = full_document();
  legacy.schema_version = 1;
  const auto stored = prepare_project_document_for_bundle(legacy);
  EXPECT_EQ(stored.schema_version, 2u);
  EXPECT_FALSE(stored.project.source_audio_path);
  EXPECT_TRUE(stored.project.stem_paths.empty());
  EXPECT_EQ(stored.project.source_file_name, legacy.project.source_file_name);
}

// Case and outer spaces are ignored, hyphen and underscore count alike, and backing is another
// name for no bass. Unknown or empty text falls back to Full rather than failing.
TEST(ProjectDocument, PlaybackMixTexts) {
  const struct {
    const char* text;
    PlaybackMix mix;
  } cases[] = {
      {" BASS_ONLY ", PlaybackMix::BassOnly}, {"bass", PlaybackMix::BassOnly},
      {"bass-only", PlaybackMix::BassOnly},   {"BACKING", PlaybackMix::NoBass},
      {"no-bass", PlaybackMix::NoBass},       {"no_bass", PlaybackMix::NoBass},
      {"full", PlaybackMix::Full},            {"", PlaybackMix::Full},
      {"drums", PlaybackMix::Full},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_playback_mix(c.text), c.mix) << c.text;
}

}  // namespace
}  // namespace mln::domain
