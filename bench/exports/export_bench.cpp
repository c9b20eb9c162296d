// Building the MIDI file and the plain-text tab of a long transcription
// (20,000 notes by default) in memory, in MB/s of output, and the MIDI file
// against mido building and writing the same notes in memory
// (bench/exports/mido_write.py, Debian's python3-mido), in the same run.
// Each side runs 5 times; the median counts; mido's time excludes the
// interpreter's start-up and reading its input.
//
//   export_bench [notes]
//
// Prints a table and our MIDI time / mido's (below 1 is faster).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/domain/note.hpp"
#include "engine/service/export_midi.hpp"
#include "engine/service/export_text_tab.hpp"

// Times two in-memory exports of one synthetic document, then hands the same notes, converted to
// ticks, to a Python child process and compares the times. The notes travel in a text file inside
// a temporary directory named after the process id, and the child's standard output goes to a
// second file there, from which its seconds and size are read. The directory can be removed only
// after that output has been parsed. Our own rows are printed first, so they appear even when the
// child fails and the process returns 1.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace mln;
using Clock = std::chrono::steady_clock;

constexpr float kTempo = 112.0f;

// A walking line with chords every bar, a tab entry and a technique per note.
domain::ExportDocument long_document(std::size_t count) {
  domain::ExportDocument document;
  document.title = "Bench";
  document.tuning_key = "standard";
  document.tempo_bpm = kTempo;
  document.key_signature = harmony::KeySignature{"E", "minor", 0.9f};
  document.bass_tab.strings.resize(4);
  domain::TranscriptionTrack track{.id = "bass-main", .instrument = "bass"};
  const double beat = 60.0 / kTempo;
  for (std::size_t i = 0; i < count; ++i) {
    const double start = static_cast<double>(i) * beat / 2.0;
    // 7 and 24 share no factor, so the line visits all 24 pitches from 28 to 51 before it repeats:
    // 28, 35, 42, 49, 32 and so on.
    const auto pitch = static_cast<std::uint8_t>(28 + (i * 7) % 24);
    document.notes.push_back({.start_s = start, .duration_s = beat * 0.45, .pitch = pitch,
                              .velocity = static_cast<std::uint8_t>(70 + i % 50)});
    document.bass_tab.strings[i % 4].push_back(
        {.note_index = i, .start_s = start, .duration_s = beat * 0.45, .pitch = pitch, .velocity = 90,
         .fret = static_cast<std::uint8_t>(i % 13)});
    domain::TranscribedNote note;
    if (i % 5 == 0) note.technique = "slide";
    track.notes.push_back(std::move(note));
    if (i % 8 == 0) {
      harmony::ChordRegion region;
      // Regions come at multiples of 8, so the test on 16 alternates them: Em7 at note 0, A7 at
      // note 8, Em7 at note 16.
      region.chord.emplace().symbol = i % 16 == 0 ? "Em7" : "A7";
      region.start_ms = static_cast<std::uint64_t>(start * 1000.0);
      // Four beats in milliseconds, about 2142 at 112 BPM. The next region starts eight eighths
      // later, so regions meet to within a millisecond of truncation.
      region.end_ms = region.start_ms + static_cast<std::uint64_t>(beat * 4000.0);
      region.confidence = 0.8f;
      document.chord_regions.push_back(std::move(region));
    }
  }
  document.tracks.push_back(std::move(track));
  return document;
}

template <class F>
double median_seconds(F&& f) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    f();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Runs mido on the notes; its printed "seconds size", or nothing.
bool run_mido(const fs::path& notes_file, double& seconds, std::size_t& size) {
  // Placed beside the notes file, so removing that directory cleans up both.
  const fs::path out = notes_file.parent_path() / "mido.out";
  // posix_spawn takes an array of non-const char pointers, so the arguments are held in local
  // strings that outlive the call; the array ends with a null pointer.
  std::string python = "/usr/bin/python3";
  std::string script = MLN_MIDO_WRITER;
  std::string input = notes_file.string();
  std::vector<char*> argv{python.data(), script.data(), input.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Runs in the child before Python starts: its standard output becomes this file, emptied first
  // if it exists.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A non-zero result means that no child was started, so there is nothing to wait for.
  if (spawned != 0) return false;
  int status = 0;
  // Waiting until the child ends makes its output complete before it is read. Death by a signal
  // and a non-zero exit status both count as failure.
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::ifstream in(out);
  // True only if both numbers could be read; empty output gives false.
  return static_cast<bool>(in >> seconds >> size);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 20000;
  const domain::ExportDocument document = long_document(count);

  std::size_t midi_size = 0;
  const double midi_s = median_seconds([&] { midi_size = service::midi_file_bytes(document, kTempo).size(); });
  std::size_t text_size = 0;
  const double text_s = median_seconds([&] { text_size = service::text_tab_text(document).size(); });

  std::printf("%zu notes\n", count);
  std::printf("%-10s %12s %12s %10s\n", "export", "bytes", "ms", "MB/s");
  std::printf("%-10s %12zu %12.3f %10.1f\n", "midi", midi_size, midi_s * 1e3, midi_size / midi_s / 1e6);
  std::printf("%-10s %12zu %12.3f %10.1f\n", "text tab", text_size, text_s * 1e3, text_size / text_s / 1e6);

  const fs::path dir = fs::temp_directory_path() / ("mln-export-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path notes_file = dir / "notes.txt";
  {
    // The enclosing block closes the stream at its end, which flushes the notes to the file before
    // the child opens it.
    std::ofstream notes(notes_file);
    for (const auto& note : document.notes) {
      // Uses the same tempo as the timed MIDI export, so both sides are given their notes on one
      // time base.
      const domain::MidiTickSpan span = domain::midi_span_from_fingering_input(note, kTempo);
      notes << span.start_tick << ' ' << span.end_tick << ' ' << int{span.pitch} << ' ' << int{span.velocity} << '\n';
    }
  }
  double mido_s = 0.0;
  std::size_t mido_size = 0;
  const bool mido_ok = run_mido(notes_file, mido_s, mido_size);
  fs::remove_all(dir);
  if (!mido_ok) {
    std::printf("mido: not available (/usr/bin/python3 with python3-mido)\n");
    return 1;
  }
  std::printf("%-10s %12zu %12.3f %10.1f\n", "mido midi", mido_size, mido_s * 1e3, mido_size / mido_s / 1e6);
  // For example, 2 ms against 100 ms prints 0.0200.
  std::printf("midi ours / mido: %.4f\n", midi_s / mido_s);
  return 0;
}
