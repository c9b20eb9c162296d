// The exports of the demo song, read back by programs that are not ours:
// mido reads the MIDI file, timidity renders it, ffprobe reads the WAV stem.
// Each is installed by scripts/setup; a machine without one skips its case.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/domain/session_document.hpp"
#include "engine/infra/decode_audio.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/service/export_midi.hpp"
#include "engine/service/export_wav.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tiny_models.hpp"

namespace mln::service {
namespace {

namespace fs = std::filesystem;

// Absolute paths, so the search path plays no part in which program runs. Timidity also needs the
// freepats configuration for its instrument sounds, and its test is skipped when either is absent.
const fs::path kTimidity = "/usr/bin/timidity";
const fs::path kFreepatsConfig = "/etc/timidity/freepats.cfg";
const fs::path kFfprobe = "/usr/bin/ffprobe";

// What the reader script printed, sorted by the first word of each line. The tuples start with the
// tick, so sorting them goes by time, and whole lists can be compared with ==.
struct MidiSummary {
  std::vector<std::string> scalars;  // "type 1", "tempo 535714", ...
  std::vector<std::tuple<std::uint32_t, std::string>> markers;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, int, int, int>> notes;  // on, off, pitch, velocity, channel
  int unpaired = 0;
};

// Splits each line at white space: "marker 448 Am" becomes the pair (448, "Am"), so a chord label
// must not contain a space. Fields missing from a short line stay 0, which then shows up as a
// mismatch in the comparison. A line of an unknown kind is kept whole among the scalars.
MidiSummary parse_summary(const std::string& text) {
  MidiSummary out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "marker") {
      std::uint32_t tick = 0;
      std::string label;
      fields >> tick >> label;
      out.markers.emplace_back(tick, label);
    } else if (kind == "note") {
      std::uint32_t on = 0, off = 0;
      int pitch = 0, velocity = 0, channel = 0;
      fields >> on >> off >> pitch >> velocity >> channel;
      out.notes.emplace_back(on, off, pitch, velocity, channel);
    } else if (kind == "unpaired") {
      ++out.unpaired;
    } else {
      out.scalars.push_back(line);
    }
  }
  return out;
}

// Compares whole lines, so "ticks 480" is not satisfied by "ticks 4800".
bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// 112 BPM at 480 ticks per quarter: 0.896 ticks per millisecond.
std::uint32_t demo_tick(std::uint64_t ms) { return static_cast<std::uint32_t>(std::llround(ms * 0.896)); }

// Each test gets a new fixture, and so its own folder and freshly built demo. Files are exported
// from document_, while the expected markers and notes are worked out from session_, so a loss in
// the step between the two shows up as well.
class DemoExports : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = infra::build_demo_groove_document();
    document_ = domain::build_export_document(session_);
  }

  domain::SessionDocument session_;
  domain::ExportDocument document_;
  test::TempDir dir_;
};

TEST_F(DemoExports, MidoReadsTheMidiFile) {
  const fs::path script = test::source_dir() / "tests/support/readers/midi_summary.py";
  // A missing interpreter skips the test, but once it is there a script that fails is a real
  // failure, shown with its output.
  if (!test::program_installed(test::kDebianPython)) GTEST_SKIP() << "no " << test::kDebianPython;
  const fs::path midi = dir_ / "groove.mid";
  ASSERT_TRUE(export_midi_file(document_, midi, document_.tempo_bpm));
  const auto run = test::run_program({test::kDebianPython, script, midi});
  ASSERT_TRUE(run);
  ASSERT_EQ(run->exit_status, 0) << run->output;
  const MidiSummary summary = parse_summary(run->output);

  // The key at tick 0 of the bass track too: MuseScore 3 reads keys only
  // from tracks with notes.
  for (const char* line : {"type 1", "ticks 480", "tracks 2", "tempo 535714", "key Em", "track_key 0 0 Em",
                           "track_key 1 0 Em", "time 4 4",
                           "track 0 Midnight Pocket Groove", "track 1 Bass", "program 0 33"}) {
    EXPECT_TRUE(has(summary.scalars, line)) << line << "\n" << run->output;
  }

  std::vector<std::tuple<std::uint32_t, std::string>> markers;
  for (const auto& region : session_.chord_regions) markers.emplace_back(demo_tick(region.start_ms), region.chord->symbol);
  // Chords that start on the same tick keep the session's order. The list read from the file is
  // not sorted, so the order of the markers in the file is tested too.
  std::ranges::stable_sort(markers, {}, [](const auto& m) { return std::get<0>(m); });
  EXPECT_EQ(markers.size(), 8u);
  EXPECT_EQ(summary.markers, markers);

  std::vector<std::tuple<std::uint32_t, std::uint32_t, int, int, int>> notes;
  for (const auto& note : session_.notes) {
    // Start and end are each converted from milliseconds and rounded separately; a length rounded
    // and added to the start could land one tick off. A start of 500 ms is tick 448.
    notes.emplace_back(demo_tick(note.start_ms), demo_tick(note.end_ms), note.pitch, note.velocity, 0);
  }
  // Both lists are sorted because the order in which the script reports notes is of no interest
  // here. The fixed count of 58 keeps two equally short lists from passing.
  std::ranges::sort(notes);
  auto read = summary.notes;
  std::ranges::sort(read);
  EXPECT_EQ(read.size(), 58u);
  EXPECT_EQ(read, notes);
  // Equal lists alone would not reveal stray note events, which the script reports on separate
  // lines.
  EXPECT_EQ(summary.unpaired, 0);
}

