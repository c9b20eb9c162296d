// Every playback thread at once, for ThreadSanitizer: the UI thread runs all
// controller calls while a paced stream renders on its own thread, and two
// threads post auditions to the audition worker, whose output renders too.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/device/scripted_backend.hpp"
#include "engine/infra/audition_worker.hpp"
#include "engine/infra/playback_controller.hpp"

namespace mln::infra {
namespace {

using namespace std::chrono_literals;

TEST(PlaybackConcurrent, ControllerCallsWhileRenderingAndTwoThreadsAudition) {
  // One backend serves both the controller and the audition worker, so its stream list at the end
  // covers the two of them.
  auto backend = std::make_shared<device::ScriptedBackend>(device::ScriptedBackendSpec{
      .devices = {device::ScriptedDevice{.name = "dev"}},
      .stream = {.pacing = device::ScriptedPacing::Paced}});
  PlaybackController controller(PlaybackControllerOptions{backend, 5000ms, 250ms});
  // The notifier does nothing; the playhead thread is started so that it runs beside the other
  // threads.
  ensure_playhead_thread(controller, RepaintNotifier([] {}));
  AuditionHandle audition = start_audition_worker(AuditionOptions{backend, 5000ms, 50ms});

  // Read by both auditioners while this thread writes it, hence atomic.
  std::atomic<bool> done{false};
  auto auditioner = [&](std::int32_t base) {
    std::int32_t n = 0;
    while (!done.load()) {
      request_note_audition(audition, base + (n % 12), 100, static_cast<std::uint8_t>(n % 6), 120);
      ++n;
      std::this_thread::sleep_for(3ms);
    }
  };
  // The two threads post notes 28 to 39 and 40 to 51.
  std::thread a(auditioner, 28);
  std::thread b(auditioner, 40);

  // Four seconds of stereo at 48 kHz, so the seeks below, up to 3999 ms, stay inside the audio.
  pcm::AudioBuffer mix{pcm::ChannelLayout::stereo(), std::vector<float>(48000 * 2 * 4, 0.2f), 48000, false};
  PlaybackSession session = playback_session_from_decoded("song", std::move(mix), std::nullopt, std::nullopt);
  domain::SessionDocument doc = domain::new_session_document(false, true);
  doc.synth_strip.soloed = false;
  doc.waveform = {{0.5f, 0.3f}, {0.6f, 0.2f}};

  const auto end = std::chrono::steady_clock::now() + 400ms;
  std::uint64_t round = 0;
  while (std::chrono::steady_clock::now() < end) {
    // Each setting cycles with its own period, so the combinations keep changing: speed runs from
    // 0.5 to 1.4, pitch from -6 to 6, and the loop is on in even rounds.
    ++round;
    doc.transport_status.position_ms = (round * 37) % 3000;
    doc.speed = 0.5 + static_cast<double>(round % 10) / 10.0;
    doc.pitch_shift = static_cast<float>(round % 13) - 6.0f;
    doc.loop_region = domain::LoopRegion{500, 2500, round % 2 == 0};
    doc.bass_strip.muted = round % 3 == 0;
    ASSERT_TRUE(start_playback(controller, session, doc));
    apply_playback_settings(controller, doc);
    (void)playback_meter_levels(controller, doc);
    (void)is_live_and_playing(controller);
    (void)seek_playback(controller, (round * 101) % 4000, doc);
    (void)playback_status(controller, doc);
    if (round % 4 == 0) (void)pause_playback(controller, doc);
    // Makes the next round start from a stopped controller; the other rounds start over one that
    // was playing or paused.
    if (round % 25 == 0) stop_playback(controller);
    (void)take_playback_failure(controller);
    std::this_thread::sleep_for(1ms);
  }
  // Set before the joins, which would otherwise wait for ever. The worker is stopped only once
  // nobody posts to it.
  done = true;
  a.join();
  b.join();
  stop_playback(controller);
  stop_audition_worker(audition);
  // Guards against a run that passes because it hardly did anything.
  EXPECT_GT(round, 10u);
  for (const auto& s : backend->streams()) EXPECT_TRUE(s->closed());
}

}  // namespace
}  // namespace mln::infra
