// The cost of an undoable edit against a plain copy of the note list, at
// 5,000 and 20,000 notes: every undoable edit copies the whole list into
// a snapshot that stays alive, so the edit writes fresh memory each time
// while the plain copy reuses a warm block. Afterwards: the heap held by a
// full history of 128 snapshots.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/state/edit_actions.hpp"
#include "app/state/editor_app.hpp"
#include "bench/support/timing_reporter.hpp"
#include "engine/domain/note.hpp"

namespace {

using mln::app::AppAction;
using mln::app::EditorApp;
using mln::domain::Note;
namespace a = mln::app::actions;

// A walking line, eighth notes at 120 BPM, as a transcription leaves it.
std::vector<Note> bass_line(std::size_t n) {
  std::vector<Note> notes;
  notes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Note note;
    note.id = "note-" + std::to_string(i + 1);
    note.start_ms = i * 250;
    note.end_ms = note.start_ms + 240;
    note.string = i % 4;
    note.fret = static_cast<std::uint8_t>((i * 5) % 13);
    note.pitch = 28 + 5 * static_cast<std::int32_t>(3 - note.string) + note.fret;
    note.velocity = 96;
    note.confidence = 0.9f;
    note.source_stem = "bass";
    notes.push_back(std::move(note));
  }
  return notes;
}

std::unique_ptr<EditorApp> app_with(std::size_t n) {
  auto app = std::make_unique<EditorApp>();
  app->document.notes = bass_line(n);
  app->document.next_note_id = n;
  app->selection.insert(app->document.notes[n / 2].id);
  app->settings.audition_on_edit = false;
  return app;
}

void BM_PlainCopy(benchmark::State& state) {
  const std::vector<Note> notes = bass_line(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<Note> copy = notes;
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_UndoableEdit(benchmark::State& state) {
  auto app = app_with(static_cast<std::size_t>(state.range(0)));
  const AppAction up = a::Transpose{1};
  const AppAction down = a::Transpose{-1};
  bool flip = false;
  for (auto _ : state) {
    mln::app::apply_edit_action(*app, (flip = !flip) ? up : down);
    benchmark::DoNotOptimize(app->document.notes.data());
  }
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

}  // namespace

BENCHMARK(BM_PlainCopy)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UndoableEdit)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  mln::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-8s %14s %14s %8s\n", "notes", "edit us", "copy us", "ratio");
  for (const char* n : {"5000", "20000"}) {
    const double edit = reporter.times["BM_UndoableEdit/" + std::string(n)];
    const double copy = reporter.times["BM_PlainCopy/" + std::string(n)];
    std::printf("%-8s %14.1f %14.1f %8.2f\n", n, edit, copy, edit / copy);
  }

  std::printf("\n%-8s %18s %18s\n", "notes", "128 snapshots MiB", "per note bytes");
  for (const std::size_t n : {std::size_t{5000}, std::size_t{20000}}) {
    auto app = app_with(n);
    const std::size_t before = heap_in_use();
    for (int i = 0; i < 128; ++i) mln::app::apply_edit_action(*app, a::Transpose{i % 2 == 0 ? 1 : -1});
    const std::size_t held = heap_in_use() - before;
    std::printf("%-8zu %18.1f %18.1f\n", n, static_cast<double>(held) / (1024.0 * 1024.0),
                static_cast<double>(held) / (128.0 * static_cast<double>(n)));
  }
  return 0;
}
