// The audition worker over the scripted backend: stepped streams whose
// output a test captures, so that what sounded can be measured.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "core/device/scripted_backend.hpp"
#include "engine/infra/audition_worker.hpp"
#include "tests/support/eventually.hpp"

namespace mln::infra {
namespace {

using namespace std::chrono_literals;
using mln::test::eventually;

// The left channel of everything the streams were given.
struct Capture {
  std::mutex mutex;
  std::vector<float> left;

  std::vector<float> snapshot() {
    std::lock_guard lock(mutex);
    return left;
  }
};

// The worker's idle close runs on wall time, the stepped stream on the test's
// clock: a slow build can take longer than 3 s to play out one note, so the
// rig keeps the output open far longer unless a test is about closing it.
struct Rig {
  explicit Rig(std::uint32_t rate = 48000, std::chrono::milliseconds idle = 60'000ms,
               std::shared_ptr<device::ScriptedGate> gate = nullptr)
      : rate(rate), capture(std::make_shared<Capture>()) {
    device::ScriptedStreamScript script{.pacing = device::ScriptedPacing::Stepped, .open_gate = std::move(gate)};
    script.observer = [c = capture](const device::SampleBlock& block) {
      auto samples = block.as<float>();
      std::lock_guard lock(c->mutex);
      for (std::size_t i = 0; i < samples.size(); i += 2) c->left.push_back(samples[i]);
    };
    backend = std::make_shared<device::ScriptedBackend>(device::ScriptedBackendSpec{
        .devices = {device::ScriptedDevice{
            .name = "dev",
            .default_config = device::DeviceOutputConfig{device::BufferRange{16, 16384}, rate, 2,
                                                         device::SampleFormat::F32}}},
        .stream = std::move(script)});
    handle = start_audition_worker(AuditionOptions{backend, 5000ms, idle});
  }

