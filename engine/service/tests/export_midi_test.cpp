#include "engine/service/export_midi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::service {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 | std::uint32_t{b.at(at + 2)} << 8 |
         b.at(at + 3);
}

struct SplitFile {
  Bytes header;               // the 6 bytes after "MThd" and its length
  std::vector<Bytes> tracks;  // each track's data
};

// Splits a file into its chunks, checking the chunk framing on the way.
SplitFile split(const Bytes& file) {
  SplitFile out;
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), concat({text_bytes("MThd"), {0, 0, 0, 6}}));
  out.header.assign(file.begin() + 8, file.begin() + 14);
  std::size_t at = 14;
  while (at < file.size()) {
    EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at) + 4),
              text_bytes("MTrk"));
    const std::uint32_t length = be32(file, at + 4);
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(at + 8);
    out.tracks.emplace_back(begin, begin + length);
    at += 8 + length;
  }
  EXPECT_EQ(at, file.size());
  return out;
}

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

domain::FingeringInput note(double start_s, double duration_s, std::uint8_t pitch, std::uint8_t velocity) {
  return {.start_s = start_s, .duration_s = duration_s, .pitch = pitch, .velocity = velocity};
}

harmony::ChordRegion region(std::optional<std::string> symbol, std::uint64_t start_ms) {
  harmony::ChordRegion r;
  if (symbol) r.chord.emplace().symbol = *symbol;
  r.start_ms = start_ms;
  r.end_ms = start_ms + 1000;
  return r;
}