TEST_F(DemoExports, TimidityRendersTheMidiFile) {
  if (!test::program_installed(kTimidity) || !fs::exists(kFreepatsConfig)) GTEST_SKIP() << "no timidity with freepats";
  const fs::path midi = dir_ / "groove.mid";
  const fs::path rendered = dir_ / "rendered.wav";
  ASSERT_TRUE(export_midi_file(document_, midi, document_.tempo_bpm));
  // "-Ow" selects a WAV file as output and "-o" names it, so nothing is played on a sound device.
  const auto run = test::run_program({kTimidity, "-c", kFreepatsConfig, "-Ow", "-o", rendered, midi});
  ASSERT_TRUE(run);
  ASSERT_EQ(run->exit_status, 0) << run->output;
  // A zero exit status does not prove that there is sound, so the rendering is decoded and
  // measured.
  auto audio = infra::decode_audio_file(rendered);
  ASSERT_TRUE(audio) << audio.error().message();
  const double seconds = static_cast<double>(audio->frame_count()) / audio->sample_rate;
  // The release tail makes the rendering a little longer than the song.
  EXPECT_GE(seconds, static_cast<double>(infra::kDemoGrooveLengthMs) / 1000.0);
  double energy = 0.0;
  for (float s : audio->samples) energy += static_cast<double>(s) * s;
  // The divisor is at least 1, so a rendering without samples gives an rms of 0 and fails the
  // check below instead of dividing by zero.
  const double rms = std::sqrt(energy / static_cast<double>(std::max<std::size_t>(audio->samples.size(), 1)));
  EXPECT_GT(rms, 0.005) << "rendering is silent";
}

TEST_F(DemoExports, FfprobeReadsTheBassStem) {
  if (!test::program_installed(kFfprobe)) GTEST_SKIP() << "no ffprobe";
  const infra::DemoGrooveAudio audio = infra::render_demo_groove_audio(session_);
  const fs::path wav = dir_ / "groove-bass.wav";
  ASSERT_TRUE(export_wav_stem(wav, audio.bass));
  // Asks for the first audio stream and prints plain "key=value" lines without section headers,
  // which the searches below rely on.
  const auto run = test::run_program({kFfprobe, "-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "stream=codec_name,sample_rate,channels,duration", "-of",
                                      "default=noprint_wrappers=1", wav});
  ASSERT_TRUE(run);
  ASSERT_EQ(run->exit_status, 0) << run->output;
  // The line break is part of each search text, so the value has to end there: "channels=2" would
  // also be found in "channels=20".
  EXPECT_NE(run->output.find("codec_name=pcm_s16le\n"), std::string::npos) << run->output;
  EXPECT_NE(run->output.find("sample_rate=44100\n"), std::string::npos) << run->output;
  EXPECT_NE(run->output.find("channels=2\n"), std::string::npos) << run->output;
  // No line break here, so any further decimals are accepted. At 112 BPM, 32 quarters last 32 * 60
  // / 112 = 17.1429 seconds.
  EXPECT_NE(run->output.find("duration=17.14"), std::string::npos) << run->output;
}

}  // namespace
}  // namespace mln::service