  // Steps the newest stream on a clock that keeps time until a sound has
  // come and gone (or `limit` periods passed).
  void play_out(std::size_t limit = 2000) {
    std::shared_ptr<device::ScriptedStreamControl> stream;
    ASSERT_TRUE(eventually([&] { return (stream = backend->latest_stream()) && stream->playing(); }));
    const auto period = std::chrono::nanoseconds(512'000'000'000ull / rate);
    std::size_t quiet_after_sound = 0;
    for (std::size_t i = 0; i < limit && quiet_after_sound < 40; ++i) {
      ASSERT_TRUE(stream->step(1, period));
      const auto left = capture->snapshot();
      const bool loud = std::any_of(left.end() - std::min<std::size_t>(512, left.size()), left.end(),
                                    [](float v) { return std::fabs(v) > 1e-4f; });
      if (loud) quiet_after_sound = 0;
      else if (sounded(left)) ++quiet_after_sound;
      else std::this_thread::sleep_for(1ms);  // the cue may not be published yet
    }
  }

  static bool sounded(const std::vector<float>& left) {
    return std::any_of(left.begin(), left.end(), [](float v) { return std::fabs(v) > 1e-4f; });
  }

  std::uint32_t rate;
  std::shared_ptr<Capture> capture;
  std::shared_ptr<device::ScriptedBackend> backend;
  AuditionHandle handle;
};

// First to last sample above the floor, in ms.
double sounding_ms(const std::vector<float>& left, std::uint32_t rate) {
  auto loud = [](float v) { return std::fabs(v) > 1e-4f; };
  auto first = std::find_if(left.begin(), left.end(), loud);
  auto last = std::find_if(left.rbegin(), left.rend(), loud);
  if (first == left.end()) return 0.0;
  return static_cast<double>(std::distance(first, last.base())) * 1000.0 / rate;
}

// Upward zero crossings per second over the loud part.
double crossing_rate(const std::vector<float>& left, std::uint32_t rate) {
  std::size_t crossings = 0, frames = 0;
  for (std::size_t i = 1; i < left.size(); ++i) {
    if (std::fabs(left[i]) < 1e-3f && std::fabs(left[i - 1]) < 1e-3f) continue;
    ++frames;
    if (left[i - 1] < 0.0f && left[i] >= 0.0f) ++crossings;
  }
  return frames == 0 ? 0.0 : static_cast<double>(crossings) * rate / frames;
}

TEST(AuditionWorker, PlayedLengthIsClamped) {
  EXPECT_EQ(audition_play_ms(50), 120u);
  EXPECT_EQ(audition_play_ms(520), 520u);
  EXPECT_EQ(audition_play_ms(2000), 900u);
}

TEST(AuditionWorker, ShortAndLongRequestsSoundForTheClampedLength) {
  struct Case {
    std::uint64_t requested;
    double expected_ms;  // the played length plus the 140 ms release
  };
  for (const Case c : {Case{50, 260.0}, Case{2000, 1040.0}}) {
    Rig rig;
    request_note_audition(rig.handle, 40, 100, 0, c.requested);
    rig.play_out();
    EXPECT_NEAR(sounding_ms(rig.capture->snapshot(), rig.rate), c.expected_ms, 12.0) << c.requested;
  }
}

TEST(AuditionWorker, RequestsWhileBusyCollapseToTheNewest) {
  auto gate = std::make_shared<device::ScriptedGate>();
  Rig rig(48000, 60'000ms, gate);
  request_note_audition(rig.handle, 28, 100, 0, 400);  // E1, 41 Hz
  std::this_thread::sleep_for(20ms);  // the worker is opening its output
  request_note_audition(rig.handle, 69, 100, 0, 400);  // A4, 440 Hz
  gate->open();
  rig.play_out();
  const auto left = rig.capture->snapshot();
  EXPECT_NEAR(sounding_ms(left, rig.rate), 540.0, 12.0);  // one note only
  EXPECT_NEAR(crossing_rate(left, rig.rate), 440.0, 30.0);
}

TEST(AuditionWorker, SlowDeviceGetsResampledCues) {
  Rig rig(4000);
  request_note_audition(rig.handle, 45, 100, 0, 300);
  rig.play_out();
  EXPECT_NEAR(sounding_ms(rig.capture->snapshot(), rig.rate), 440.0, 12.0);
}

TEST(AuditionWorker, OutputClosesWhenIdleAndReopensOnDemand) {
  Rig rig(48000, 60ms);
  request_note_audition(rig.handle, 40, 100, 0, 200);
  ASSERT_TRUE(eventually([&] { return rig.backend->latest_stream() != nullptr; }));
  EXPECT_TRUE(eventually([&] { return rig.backend->latest_stream()->closed(); }));
  request_note_audition(rig.handle, 40, 100, 0, 200);
  EXPECT_TRUE(eventually([&] { return rig.backend->streams().size() == 2; }));
}

TEST(AuditionWorker, UnhealthyOutputIsReopenedBeforeTheNextNote) {
  Rig rig;
  request_note_audition(rig.handle, 40, 100, 0, 200);
  ASSERT_TRUE(eventually([&] { return rig.backend->latest_stream() != nullptr; }));
  auto first = rig.backend->latest_stream();
  first->inject_error(device::StreamError::Kind::Backend, "xrun storm");
  // The error callback runs on the stream thread; a loaded machine may run
  // it well after the 20 ms this test once slept.
  ASSERT_TRUE(eventually([&] { return first->errors_delivered() == 1; }));
  request_note_audition(rig.handle, 40, 100, 0, 200);
  ASSERT_TRUE(eventually([&] { return rig.backend->streams().size() == 2; }));
  EXPECT_TRUE(eventually([&] { return first->closed(); }));
}

TEST(AuditionWorker, StopMidNoteMakesTheHandleUnavailable) {
  Rig rig;
  request_note_audition(rig.handle, 40, 100, 0, 900);
  ASSERT_TRUE(eventually([&] { return rig.backend->latest_stream() != nullptr; }));
  EXPECT_TRUE(rig.handle.available());
  stop_audition_worker(rig.handle);
  EXPECT_FALSE(rig.handle.available());
  EXPECT_TRUE(rig.backend->latest_stream()->closed());
  request_note_audition(rig.handle, 40, 100, 0, 900);  // ignored
  stop_audition_worker(rig.handle);                    // harmless twice
  EXPECT_EQ(rig.backend->streams().size(), 1u);
}

}  // namespace
}  // namespace mln::infra
