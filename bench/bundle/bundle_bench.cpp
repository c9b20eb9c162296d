// Saving and opening a project bundle with a 5-minute stereo source and two
// stereo stems at 44.1 kHz (about 53 MB each): seconds per call and MB/s of
// asset bytes moved. Then a 30-minute tab-only bundle (5,000 notes, no
// recording): the OpenProject job until its document can be shown, and the
// synth track the shell renders for it afterwards.
//
//   build/bench/bundle/bundle_bench

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "core/codec/wav_writer.hpp"
#include "engine/domain/project_document.hpp"
#include "engine/infra/bundle_open.hpp"
#include "engine/infra/bundle_save.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/domain/session_conversion.hpp"
#include "engine/service/worker.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mln;

constexpr std::uint32_t kRate = 44100;
// 5 * 60 * 44,100 gives 13,230,000 frames, so each stereo buffer holds 26,460,000 interleaved
// samples.
constexpr std::uint64_t kFrames = 5 * 60 * kRate;

// Fills left and right with the same sine in opposite sign, so the channels differ in every
// non-zero sample and their sum is zero.
pcm::AudioBuffer stereo(float freq) {
  pcm::AudioBuffer b;
  b.layout = pcm::ChannelLayout::stereo();
  b.sample_rate = kRate;
  b.samples.resize(kFrames * 2);
  for (std::uint64_t f = 0; f < kFrames; ++f) {
    const float x = 0.3f * std::sin(6.2831853f * freq * static_cast<float>(f) / kRate);
    b.samples[2 * f] = x;
    b.samples[2 * f + 1] = -x;
  }
  return b;
}

// Holds what the three large-bundle benchmarks share. The stems stay in memory for the whole run,
// while the source signal exists only as the WAV file that the constructor writes.
struct Fixture {
  fs::path dir;
  fs::path source;
  fs::path bundle;
  pcm::AudioBuffer bass = stereo(55.0f);
  pcm::AudioBuffer accompaniment = stereo(330.0f);
  domain::MarrowlineProjectDocument document;

  Fixture() {
    // mkdtemp overwrites the X characters in place, so the template has to be a mutable string and
    // not a literal.
    std::string tmpl = (fs::temp_directory_path() / "mln-bundle-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    source = dir / "take.wav";
    bundle = dir / "song.mlnproj";
    (void)codec::write_wav_file(source, stereo(220.0f));
    document.project.title = "Bench";
  }
  ~Fixture() { fs::remove_all(dir); }

  // Built anew for each save, because the save takes its content by move. The source goes in as a
  // path, the stems as buffers.
  infra::BundleContent content() const {
    infra::BundleContent c;
    c.source = infra::SourceFile{source};
    c.bass = pcm::share_audio_buffer(bass);
    c.accompaniment = pcm::share_audio_buffer(accompaniment);
    return c;
  }
  // Counts the source file three times instead of measuring the stems: all three signals have the
  // same frame count, rate and channels.
  std::uint64_t asset_bytes() const { return 3 * fs::file_size(source); }
};

// Built on first use, which each benchmark does before its timed loop, so generating the audio
// isn't measured. The directory is removed when the static is destroyed at exit.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Call it after the loop, when iterations() is the full count: 3 iterations over 159 MB of assets
// report about 477 MB, which the library divides by the elapsed time.
void report(benchmark::State& state, std::uint64_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void BM_SaveBundle(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Copying the stems into the content is the caller's cost, not the save's.
    state.PauseTiming();
    infra::BundleContent content = f.content();
    state.ResumeTiming();
    // The first iteration creates the bundle; later ones save to the same path, where it already
    // exists.
    auto saved = infra::save_project_bundle(f.bundle, f.document, std::move(content));
    if (!saved) state.SkipWithError(saved.error().text.c_str());
  }
  report(state, f.asset_bytes());
}

void BM_OpenBundle(benchmark::State& state) {
  Fixture& f = fixture();
  // Normally BM_SaveBundle has left a bundle here. A run filtered to this benchmark has none, so
  // it is saved before timing starts.
  if (!fs::exists(f.bundle)) (void)infra::save_project_bundle(f.bundle, f.document, f.content());
  for (auto _ : state) {
    auto opened = infra::open_project_bundle(f.bundle);
    if (!opened) state.SkipWithError(opened.error().text.c_str());
    benchmark::DoNotOptimize(opened);
  }
  report(state, f.asset_bytes());
}

void BM_DecodeBundleAudio(benchmark::State& state) {
  Fixture& f = fixture();
  // Opened once outside the loop, so that only the decoding is timed.
  auto opened = infra::open_project_bundle(f.bundle);
  if (!opened) {
    (void)infra::save_project_bundle(f.bundle, f.document, f.content());
    opened = infra::open_project_bundle(f.bundle);
  }
  for (auto _ : state) {
    auto audio = infra::decode_bundle_audio(*opened->bundle);
    if (!audio) state.SkipWithError(audio.error().text.c_str());
    benchmark::DoNotOptimize(audio);
  }
  report(state, f.asset_bytes());
}

struct TabOnlyFixture {
  fs::path dir;
  fs::path bundle;
  domain::SessionDocument document;
  std::string error;

