// Every thread of one output at once: the stream thread running the callback
// and the clock check, error events through the error callback, the worker's
// scheduling loop, and readers of the health record. Meant for TSan too.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/device/device_callback.hpp"
#include "core/device/realtime_scheduling.hpp"
#include "core/device/scripted_backend.hpp"

namespace mln::device {
namespace {

using namespace std::chrono_literals;

struct Tone {
  float phase = 0.0f;
};
struct ToneStep {
  void operator()(Tone& t, std::span<float> l, std::span<float> r, std::optional<MonotonicInstant>) const noexcept {
    for (std::size_t i = 0; i < l.size(); ++i) {
      // The phase lives in the shared Tone, so the ramp carries on from one block to the next;
      // once past 1 it restarts at -1.
      t.phase = t.phase > 1.0f ? -1.0f : t.phase + 0.01f;
      l[i] = r[i] = t.phase;
    }
  }
};

// Grants each promotion without touching a real thread and hands the caller's thread info back, so
// the test depends only on the two counts. They are atomic because the worker thread raises them.
class CountingService final : public RealtimeService {
 public:
  std::expected<PromotedThread, std::string> promote(const RtThreadInfo& t, std::uint32_t, std::uint32_t) override {
    ++promotions;
    return PromotedThread{t, -1, 0};
  }
  std::expected<void, std::string> demote(const PromotedThread&) override {
    ++demotions;
    return {};
  }
  std::atomic<int> promotions{0}, demotions{0};
};

TEST(DeviceLayerConcurrent, StreamErrorsWorkerAndReaders) {
  ScriptedBackend backend({.devices = {ScriptedDevice{.name = "dev"}},
                           .stream = {.pacing = ScriptedPacing::Paced, .speed = 1.0}});
  auto device = backend.default_output_device();
  auto parts = new_clock_monitor(true, 48000, 120);
  auto hand_over = make_render_hand_over(make_device_render_state(Tone{}, parts.monitor, 2, 120));
  // The render state holds its own monitor by now; dropping this copy leaves the stream thread's
  // as the one in use.
  parts.monitor.reset();
  auto health = make_output_health(true);
  auto built = build_stream_for_format(*device, OutputStreamConfig{120, 48000, 2}, SampleFormat::I16, hand_over,
                                       health, ToneStep{});
  ASSERT_TRUE(built);
  std::unique_ptr<OutputStream> stream = std::move(*built);
  ASSERT_TRUE(stream->play());
  auto control = backend.latest_stream();

  CountingService service;
  auto [release, receiver] = make_release_channel();
  // The receiver is moved into the thread, which makes the worker its owner. The rest is captured
  // by reference, so the join must come before those locals go.
  std::thread worker([&, rx = std::move(receiver)]() mutable {
    run_realtime_scheduling(rx, parts.request, health, service);
  });
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<std::uint64_t> reads{0};
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        (void)health_message(health->status.load());
        (void)latest_health_message(*health);
        ++reads;
      }
    });
  }
  // The clock verdict needs two windows of 100 ms, about 200 ms in all. An error at 150 ms
  // therefore normally lands first, and the 500 ms run leaves time for the verdict to follow it.
  std::thread errors([&] {
    std::this_thread::sleep_for(150ms);
    control->inject_error(StreamError::Kind::Backend, "glitch");
  });
  std::this_thread::sleep_for(500ms);
  errors.join();
  // The worker waits for this signal, so it has to precede the join. Readers and stream are still
  // running at that point, which keeps the shutdown itself concurrent with them.
  release.release();
  worker.join();
  stop = true;
  for (auto& r : readers) r.join();
  stream.reset();

  // 120 frames at 48 kHz last 2.5 ms, so 500 ms gives about 200 callbacks; 40 leaves room for a
  // loaded machine.
  EXPECT_GT(control->callbacks(), 40u);
  EXPECT_GT(reads.load(), 0u);
  // The backend error stays whatever the clock verdict did.
  EXPECT_EQ(health->status.load(), 2);
  EXPECT_LE(service.promotions.load(), 1);
  // Equal counts are only certain after the join, since the demotion happens on the worker. Zero
  // and zero also passes, when no verdict led to a promotion.
  EXPECT_EQ(service.promotions.load(), service.demotions.load());
}

}  // namespace
}  // namespace mln::device
