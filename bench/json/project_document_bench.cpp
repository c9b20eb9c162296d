// Writing and reading a project document of 20,000 notes, held the way a
// saved session holds them: the plain note list, the bass tab and the bass
// track each carry every note. Throughput is reported over the text's bytes.

#include <benchmark/benchmark.h>

#include <string>

#include "core/harmony/chord.hpp"
#include "core/json/parse.hpp"
#include "engine/domain/project_document.hpp"

namespace {

using namespace mln::domain;

// Builds a synthetic document in memory and measures three stages: writing it as JSON text,
// parsing that text into a tree, and parsing followed by conversion back into a document. The two
// reading benchmarks get their text from the writer before timing starts, so they depend on its
// output being readable. The gap between their times is roughly the cost of turning the tree into
// a document.
constexpr std::size_t kNotes = 20'000;

// Uses no random input, so each call builds the same document and the three benchmarks work on the
// same content.
MarrowlineProjectDocument document() {
  MarrowlineProjectDocument d;
  auto& p = d.project;
  p.title = "Benchmark groove";
  p.bass_tuning = "standard";
  p.tempo_bpm = 112.0f;
  p.key_signature = mln::harmony::KeySignature{.tonic = "E", .mode = "minor", .confidence = 0.8f};
  // The four strings must exist before the loop, which indexes them with i % 4.
  p.bass_tab = TabString{.strings = std::vector<std::vector<ProjectTabNote>>(4)};
  TranscriptionTrack track{.id = "bass-main", .instrument = "bass", .tuning = "standard"};
  for (std::size_t i = 0; i < kNotes; ++i) {
    const double start = static_cast<double>(i) * 0.267;
    const auto pitch = static_cast<std::uint8_t>(28 + (i * 7) % 24);
    p.notes.push_back({.start_s = start, .duration_s = 0.2, .pitch = pitch, .velocity = 96});
    // note_index refers to the entry just added to p.notes, so the two lists have to be filled in
    // step.
    p.bass_tab->strings[i % 4].push_back({.note_index = i, .start_s = start, .duration_s = 0.2,
                                          .pitch = pitch, .velocity = 96,
                                          .fret = static_cast<std::uint8_t>(i % 12)});
    // Ids count from 1, so note 0 is "note-1". The end lies 200 ms after the start, matching the
    // 0.2 s duration in the other two lists.
    track.notes.push_back({.id = "note-" + std::to_string(i + 1),
                           .start_ms = static_cast<std::uint64_t>(start * 1000),
                           .end_ms = static_cast<std::uint64_t>(start * 1000) + 200,
                           .pitch = pitch,
                           .velocity = 96,
                           .confidence = 0.93f,
                           .string = i % 4,
                           .fret = static_cast<std::uint8_t>(i % 12),
                           .bend_cents = std::nullopt,
                           .technique = i % 9 == 0 ? std::optional<std::string>("ghost") : std::nullopt,
                           .source_stem = "bass"});
    if (i % 16 == 0) {
      mln::harmony::ChordRegion region;
      // The result is dereferenced directly, so each symbol used here must be one that the parser
      // accepts.
      region.chord = *mln::harmony::parse_chord_symbol(i % 32 == 0 ? "Em7" : "A7");
      region.start_ms = static_cast<std::uint64_t>(start * 1000);
      // Regions start 16 notes apart, about 4,272 ms, so a length of 4,000 ms leaves a short gap
      // and they do not overlap.
      region.end_ms = region.start_ms + 4000;
      region.confidence = 0.7f;
      p.chords.push_back(region);
    }
  }
  p.tracks.push_back(std::move(track));
  return d;
}

void BM_WriteProjectDocument(benchmark::State& state) {
  // Built before the loop, so its cost stays out of the measured time.
  const MarrowlineProjectDocument d = document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = project_document_to_json(d);
    // Kept outside the loop's scope because the throughput below needs the size after the text
    // itself is gone.
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteProjectDocument)->Unit(benchmark::kMillisecond);

void BM_ParseProjectText(benchmark::State& state) {
  const std::string text = project_document_to_json(document());
  for (auto _ : state) {
    auto tree = mln::json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_ParseProjectText)->Unit(benchmark::kMillisecond);

void BM_ReadProjectDocument(benchmark::State& state) {
  const std::string text = project_document_to_json(document());
  for (auto _ : state) {
    // Parsed anew in each iteration because the conversion takes the tree by move.
    auto tree = mln::json::parse(text);
    auto doc = project_document_from_json(std::move(*tree));
    if (!doc) state.SkipWithError(doc.error().message().c_str());
    benchmark::DoNotOptimize(doc);
  }
  // Counts the same bytes as the parse benchmark, so the two throughputs compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_ReadProjectDocument)->Unit(benchmark::kMillisecond);

}  // namespace
