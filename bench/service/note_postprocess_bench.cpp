// Note post-processing at the size of a 4-minute song: fusing the two Basic
// Pitch runs' planes, clustering and merging 2,000 candidates, and placing
// 2,000 notes on the neck.
//
//   note_postprocess_bench

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/base/numeric.hpp"
#include "engine/service/note_postprocess.hpp"

namespace {

using namespace mln;

// Times three post-processing steps on synthetic input drawn from fixed seeds, so repeated runs of
// one build see the same data. The generators run before the timed loops, and clustering also runs
// ahead of the fingering loop, which therefore measures build_fingered_notes alone. The merge case
// times clustering and merging together, handing the clustered list on with activation planes and
// a pitch track that span the same song.
constexpr std::uint64_t kSongFrames = 20672;  // 240 s of Basic Pitch frames
constexpr std::size_t kCount = 2000;

pitch::BasicPitchActivations random_planes(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  pitch::BasicPitchActivations a{std::vector<float>(kSongFrames * pitch::kBasicPitchBins),
                                 std::vector<float>(kSongFrames * pitch::kBasicPitchBins)};
  for (float& v : a.note) v = value(random);
  for (float& v : a.onset) v = value(random);
  return a;
}

// A bass line of 2,000 candidates over 4 minutes, some of them fragments of
// the previous note at the same pitch, some overlapping neighbours.
std::vector<pitch::NoteCandidate> candidates() {
  std::mt19937 random(9);
  std::uniform_int_distribution<int> pitch(28, 55);
  std::uniform_int_distribution<int> length(40, 300);
  std::uniform_real_distribution<float> confidence(0.2f, 1.0f);
  std::vector<pitch::NoteCandidate> out;
  std::uint64_t t = 0;
  std::uint8_t last = 40;
  for (std::size_t i = 0; i < kCount; ++i) {
    // Starts are 120 ms apart, so 2,000 of them end at 240,000 ms; a length above 120 runs past
    // the next start.
    t += 120;
    // Indices 3, 7, 11 and so on repeat the pitch before them; the initial 40 is overwritten
    // before the first repeat reads it.
    const std::uint8_t p = i % 4 == 3 ? last : static_cast<std::uint8_t>(pitch(random));
    const std::uint64_t end = t + static_cast<std::uint64_t>(length(random));
    out.push_back({std::string("basic-pitch"), t, end, confidence(random), p, 80});
    last = p;
  }
  return out;
}

std::vector<pitch::CrepeTrackFrame> track() {
  std::vector<pitch::CrepeTrackFrame> out;
  for (std::uint64_t ms = 0; ms < 240000; ms += 10) {
    // The fourth value dips to 0.05 in the two frames at 0 and 10 ms of each 120 ms period, in
    // step with the candidates' starts.
    out.push_back({ms, 40.0f, 0.9f, ms % 120 < 20 ? 0.05f : 0.3f, true});
  }
  return out;
}

void BM_FuseActivations(benchmark::State& state) {
  const auto raw = random_planes(1);
  const auto enhanced = random_planes(2);
  for (auto _ : state) {
    auto fused = service::fuse_basic_pitch_activations(raw, enhanced);
    benchmark::DoNotOptimize(fused->note.data());
  }
}
BENCHMARK(BM_FuseActivations)->Unit(benchmark::kMillisecond);

void BM_ClusterAndMerge(benchmark::State& state) {
  const auto input = candidates();
  const auto activations = random_planes(3);
  const auto frames = track();
  for (auto _ : state) {
    auto clustered = service::cluster_note_onsets(input, 28, 67, true);
    // The merge takes over the clustered list, so each pass has to cluster the input afresh.
    auto merged = service::merge_rearticulated_notes(std::move(clustered), activations, frames, 28, 67);
    benchmark::DoNotOptimize(merged.data());
  }
}
BENCHMARK(BM_ClusterAndMerge)->Unit(benchmark::kMillisecond);

void BM_BuildFingeredNotes(benchmark::State& state) {
  const auto inputs = service::cluster_note_onsets(candidates(), 28, 67, true);
  for (auto _ : state) {
    auto notes = service::build_fingered_notes(inputs, domain::Tuning::Standard);
    benchmark::DoNotOptimize(notes.data());
  }
  // Counts the notes left after clustering, which is the real workload of the loop, rather than
  // kCount.
  state.counters["notes"] = static_cast<double>(inputs.size());
}
BENCHMARK(BM_BuildFingeredNotes)->Unit(benchmark::kMillisecond);

}  // namespace
