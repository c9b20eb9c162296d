/*
 * Checks the built-in demo song at three stages: the session document that
 * build_demo_groove_document makes, the audio rendered from it, and the document after a trip
 * through project JSON. Two audio tests share one cached render through demo_audio. The first
 * tests its shape and peaks, which tells broadly what went wrong; the second pins the exact
 * samples with checksums over short windows and the whole song, plus three plain values. The tempo
 * test renders its own one-second documents and leaves the shared audio alone.
 */
#include "engine/infra/demo_song.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/json/parse.hpp"
#include "engine/domain/project_document.hpp"
#include "engine/domain/session_conversion.hpp"

namespace mln::infra {
namespace {

using domain::Note;
using domain::Technique;

// The demo's audio is rendered once: it takes a moment.
const DemoGrooveAudio& demo_audio() {
  // Built on the first call and kept until the process ends, so the returned reference stays valid
  // from one test to the next.
  static const DemoGrooveAudio audio = render_demo_groove_audio(build_demo_groove_document());
  return audio;
}

// FNV-1a over the bit patterns of interleaved samples [first, first + count)
// frames: any change of any sample changes it.
std::uint64_t checksum(const pcm::AudioBuffer& buffer, std::size_t first_frame, std::size_t frames) {
  std::uint64_t h = 1469598103934665603ull;
  const std::size_t c = static_cast<std::size_t>(buffer.channel_count());
  // Frame numbers become indexes into interleaved samples: in stereo, frame 300000 begins at index
  // 600000. A range past the end makes at() throw instead of hashing stray memory.
  for (std::size_t i = first_frame * c; i < (first_frame + frames) * c; ++i) {
    // Hashing bits is stricter than comparing values: 0.0 and -0.0 are equal as floats but give
    // different checksums.
    const auto bits = std::bit_cast<std::uint32_t>(buffer.samples.at(i));
    for (int b = 0; b < 4; ++b) {
      // Shifting takes the low byte first on any machine, so the result does not depend on the
      // byte order in memory.
      h ^= (bits >> (8 * b)) & 0xffu;
      h *= 1099511628211ull;
    }
  }
  return h;
}

float peak_of(const pcm::AudioBuffer& buffer) {
  // An empty or silent buffer gives 0, which the lower limits in the shape test then reject.
  float peak = 0.0f;
  for (float x : buffer.samples) peak = std::max(peak, std::abs(x));
  return peak;
}

TEST(DemoGroove, DocumentHoldsTheTranscription) {
  const domain::SessionDocument doc = build_demo_groove_document();
  // Fatal on purpose: the fixed indexes further down, such as 27 and 56, need all 58 notes.
  ASSERT_EQ(doc.notes.size(), 58u);
  EXPECT_EQ(doc.next_note_id, 59u);
  for (std::size_t i = 0; i < doc.notes.size(); ++i) {
    // Ids start at 2, so index 0 is note-2 and index 57 is note-59.
    EXPECT_EQ(doc.notes[i].id, "note-" + std::to_string(i + 2));
    EXPECT_EQ(doc.notes[i].confidence, 0.96f);
    EXPECT_EQ(doc.notes[i].source_stem, "bass");
    EXPECT_FALSE(doc.notes[i].bend_cents);
    // Notes are sorted by start; two notes may start together.
    if (i > 0) {
      EXPECT_LE(doc.notes[i - 1].start_ms, doc.notes[i].start_ms);
    }
  }
  const Note& first = doc.notes.front();
  EXPECT_EQ(first.string, 3u);
  EXPECT_EQ(first.fret, 0);
  // Pitch is the open string plus the fret. String 3 opens at 28, string 1 at 42 - 4 = 38 and
  // string 0 at 45 - 2 = 43, so a lower string number here means a higher string.
  EXPECT_EQ(first.pitch, 28);
  EXPECT_EQ(first.start_ms, 0u);
  EXPECT_EQ(first.end_ms, 362u);
  EXPECT_EQ(first.velocity, 124);
  const Note& last = doc.notes.back();
  EXPECT_EQ(last.id, "note-59");
  EXPECT_EQ(last.string, 1u);
  EXPECT_EQ(last.fret, 4);
  EXPECT_EQ(last.pitch, 42);
  // A sixteenth at 112 BPM lasts 133.93 ms, and 124 of them make 16607.1.
  EXPECT_EQ(last.start_ms, 16607u);
  EXPECT_EQ(last.end_ms, 17089u);
  EXPECT_EQ(last.technique, Technique::Slide);
  const Note& turned = doc.notes[56];  // 64 + 56 sixteenths
  // 120 sixteenths of 133.93 ms give 16071.4, rounded down.
  EXPECT_EQ(turned.start_ms, 16071u);
  EXPECT_EQ(turned.string, 0u);
  EXPECT_EQ(turned.fret, 2);
  EXPECT_EQ(turned.pitch, 45);
  // The first pass keeps the table's places.
  EXPECT_EQ(doc.notes[27].string, 1u);
  EXPECT_EQ(doc.notes[27].fret, 1);
  // Ghost notes are never shorter than 60 ms.
  EXPECT_EQ(doc.notes[1].technique, Technique::Ghost);
  // 121 ms is well above the floor, so this length comes from the note itself and not from the 60
  // ms minimum.
  EXPECT_EQ(doc.notes[1].end_ms - doc.notes[1].start_ms, 121u);
}

TEST(DemoGroove, DocumentHoldsChordsAndSettings) {
  const domain::SessionDocument doc = build_demo_groove_document();
  ASSERT_EQ(doc.chord_regions.size(), 8u);
  // Nine edges for eight bars of 4 x 60000 / 112 = 2142.857 ms. Each edge is rounded from its own
  // product: bar 3 starts at 6428.57, so 6429. Adding up a rounded 2143 would drift to 17144 at
  // the end.
  const std::uint64_t bounds[] = {0, 2143, 4286, 6429, 8571, 10714, 12857, 15000, 17143};
  const char* symbols[] = {"Em7", "Cmaj7", "Am7", "B7"};
  const char* degrees[] = {"1m7", "b6maj7", "4m7", "5(7)"};
  for (std::size_t i = 0; i < 8; ++i) {
    const auto& region = doc.chord_regions[i];
    EXPECT_EQ(region.start_ms, bounds[i]);
    EXPECT_EQ(region.end_ms, bounds[i + 1]);
    ASSERT_TRUE(region.chord);
    // The four chords run twice, so region 4 is Em7 again.
    EXPECT_EQ(region.chord->symbol, symbols[i % 4]);
    EXPECT_EQ(region.degree, degrees[i % 4]);
    EXPECT_EQ(region.confidence, 0.94f);
  }
  EXPECT_EQ(doc.title, "Midnight Pocket Groove");
  EXPECT_EQ(doc.source_name, "midnight-pocket-groove.wav");
  EXPECT_FALSE(doc.source_path || doc.project_path);
  ASSERT_TRUE(doc.audio_metadata);
  // 17143 ms at 44100 Hz is 756006.3 frames, cut to 756006; the audio tests expect the same count.
  EXPECT_EQ(*doc.audio_metadata,
            (domain::AudioMetadata{"built-in://midnight-pocket-groove", 44100, 2, 17143, 756006, 0.88f}));
  EXPECT_EQ(doc.key_signature, (harmony::KeySignature{"E", "minor", 0.96f}));
  EXPECT_EQ(doc.tempo_bpm, 112.0f);
  EXPECT_TRUE(doc.is_demo && doc.stems_available && doc.meter_blend);
  EXPECT_EQ(doc.bass_strip, (domain::StemMixState{1.0f, false, false}));
  EXPECT_EQ(doc.backing_strip, (domain::StemMixState{1.0f, false, false}));
  // The strips hold volume, muted and soloed in that order, so the synth starts muted while bass
  // and backing are heard.
  EXPECT_EQ(doc.synth_strip, (domain::StemMixState{1.0f, true, false}));
  // The loop covers the first four bars but is switched off.
  EXPECT_EQ(doc.loop_region, (domain::LoopRegion{0, 8571, false}));
  EXPECT_EQ(doc.transport_status, (playback::PlaybackStatus{0, 17143, 1.0, 0.0f, 1.0f, 0}));
  EXPECT_EQ(doc.zoom, 1.6f);
  EXPECT_EQ(doc.quantize_grid, 2);
  EXPECT_TRUE(doc.snap_to_grid && doc.follow_playhead);
  EXPECT_FALSE(doc.show_degrees || doc.dirty);
  EXPECT_TRUE(doc.stem_paths.empty());
  EXPECT_EQ(domain::session_length_ms(doc), 17143u);
}

TEST(DemoGroove, WaveformHasTwoLevelsWithinBounds) {
  const domain::SessionDocument doc = build_demo_groove_document();
  EXPECT_EQ(doc.waveform.size(), 640u);
  ASSERT_EQ(doc.waveform_levels.size(), 2u);
  // The first level repeats the plain waveform; the second has four times as many columns.
  EXPECT_EQ(doc.waveform_levels[0], doc.waveform);
  EXPECT_EQ(doc.waveform_levels[1].size(), 2560u);
  for (const auto& level : doc.waveform_levels) {
    for (const auto& column : level) {
      EXPECT_GE(column.peak, 0.06f);
      EXPECT_LE(column.peak, 0.95f);
      EXPECT_GE(column.rms, 0.03f);
      EXPECT_LE(column.rms, column.peak);
    }
  }
  EXPECT_TRUE(demo_waveform_columns(doc.notes, 0).empty());
}

TEST(DemoGroove, AudioHasTheDemoShapeAndClamps) {
  const DemoGrooveAudio& audio = demo_audio();
  for (const pcm::AudioBuffer* buffer : {&audio.mix, &audio.bass, &audio.accompaniment}) {
    EXPECT_TRUE(buffer->layout.is_stereo());
    // checksum and the sample indexes below count on interleaved data.
    EXPECT_FALSE(buffer->planar);
    EXPECT_EQ(buffer->sample_rate, 44100u);
    EXPECT_EQ(buffer->frame_count(), 756006u);
  }
  EXPECT_LE(peak_of(audio.mix), 0.96f);
  EXPECT_LE(peak_of(audio.bass), 0.96f);
  EXPECT_LE(peak_of(audio.accompaniment), 0.92f);
  // Not silence: every component carries sound.
  EXPECT_GT(peak_of(audio.mix), 0.5f);
  EXPECT_GT(peak_of(audio.bass), 0.5f);
  EXPECT_GT(peak_of(audio.accompaniment), 0.2f);
}

// Goldens of the rendered audio: a change to the synthesizer, the drums, the
// pad or the mix shows here.
TEST(DemoGroove, AudioMatchesGoldenChecksums) {
  const DemoGrooveAudio& audio = demo_audio();
  struct Golden {
    std::size_t first;
    std::size_t frames;
    std::uint64_t mix, bass, backing;
  };
  // The windows are 0.1 s at the start, in the middle and at the very end (751596 + 4410 =
  // 756006), then the whole song. If only the last row fails, the change lies outside the three
  // windows.
  const Golden goldens[] = {
      {0, 4410, 8613279773132951471ull, 8091679159588642691ull, 18430057491640526434ull},
      {300000, 4410, 16441347633090706291ull, 3128520974380978399ull, 5299741897264324165ull},
      {751596, 4410, 3215789658659900260ull, 2600022675194697911ull, 3424893281244660538ull},
      {0, 756006, 7325146464901024283ull, 11925729050552959827ull, 1031702041032390398ull},
  };
  for (const Golden& g : goldens) {
    SCOPED_TRACE(g.first);
    EXPECT_EQ(checksum(audio.mix, g.first, g.frames), g.mix);
    EXPECT_EQ(checksum(audio.bass, g.first, g.frames), g.bass);
    EXPECT_EQ(checksum(audio.accompaniment, g.first, g.frames), g.backing);
  }
  // A few samples in the open, so a failure shows how far off it is.
  EXPECT_FLOAT_EQ(audio.bass.samples[2 * 1000], -0.759835184f);
  EXPECT_FLOAT_EQ(audio.accompaniment.samples[2 * 1000 + 1], -0.311269313f);
  EXPECT_FLOAT_EQ(audio.mix.samples[2 * 400000], 0.0245119352f);
}

TEST(DemoGroove, TempoFallbacksOfTheBacking) {
  // The backing's grid follows the tempo: 15 BPM and infinity as 120, 30 as 40.
  auto backing_with = [](std::optional<float> tempo) {
    domain::SessionDocument doc = domain::new_session_document(false, true);
    doc.tempo_bpm = tempo;
    // The duration alone sets the length here: 1000 ms gives the 44100 frames checked below.
    doc.audio_metadata = domain::AudioMetadata{.path = "x.wav", .duration_ms = 1000};
    return render_demo_groove_audio(doc).accompaniment;
  };
  const pcm::AudioBuffer at_120 = backing_with(120.0f);
  EXPECT_EQ(at_120.frame_count(), 44100u);
  EXPECT_EQ(backing_with(15.0f), at_120);
  EXPECT_EQ(backing_with(std::numeric_limits<float>::infinity()), at_120);
  EXPECT_EQ(backing_with(std::nullopt), at_120);
  EXPECT_EQ(backing_with(30.0f), backing_with(40.0f));
  // Without this the equalities above would also hold for a renderer that ignored the tempo.
  EXPECT_NE(backing_with(30.0f), at_120);
}

TEST(DemoGroove, FileName) { EXPECT_EQ(demo_groove_file_name(), "midnight-pocket-groove.wav"); }

}  // namespace
}  // namespace mln::infra

