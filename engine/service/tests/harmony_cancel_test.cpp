// A cancel reaches inside the harmony stage's steps: the tempo library and
// the chord analysis stop within a frame of their loops, so a quit or a new
// job does not wait for minutes of analysis to finish.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/bpm/tempo_analysis.hpp"
#include "engine/service/harmony_analysis.hpp"
#include "tests/support/tonal_signal.hpp"

namespace mln::service {
namespace {

using Clock = std::chrono::steady_clock;

// C, Am, F, G over a bass line, repeated for three minutes.
pcm::AudioBuffer three_minutes() {
  const std::vector<test::ChordStep> steps{{0, false}, {9, true}, {5, false}, {7, false}};
  test::TonalSignal signal(44100, 8.0);
  signal.chord_progression(steps, 2.0);
  const std::vector<float> bar = signal.render().mono();
  pcm::AudioBuffer out;
  out.sample_rate = 44100;
  for (int i = 0; i < 22; ++i) out.samples.insert(out.samples.end(), bar.begin(), bar.end());
  return out;
}

// What a step may take after the cancel: a frame's work, stretched by the
// sanitizers and by a machine whose cores are all taken.
std::chrono::duration<double> reaction_bound() {
  double scale = 1.0;
  if (const char* s = std::getenv("MLN_TEST_TIME_SCALE")) scale = std::max(1.0, std::atof(s));
  // The minute's load average lags a burst of other tests; the threads
  // runnable now do not.
  double load = 0.0;
  if (::getloadavg(&load, 1) != 1) load = 0.0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    double one = 0.0, five = 0.0, fifteen = 0.0;
    int runnable = 0;
    if (std::fscanf(f, "%lf %lf %lf %d", &one, &five, &fifteen, &runnable) == 4) {
      load = std::max(load, static_cast<double>(runnable - 1));
    }
    std::fclose(f);
  }
  const double cores = std::max(1u, std::thread::hardware_concurrency());
  scale *= std::max(1.0, load / cores);
  return std::chrono::duration<double>(0.5 * scale);
}

TEST(HarmonyCancel, TheTempoLibraryStopsInsideItsOwnLoops) {
  const pcm::AudioBuffer recording = three_minutes();
  const cancel::CancellationToken token = cancel::new_cancel_token();
  bool library_returned = false;
  const TempoStep cancelled_first = [&](const pcm::AudioBuffer& mono, bpm::BpmRange range) {
    token.request_cancel();
    auto tempo = bpm::analyze_tempo(mono, range);
    library_returned = true;
    return tempo;
  };
  const auto result = run_harmony_analysis(recording, nullptr, cancelled_first, token);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "operation cancelled");
  EXPECT_FALSE(library_returned) << "the analysis ran to its end before the cancel was seen";
}

TEST(HarmonyCancel, ACancelAtAnyMomentEndsTheStageWithinAFrame) {
  const pcm::AudioBuffer recording = three_minutes();
  // Into the tempo step, its onset and key stages, the frame features and the chords.
  for (const int delay_ms : {50, 400, 1200, 2500}) {
    const cancel::CancellationToken token = cancel::new_cancel_token();
    Clock::time_point cancelled_at{};
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      cancelled_at = Clock::now();
      token.request_cancel();
    });
    const auto result = run_harmony_analysis(recording, nullptr, bpm::analyze_tempo, token);
    const Clock::time_point ended = Clock::now();
    canceller.join();
    if (result) {
      std::printf("the stage ended before a cancel %d ms in\n", delay_ms);
      continue;
    }
    EXPECT_EQ(result.error().text, "operation cancelled") << delay_ms;
    const std::chrono::duration<double> reaction = ended - cancelled_at;
    std::printf("cancelled %d ms in: ended %.3f s later\n", delay_ms, reaction.count());
    EXPECT_LT(reaction, reaction_bound()) << "cancelled " << delay_ms << " ms in";
  }
}

}  // namespace
}  // namespace mln::service
