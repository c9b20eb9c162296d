// choose_fingering over a 10,000-note bass line: with the busy spans of the
// last few notes (how a transcription walks its notes), and with the spans of
// every earlier note (optimize_fingering, whose work grows with n^2).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/domain/fingering.hpp"
#include "engine/domain/note_ops.hpp"

namespace {

using namespace mln::domain;

constexpr std::size_t kNotes = 10'000;

// A walking line over two octaves, eighth notes at 120 BPM with some overlap.
std::vector<FingeringInput> bass_line() {
  std::vector<FingeringInput> line;
  line.reserve(kNotes);
  for (std::size_t i = 0; i < kNotes; ++i) {
    const auto step = static_cast<std::uint8_t>((i * 5 + i / 7) % 25);
    line.push_back({static_cast<double>(i) * 0.25, 0.3, static_cast<std::uint8_t>(28 + step), 96});
  }
  return line;
}

void BM_ChooseFingeringRecentSpans(benchmark::State& state) {
  const auto line = bass_line();
  const auto open = open_string_pitches(Tuning::Standard);
  std::vector<BusySpan> busy(kNotes);
  for (auto _ : state) {
    std::optional<PreviousPosition> previous;
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The spans of the last 8 notes: enough to cover any overlap here.
      const std::size_t first = i > 8 ? i - 8 : 0;
      const FretPosition p = choose_fingering(
          line[i], open, previous, std::span<const BusySpan>(busy.data() + first, count - first));
      const std::uint64_t start = static_cast<std::uint64_t>(line[i].start_s * 1000.0);
      const std::uint64_t end = start + static_cast<std::uint64_t>(line[i].duration_s * 1000.0);
      busy[count++] = {p.string, start, end};
      previous = PreviousPosition{p.string, p.fret, end};
    }
    benchmark::DoNotOptimize(busy.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNotes);
}
BENCHMARK(BM_ChooseFingeringRecentSpans)->Unit(benchmark::kMillisecond);

void BM_OptimizeFingeringAllSpans(benchmark::State& state) {
  const auto line = bass_line();
  std::uint64_t counter = 0;
  NoteIdCounter ids(counter);
  std::vector<Note> notes;
  notes.reserve(line.size());
  for (const FingeringInput& in : line) notes.push_back(note_from_fingering_input(in, Tuning::Standard, ids));
  for (auto _ : state) {
    auto out = optimize_fingering(notes, Tuning::Standard);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNotes);
}
BENCHMARK(BM_OptimizeFingeringAllSpans)->Unit(benchmark::kMillisecond);

}  // namespace