namespace mln::infra {
namespace {

// What the acceptance run relies on: the demo saved as project.json reads
// back as the same song.
TEST(DemoGroove, ReadsBackFromItsProjectText) {
  const domain::SessionDocument doc = build_demo_groove_document();
  const std::string text =
      domain::project_document_to_json(domain::session_to_project_document(doc));
  auto tree = json::parse(text);
  // Must hold before the tree is moved out below.
  ASSERT_TRUE(tree);
  auto stored = domain::project_document_from_json(std::move(*tree));
  ASSERT_TRUE(stored);
  const domain::SessionDocument back = domain::session_from_project_document(std::move(*stored));
  EXPECT_EQ(back.notes, doc.notes);
  EXPECT_EQ(back.next_note_id, 59u);
  EXPECT_EQ(back.chord_regions, doc.chord_regions);
  EXPECT_EQ(back.title, doc.title);
  EXPECT_EQ(back.key_signature, doc.key_signature);
  EXPECT_EQ(back.tempo_bpm, doc.tempo_bpm);
  EXPECT_EQ(back.audio_metadata, doc.audio_metadata);
  EXPECT_EQ(back.loop_region, doc.loop_region);
  EXPECT_EQ(back.bass_strip, doc.bass_strip);
  EXPECT_EQ(back.backing_strip, doc.backing_strip);
  EXPECT_EQ(back.synth_strip, doc.synth_strip);
  EXPECT_EQ(back.zoom, doc.zoom);
  EXPECT_EQ(back.transport_status, doc.transport_status);
  EXPECT_TRUE(back.meter_blend);
  // The demo flag is true in the source document but does not survive the trip: a project read
  // back is an ordinary one.
  EXPECT_FALSE(back.is_demo);
}

}  // namespace
}  // namespace mln::infra