// The bass track's note events: what follows the name and program change,
// up to the end-of-track event.
Bytes bass_note_events(const Bytes& file) {
  const SplitFile parts = split(file);
  EXPECT_EQ(parts.tracks.size(), 2u);
  if (parts.tracks.size() != 2) return {};
  const Bytes& bass = parts.tracks[1];
  const Bytes prefix = concat({{0x00, 0xFF, 0x03, 0x04}, text_bytes("Bass"), {0x00, 0xC0, 0x21}});
  EXPECT_EQ(Bytes(bass.begin(), bass.begin() + 11), prefix);
  EXPECT_EQ(Bytes(bass.end() - 4, bass.end()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
  return Bytes(bass.begin() + 11, bass.end() - 4);
}

TEST(MidiExport, WholeFileOfOneNoteOneChordAndAKey) {
  domain::ExportDocument document;
  document.title = "  Groove ";
  document.key_signature = harmony::KeySignature{"E", "minor", 0.8f};
  document.chord_regions = {region("Em", 0)};
  document.notes = {note(0.0, 0.5, 40, 100)};
  const Bytes expected = concat({
      text_bytes("MThd"), {0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0},
      text_bytes("MTrk"), {0, 0, 0, 41},
      {0x00, 0xFF, 0x03, 0x06}, text_bytes("Groove"),
      {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
      {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08},
      {0x00, 0xFF, 0x59, 0x02, 0x01, 0x01},
      {0x00, 0xFF, 0x06, 0x02}, text_bytes("Em"),
      {0x00, 0xFF, 0x2F, 0x00},
      text_bytes("MTrk"), {0, 0, 0, 30},
      {0x00, 0xFF, 0x03, 0x04}, text_bytes("Bass"),
      {0x00, 0xFF, 0x59, 0x02, 0x01, 0x01},
      {0x00, 0xC0, 0x21},
      {0x00, 0x90, 0x28, 0x64},
      {0x83, 0x60, 0x80, 0x28, 0x00},
      {0x00, 0xFF, 0x2F, 0x00},
  });
  EXPECT_EQ(midi_file_bytes(document, 120.0f), expected);
}

TEST(MidiExport, ADocumentWithoutNotesHasOnlyTheConductorTrack) {
  const Bytes file = midi_file_bytes(domain::ExportDocument{}, 120.0f);
  const SplitFile parts = split(file);
  EXPECT_EQ(parts.header, (Bytes{0x00, 0x01, 0x00, 0x01, 0x01, 0xE0}));
  ASSERT_EQ(parts.tracks.size(), 1u);
  EXPECT_FALSE(contains(parts.tracks[0], {0xFF, 0x59}));
}

TEST(MidiExport, TempoIsClampedAndUnusableTemposAre120) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Bytes at120{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
  struct Case {
    float tempo;
    Bytes event;
  };
  const Case cases[] = {
      {0.0f, at120},  {-1.0f, at120}, {inf, at120}, {-inf, at120}, {nan, at120}, {120.0f, at120},
      {10.0f, {0xFF, 0x51, 0x03, 0x2D, 0xC6, 0xC0}},   // 20 BPM: 3,000,000 us
      {400.0f, {0xFF, 0x51, 0x03, 0x03, 0x0D, 0x40}},  // 300 BPM: 200,000 us
      {112.0f, {0xFF, 0x51, 0x03, 0x08, 0x2C, 0xA2}},  // 535,714.29 us rounds down
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(contains(split(midi_file_bytes({}, c.tempo)).tracks.at(0), c.event)) << c.tempo;
  }
}

TEST(MidiExport, ABlankTitleIsMarrowline) {
  domain::ExportDocument document;
  document.title = "   ";
  const Bytes conductor = split(midi_file_bytes(document, 120.0f)).tracks.at(0);
  EXPECT_EQ(Bytes(conductor.begin(), conductor.begin() + 14),
            concat({{0x00, 0xFF, 0x03, 0x0A}, text_bytes("Marrowline")}));
}

TEST(MidiExport, ALongTitleHasAVariableLengthLength) {
  domain::ExportDocument document;
  document.title = std::string(200, 'x');
  const Bytes conductor = split(midi_file_bytes(document, 120.0f)).tracks.at(0);
  EXPECT_EQ(Bytes(conductor.begin(), conductor.begin() + 5), (Bytes{0x00, 0xFF, 0x03, 0x81, 0x48}));
}

TEST(MidiExport, OverlappingSamePitchNotesEndWhereTheNextStarts) {
  domain::ExportDocument document;
  document.notes = {note(0.0, 1.0, 40, 90), note(0.5, 1.0, 40, 80)};
  // At tick 480 the first note's off comes before the second note's on.
  EXPECT_EQ(bass_note_events(midi_file_bytes(document, 120.0f)),
            (Bytes{0x00, 0x90, 0x28, 90, 0x83, 0x60, 0x80, 0x28, 0x00, 0x00, 0x90, 0x28, 80, 0x87, 0x40, 0x80,
                   0x28, 0x00}));
}

// A channel sounds one note a pitch at a time: of two starting on one tick
// the longer is written, the later in document order on a tie, and no
// note-off is left without its note-on.
TEST(MidiExport, SamePitchNotesOnOneTickKeepOnlyTheLonger) {
  domain::ExportDocument document;
  document.notes = {note(0.0, 1.0, 40, 90), note(0.0, 0.5, 40, 70), note(0.0, 0.25, 43, 60), note(0.0, 0.25, 43, 50)};
  EXPECT_EQ(bass_note_events(midi_file_bytes(document, 120.0f)),
            (Bytes{0x00, 0x90, 0x28, 90, 0x00, 0x90, 0x2B, 50, 0x81, 0x70, 0x80, 0x2B, 0x00, 0x85, 0x50, 0x80,
                   0x28, 0x00}));
}

TEST(MidiExport, NotesAreSortedByStartAndOffsPrecedeOnsAtOneTick) {
  domain::ExportDocument document;
  document.notes = {note(0.5, 0.5, 45, 100), note(0.0, 0.5, 40, 100), note(1.0, 0.0, 47, 100)};
  // 40 on 0, off 480; 45 on 480, off 960; 47 on 960, zero length: off 961.
  EXPECT_EQ(bass_note_events(midi_file_bytes(document, 120.0f)),
            (Bytes{0x00, 0x90, 40, 100, 0x83, 0x60, 0x80, 40, 0, 0x00, 0x90, 45, 100, 0x83, 0x60, 0x80, 45, 0,
                   0x00, 0x90, 47, 100, 0x01, 0x80, 47, 0}));
}

TEST(MidiExport, VelocityAndPitchAreCapped) {
  domain::ExportDocument document;
  document.notes = {note(0.0, 0.5, 40, 0), note(1.0, 0.5, 41, 200), note(2.0, 0.5, 130, 100)};
  const Bytes events = bass_note_events(midi_file_bytes(document, 120.0f));
  EXPECT_TRUE(contains(events, {0x00, 0x90, 40, 1}));
  EXPECT_TRUE(contains(events, {0x90, 41, 127}));
  EXPECT_TRUE(contains(events, {0x90, 127, 100}));
}

TEST(MidiExport, AStartPastTheLastTickIsHeldToItInTheBytes) {
  domain::ExportDocument document;
  document.notes = {note(77.7 * 3600.0 + 100.0, 1.0, 40, 100)};
  const Bytes events = bass_note_events(midi_file_bytes(document, 120.0f));
  // 268435455 = 0x0FFFFFFF: four VLQ bytes FF FF FF 7F, then the off one tick later.
  EXPECT_EQ(events, (Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 40, 100, 0x01, 0x80, 40, 0}));
}

// The last tick is 77:40:20.266 at 120 BPM. A note that starts or ends past
// it fails the export, named by its time and bar (four beats of 500 ms to
// the bar), and nothing is written; one that ends before it exports.
TEST(MidiExport, ANoteBeyondTheLastTickFailsTheExportNamingIt) {
  test::TempDir dir;
  struct Case {
    double start_s;
    const char* expected;  // empty: the export succeeds
  };
  const Case cases[] = {
      {1e9, "Failed to write MIDI: the note at 277777:46:40.000 in bar 500000001 cannot be placed: it lies beyond "
            "the last time a MIDI file can hold at this tempo."},
      {279620.0, "Failed to write MIDI: the note at 77:40:20.000 in bar 139811 cannot be placed: it lies beyond "
                 "the last time a MIDI file can hold at this tempo."},
      {279609.0, ""},
  };
  for (const Case& c : cases) {
    domain::ExportDocument document;
    document.notes = {note(1.0, 0.5, 40, 100), note(c.start_s + 10.0, 1.0, 45, 100), note(c.start_s, 1.0, 43, 100)};
    const auto path = dir / "far.mid";
    const auto r = export_midi_file(document, path, 120.0f);
    if (*c.expected == '\0') {
      EXPECT_TRUE(r) << c.start_s;
      EXPECT_TRUE(std::filesystem::exists(path));
      std::filesystem::remove(path);
      continue;
    }
    ASSERT_FALSE(r) << c.start_s;
    EXPECT_EQ(r.error().message(), c.expected);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(MidiExport, KeySignatureEvents) {
  struct Case {
    const char* tonic;
    const char* mode;
    std::optional<MidiKeySignature> expected;
  };
  const Case cases[] = {
      {"Bb", "Minor", MidiKeySignature{-5, true}},
      {" Bb ", " MINOR ", MidiKeySignature{-5, true}},
      {"bb", "minor", std::nullopt},
      {"Bb", "dorian", std::nullopt},
      {"Bb", "unknown", std::nullopt},
      {"H", "major", std::nullopt},
      {"C##", "major", std::nullopt},
      {"", "major", std::nullopt},
      {"C", "major", MidiKeySignature{0, false}},
      {"A", "minor", MidiKeySignature{0, true}},
      {"C#", "major", MidiKeySignature{7, false}},
      {"D#", "major", MidiKeySignature{-3, false}},
      {"D#", "minor", MidiKeySignature{6, true}},
      {"Ab", "minor", MidiKeySignature{-7, true}},
      {"Cb", "major", MidiKeySignature{-7, false}},
      {"Fb", "major", MidiKeySignature{4, false}},
      {"B#", "minor", MidiKeySignature{-3, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(midi_key_signature({c.tonic, c.mode, 1.0f}), c.expected) << c.tonic << " " << c.mode;
  }

  // The key stands at tick 0 of the conductor track and, for programs that
  // read keys only from tracks with notes, of the bass track too.
  domain::ExportDocument document;
  document.key_signature = harmony::KeySignature{"Bb", "Minor", 1.0f};
  document.notes = {note(1.0, 0.5, 40, 100)};
  const SplitFile parts = split(midi_file_bytes(document, 120.0f));
  ASSERT_EQ(parts.tracks.size(), 2u);
  EXPECT_TRUE(contains(parts.tracks[0], {0x00, 0xFF, 0x59, 0x02, 0xFB, 0x01}));
  EXPECT_EQ(Bytes(parts.tracks[1].begin() + 8, parts.tracks[1].begin() + 14),
            (Bytes{0x00, 0xFF, 0x59, 0x02, 0xFB, 0x01}));
  document.key_signature = harmony::KeySignature{"bb", "minor", 1.0f};
  for (const Bytes& track : split(midi_file_bytes(document, 120.0f)).tracks) EXPECT_FALSE(contains(track, {0xFF, 0x59}));
}

TEST(MidiExport, ChordMarkersAreOrderedByTickAndSkipNoChord) {
  domain::ExportDocument document;
  document.chord_regions = {region("G", 2000), region("Em", 0), region("N", 500), region(std::nullopt, 1000),
                            region("C", 2000)};
  const Bytes conductor = split(midi_file_bytes(document, 120.0f)).tracks.at(0);
  // Em at 0; G then C at tick 1920 (0x8F 0x00), in document order.
  const Bytes markers = concat({{0x00, 0xFF, 0x06, 0x02}, text_bytes("Em"), {0x8F, 0x00, 0xFF, 0x06, 0x01},
                                text_bytes("G"), {0x00, 0xFF, 0x06, 0x01}, text_bytes("C"), {0x00, 0xFF, 0x2F, 0x00}});
  ASSERT_GE(conductor.size(), markers.size());
  EXPECT_EQ(Bytes(conductor.end() - static_cast<std::ptrdiff_t>(markers.size()), conductor.end()), markers);
}

// A track read back as a notation program does: tempo changes, meters and
// note-ons at their ticks, with each tick's time from the tempo map.
struct ReadTrack {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tempos;  // tick, us a quarter
  std::vector<std::tuple<std::uint32_t, int, int>> meters;       // tick, numerator, denominator
  std::vector<std::pair<std::uint32_t, int>> note_ons;           // tick, pitch
};

ReadTrack read_track(const Bytes& data) {
  ReadTrack out;
  std::size_t at = 0;
  std::uint32_t tick = 0;
  const auto vlq = [&] {
    std::uint32_t v = 0;
    while (data.at(at) & 0x80) v = v << 7 | (data.at(at++) & 0x7F);
    return v << 7 | data.at(at++);
  };
  while (at < data.size()) {
    tick += vlq();
    const std::uint8_t status = data.at(at++);
    if (status == 0xFF) {
      const std::uint8_t type = data.at(at++);
      const std::uint32_t length = vlq();
      if (type == 0x51) out.tempos.emplace_back(tick, std::uint32_t{data[at]} << 16 | data[at + 1] << 8 | data[at + 2]);
      if (type == 0x58) out.meters.emplace_back(tick, data[at], 1 << data[at + 1]);
      at += length;
    } else if ((status & 0xF0) == 0xC0) {
      at += 1;
    } else {
      if ((status & 0xF0) == 0x90) out.note_ons.emplace_back(tick, data.at(at));
      at += 2;
    }
  }
  return out;
}

double ms_at_tick(const ReadTrack& conductor, std::uint32_t tick) {
  double ms = 0.0;
  for (std::size_t i = 0; i < conductor.tempos.size(); ++i) {
    const auto [from, micros] = conductor.tempos[i];
    if (from >= tick) break;
    const std::uint32_t to = i + 1 < conductor.tempos.size() ? std::min(conductor.tempos[i + 1].first, tick) : tick;
    ms += static_cast<double>(to - from) / kMidiTicksPerQuarter * micros / 1000.0;
  }
  return ms;
}

TEST(MidiExport, BarOneOfTheFileIsBarOneOfTheTabAndNotesKeepTheirTimes) {
  struct Case {
    const char* name;
    std::vector<double> beats_ms;
    std::uint64_t origin_ms;
    std::tuple<std::uint32_t, int, int> pickup;  // the first measure
  };
  std::vector<double> moving;  // 120 BPM slowing to 100 BPM, from 0.3 s
  for (double t = 300.0, period = 500.0; t < 12000.0; t += period, period = std::min(period + 10.0, 600.0)) {
    moving.push_back(t);
  }
  const Case cases[] = {
      {"no grid, bar 1 at 1.30 s", {}, 1300, {0, 11, 16}},  // 2.6 beats before it: 11 sixteenths
      {"no grid, bar 1 on a beat", {}, 1000, {0, 2, 4}},
      // Two beats before bar 1, and 0.3 s at the grid's mean period (572.5 ms).
      {"a grid whose tempo moves", moving, 1310, {0, 11, 16}},
  };
  for (const Case& c : cases) {
    domain::ExportDocument document;
    document.bar_origin_ms = c.origin_ms;
    document.beat_grid_ms = c.beats_ms;
    const double bar_1_s = static_cast<double>(c.origin_ms) / 1000.0;
    document.notes = {note(0.0, 0.2, 40, 90), note(bar_1_s, 0.2, 43, 90), note(2.617, 0.2, 45, 90),
                      note(9.871, 0.3, 47, 90)};
    const SplitFile parts = split(midi_file_bytes(document, 120.0f));
    ASSERT_EQ(parts.tracks.size(), 2u);
    const ReadTrack conductor = read_track(parts.tracks[0]);
    const ReadTrack bass = read_track(parts.tracks[1]);
    ASSERT_EQ(conductor.meters.size(), 2u) << c.name;
    EXPECT_EQ(conductor.meters[0], c.pickup) << c.name;
    const std::uint32_t bar_1 = std::get<0>(conductor.meters[1]);
    EXPECT_EQ(std::get<1>(conductor.meters[1]), 4);
    EXPECT_NEAR(ms_at_tick(conductor, bar_1), static_cast<double>(c.origin_ms), 0.5) << c.name;
    ASSERT_EQ(bass.note_ons.size(), 4u);
    const double expected[] = {0.0, static_cast<double>(c.origin_ms), 2617.0, 9871.0};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(ms_at_tick(conductor, bass.note_ons[i].first), expected[i], 1.0) << c.name << " note " << i;
    }
    EXPECT_EQ(bass.note_ons[1].first, bar_1) << "the note on bar 1's downbeat";
  }
}

TEST(MidiExport, ExportPublishesTheBytes) {
  test::TempDir dir;
  domain::ExportDocument document;
  document.notes = {note(0.0, 0.5, 40, 100)};
  ASSERT_TRUE(export_midi_file(document, dir / "song.mid", 98.0f));
  const Bytes expected = midi_file_bytes(document, 98.0f);
  EXPECT_TRUE(std::ranges::equal(test::read_file_bytes(dir / "song.mid"), std::as_bytes(std::span(expected))));
  const auto failed = export_midi_file(document, dir / "missing" / "song.mid", 98.0f);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Export folder '" + (dir / "missing").string() + "' does not exist.");
}

// Near-duplicate notes of one pitch export: 1 ms apart at 120 BPM they can
// land on one tick (1.012 s and 1.013 s both on tick 972) or on two (1.000 s
// and 1.001 s on 960 and 961, the first then lasting one tick); at 20 BPM a
// tick is 6.25 ms. Where they share a tick the longer one is in the file.
TEST(MidiExport, NearDuplicateNotesOfOnePitchExport) {
  test::TempDir dir;
  struct Case {
    double first_s, second_s;
    float bpm;
    std::vector<std::pair<std::uint32_t, int>> note_ons;  // of pitch 40: tick, velocity
  };
  const Case cases[] = {
      {1.012, 1.013, 120.0f, {{972, 90}}},
      {1.000, 1.001, 120.0f, {{960, 100}, {961, 90}}},
      {1.000, 1.003, 20.0f, {{160, 90}}},
  };
  for (const Case& c : cases) {
    domain::ExportDocument document;
    document.notes = {note(c.first_s, 0.25, 40, 100), note(c.second_s, 0.5, 40, 90), note(2.0, 0.5, 43, 100)};
    const auto path = dir / "song.mid";
    ASSERT_TRUE(export_midi_file(document, path, c.bpm)) << c.first_s << " " << c.bpm;
    const auto published = test::read_file_bytes(path);
    Bytes file(published.size());
    std::ranges::transform(published, file.begin(), [](std::byte b) { return std::to_integer<std::uint8_t>(b); });
    const SplitFile parts = split(file);
    ASSERT_EQ(parts.tracks.size(), 2u);
    const Bytes& bass = parts.tracks[1];
    std::vector<std::pair<std::uint32_t, int>> ons;
    std::vector<std::uint32_t> offs;
    std::size_t at = 11;  // past the name and the program change
    std::uint32_t tick = 0;
    while (at + 4 < bass.size()) {
      std::uint32_t delta = 0;
      while (bass.at(at) & 0x80) delta = delta << 7 | (bass.at(at++) & 0x7F);
      tick += delta << 7 | bass.at(at++);
      const std::uint8_t status = bass.at(at);
      if (bass.at(at + 1) == 40) {
        if (status == 0x90) ons.emplace_back(tick, bass.at(at + 2));
        if (status == 0x80) offs.push_back(tick);
      }
      at += 3;
    }
    EXPECT_EQ(ons, c.note_ons) << c.first_s << " " << c.bpm;
    EXPECT_EQ(offs.size(), ons.size()) << "every on has its off";
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace mln::service