  TabOnlyFixture() {
    std::string tmpl = (fs::temp_directory_path() / "mln-tab-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    bundle = dir / "tab.mlnproj";
    document.title = "Tab only";
    constexpr std::uint64_t kNotes = 5000;
    // 1,800,000 ms / 5000 notes = 360 ms per step. Each note lasts 320 ms and leaves a 40 ms gap;
    // the last one ends at 1,799,960 ms.
    constexpr std::uint64_t kStepMs = 30 * 60 * 1000 / kNotes;
    for (std::uint64_t i = 0; i < kNotes; ++i) {
      domain::Note n;
      n.id = "note-" + std::to_string(i + 1);
      n.start_ms = i * kStepMs;
      n.end_ms = n.start_ms + kStepMs - 40;
      n.pitch = 28 + static_cast<std::int32_t>(i % 24);
      n.velocity = 96;
      n.string = 3 - i % 4;
      n.fret = static_cast<std::uint8_t>(i % 12);
      document.notes.push_back(std::move(n));
    }
    // One past the highest id used above, "note-5000".
    document.next_note_id = kNotes + 1;
    auto saved = infra::save_project_bundle(bundle, domain::session_to_project_document(document), {});
    // A constructor can't return the failure, so it is kept for the benchmark that needs the file
    // to check.
    if (!saved) error = saved.error().text;
  }
  ~TabOnlyFixture() { fs::remove_all(dir); }
};

TabOnlyFixture& tab_only() {
  static TabOnlyFixture f;
  return f;
}

// The job's time until ProjectLoaded: what stands between the click and the
// document on screen.
void BM_OpenTabOnlyProject(benchmark::State& state) {
  TabOnlyFixture& f = tab_only();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  for (auto _ : state) {
    // A fresh channel per iteration keeps an earlier ProjectLoaded from counting for this one.
    auto [sender, receiver] = sync::make_bounded_channel<service::WorkerEvent>(service::kWorkerEventQueueCapacity);
    // Runs on the calling thread; the events are drained only after it returns, and that drain is
    // timed too.
    service::run_worker_job(service::jobs::OpenProject{f.bundle, {1, 1}}, sender, RepaintNotifier());
    bool loaded = false;
    while (auto event = receiver.try_receive()) loaded = loaded || std::holds_alternative<service::events::ProjectLoaded>(*event);
    if (!loaded) state.SkipWithError("the project did not load");
  }
}

// The background render that makes the opened document playable.
void BM_RenderOpenedSynthTrack(benchmark::State& state) {
  // Renders from the document in memory and never reads the bundle, so a failed save doesn't
  // matter here.
  TabOnlyFixture& f = tab_only();
  for (auto _ : state) {
    pcm::AudioBuffer synth = infra::render_synth_track(f.document.notes, domain::session_length_ms(f.document));
    benchmark::DoNotOptimize(synth);
  }
}

// Benchmarks run in the order registered, so saving comes before opening and decoding. Wall-clock
// time is used so that waiting on the disk counts, which CPU time would leave out.
BENCHMARK(BM_SaveBundle)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenBundle)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeBundleAudio)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenTabOnlyProject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RenderOpenedSynthTrack)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
