/*
 * Drives the device callback's render path with a recording render part and checks block sizes,
 * channel layout, sample conversion, block instants and claiming. A hand-over holds the render
 * state until the first callback claims it into the caller's own optional; later callbacks render
 * from there. Direct calls to write_device_buffer cover the buffer rules, while two tests build a
 * stream on a scripted backend and step its callbacks by hand. The recorder writes into vectors
 * owned by the fixture, so results are read once the callback has returned.
 */
#include "core/device/device_callback.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/device/scripted_backend.hpp"
#include "tests/support/counting_allocator.hpp"

namespace mln::device {
namespace {

using namespace std::chrono_literals;

// A render part that records its calls and fills left with 0.5 and right
// with -0.25 (or a per-frame ramp).
struct Recorder {
  std::vector<std::size_t>* calls = nullptr;  // frame counts, reserved by the test
  std::vector<std::optional<MonotonicInstant>>* instants = nullptr;
  bool ramp = false;
  // Advances with each frame, across calls and even when the ramp is off, so block boundaries
  // leave no jump in the ramp.
  float next = 0.0f;
};

struct RecordStep {
  void operator()(Recorder& r, std::span<float> left, std::span<float> right,
                  std::optional<MonotonicInstant> instant) const noexcept {
    // Recording stops at the reserved capacity: push_back then never reallocates, which keeps this
    // noexcept step free of allocations for the allocation test.
    if (r.calls && r.calls->size() < r.calls->capacity()) r.calls->push_back(left.size());
    if (r.instants && r.instants->size() < r.instants->capacity()) r.instants->push_back(instant);
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] = r.ramp ? r.next : 0.5f;
      right[i] = r.ramp ? -r.next : -0.25f;
      r.next += 0.125f;
    }
  }
};

// The recorder keeps pointers to this object's vectors, so a copied or moved fixture would leave
// them aimed at the old one. Tests build it in place.
struct Fixture {
  explicit Fixture(std::uint16_t channels, std::uint32_t block = 512, bool ramp = false) {
    // Reserving comes before any callback, because a vector with no capacity would record nothing.
    calls.reserve(64);
    instants.reserve(64);
    hand_over = make_render_hand_over(make_device_render_state(Recorder{&calls, &instants, ramp, 0.0f},
                                                               std::nullopt, channels, block));
  }
  template <class T>
  std::vector<T> run(std::size_t samples, CallbackTimes times = {MonotonicInstant{}, std::nullopt}) {
    // Prefilled with 42, so a sample the callback fails to write shows up in the comparisons.
    std::vector<T> out(samples, T{42});
    // The state starts empty and is claimed from the hand-over on the first run; a second run on
    // the same fixture would go on with the claimed one.
    write_device_buffer<T>(state, *hand_over, 48000, RecordStep{}, std::span<T>(out), times);
    return out;
  }
  std::vector<std::size_t> calls;
  std::vector<std::optional<MonotonicInstant>> instants;
  std::shared_ptr<RenderHandOver<Recorder>> hand_over;
  std::optional<DeviceRenderState<Recorder>> state;
};

TEST(DeviceCallback, RendersInBlocksOfAtMostBlockFrames) {
  struct Case {
    std::size_t frames;
    std::vector<std::size_t> calls;
  } cases[] = {{0, {}}, {3 * 512, {512, 512, 512}}, {1000, {512, 488}}, {100, {100}}};
  // With 512-frame blocks, 1000 frames split into 512 and 488: the remainder is rendered as a
  // shorter last block, and zero frames give no render call at all.
  for (const Case& c : cases) {
    Fixture f(2);
    const auto out = f.run<float>(c.frames * 2);
    EXPECT_EQ(f.calls, c.calls) << c.frames;
    EXPECT_EQ(out.size(), c.frames * 2);
    if (!out.empty()) {
      EXPECT_EQ(out[0], 0.5f);
      EXPECT_EQ(out[1], -0.25f);
      EXPECT_EQ(out.back(), -0.25f);
    }
  }
}

TEST(DeviceCallback, ZeroSampleBufferStillRunsTheClockCheck) {
  auto parts = new_clock_monitor(true, 48000, 512);
  Fixture f(2);
  // Placed in the hand-over before the first run, the monitor travels with the state when it is
  // claimed, so its count is read from f.state afterwards.
  f.hand_over->state->clock_monitor = parts.monitor;
  f.run<float>(0);
  ASSERT_TRUE(f.state.has_value());
  ASSERT_TRUE(f.state->clock_monitor.has_value());
  EXPECT_EQ(f.state->clock_monitor->window_callbacks, 1u);
  EXPECT_TRUE(f.calls.empty());
}

TEST(DeviceCallback, ChannelMapping) {
  {  // mono: (L + R) / 2
    Fixture f(1);
    // (0.5 + -0.25) / 2 = 0.125.
    for (float v : f.run<float>(10)) EXPECT_FLOAT_EQ(v, 0.125f);
  }
  {  // six channels: L, R, then equilibrium
    Fixture f(6);
    // Twelve samples at six channels are two frames, so the second frame shows that the layout
    // repeats correctly.
    const auto out = f.run<std::uint16_t>(12);
    const std::uint16_t l = convert_sample<std::uint16_t>(0.5f), r = convert_sample<std::uint16_t>(-0.25f);
    const std::vector<std::uint16_t> frame = {l, r, 32768, 32768, 32768, 32768};
    EXPECT_EQ(std::vector<std::uint16_t>(out.begin(), out.begin() + 6), frame);
    EXPECT_EQ(std::vector<std::uint16_t>(out.begin() + 6, out.end()), frame);
  }
  {  // odd total on stereo: the lone last sample is equilibrium
    Fixture f(2);
    // Seven samples make three whole stereo frames and one left over. The renderer is asked for 3
    // frames, samples 0 to 5, and sample 6 gets 128, the midpoint of unsigned 8-bit audio.
    const auto out = f.run<std::uint8_t>(7);
    EXPECT_EQ(f.calls, std::vector<std::size_t>{3});
    EXPECT_EQ(out[5], convert_sample<std::uint8_t>(-0.25f));
    EXPECT_EQ(out[6], 128);
  }
  {  // a device reporting 0 channels is treated as mono
    Fixture f(0);
    EXPECT_EQ(f.hand_over->state->channels, 1);
  }
}

TEST(DeviceCallback, UnclaimedCallbackWritesEquilibrium) {
  Fixture f(2);
  std::optional<DeviceRenderState<Recorder>> other;
  std::optional<DeviceRenderState<Recorder>> winner;
  // This claim empties the hand-over, so the callback below finds nothing to take and has no state
  // of its own.
  ASSERT_TRUE(claim_render_state(*f.hand_over, winner));  // someone else won
  std::vector<std::uint16_t> out(64, 1);
  write_device_buffer<std::uint16_t>(other, *f.hand_over, 48000, RecordStep{}, std::span(out), {});
  // Silence in unsigned 16-bit is the midpoint 32768, not 0; the buffer began as all ones, so this
  // also proves that it was written.
  for (auto v : out) EXPECT_EQ(v, 32768);
  EXPECT_TRUE(f.calls.empty());
  EXPECT_FALSE(claim_render_state(*f.hand_over, other));
  EXPECT_TRUE(winner.has_value());
}

TEST(DeviceCallback, ZeroBlockWritesEquilibrium) {
  // A block size of 0 leaves no room to render into, so the callback fills the buffer with silence
  // and never calls the render step.
  Fixture f(2, 0);
  for (auto v : f.run<std::int16_t>(16)) EXPECT_EQ(v, 0);
  EXPECT_TRUE(f.calls.empty());
}

TEST(DeviceCallback, TenFormatsOfOneRamp) {
  // One ramp rendered into each format equals the per-sample conversion.
  for (SampleFormat format : all_sample_formats) {
    visit_sample_type(format, [&](auto v) {
      using T = decltype(v);
      // 40 stereo samples are 20 frames, rendered as blocks of 8, 8 and 4, so the ramp must run on
      // across two block edges. It passes 1.0 at frame 9 (9 * 0.125 = 1.125), which brings
      // out-of-range input into the conversion too.
      Fixture f(2, 8, true);
      const auto out = f.run<T>(40);
      float x = 0.0f;
      // Steps of 0.125 are exact in binary floating point, so summing here gives the same values
      // as the recorder and exact equality is fair.
      for (std::size_t i = 0; i < 20; ++i, x += 0.125f) {
        EXPECT_EQ(out[2 * i], convert_sample<T>(x)) << to_string(format) << " frame " << i;
        EXPECT_EQ(out[2 * i + 1], convert_sample<T>(-x)) << to_string(format) << " frame " << i;
      }
    });
  }
}

TEST(DeviceCallback, BlockInstantsFollowThePlaybackTime) {
  const MonotonicInstant t0{std::chrono::seconds(100)};
  {
    Fixture f(2);
    f.run<float>(2 * 1024, CallbackTimes{t0, t0 + 20ms});
    ASSERT_EQ(f.instants.size(), 2u);
    EXPECT_EQ(f.instants[0], t0 + 20ms);
    // 512 frames at 48 kHz later.
    EXPECT_EQ(f.instants[1], t0 + 20ms + std::chrono::nanoseconds(10'666'666));
  }
  // No instant is passed on when the playback time is absent, lies before the callback time, or is
  // as much as 3 s ahead of it.
  for (const CallbackTimes& times : {CallbackTimes{t0, std::nullopt}, CallbackTimes{t0, t0 - 1ms},
                                     CallbackTimes{t0, t0 + 3s}}) {
    Fixture f(2);
    f.run<float>(64, times);
    ASSERT_EQ(f.instants.size(), 1u);
    EXPECT_FALSE(f.instants[0].has_value());
  }
  // Adding a block's length to the largest instant would overflow, so the result is empty rather
  // than wrapped.
  EXPECT_FALSE(block_instant(MonotonicInstant::max(), 1, 512, 48000).has_value());
}

TEST(DeviceCallback, ClaimedCallbackDoesNotAllocate) {
  auto parts = new_clock_monitor(true, 48000, 512);
  Fixture f(2);
  f.hand_over->state->clock_monitor = parts.monitor;
  std::vector<std::int16_t> out(1024);
  const MonotonicInstant t0{std::chrono::seconds(1)};
  // Counting starts after the fixture and the output buffer exist, so only the callbacks are
  // measured. Each renders 1024 samples, one full 512-frame block.
  test::AllocationCounter counter;
  // The claim, then callbacks inside the first window (before any verdict).
  for (int i = 0; i < 3; ++i) {
    write_device_buffer<std::int16_t>(f.state, *f.hand_over, 48000, RecordStep{}, std::span(out),
                                      CallbackTimes{t0 + i * 10ms, t0 + i * 10ms + 5ms});
  }
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
  EXPECT_EQ(f.calls.size(), 3u);
}

// A build that fails leaves the render state for the next attempt.
TEST(DeviceCallback, FailedFirstBuildKeepsTheState) {
  ScriptedBackend backend({.devices = {ScriptedDevice{.name = "dev"}},
                           .stream = {.pacing = ScriptedPacing::Stepped, .refuse_fixed = "fixed refused"}});
  auto device = backend.default_output_device();
  ASSERT_TRUE(device);
  Fixture f(2);
  auto health = make_output_health(false);
  auto first = build_stream_for_format(*device, OutputStreamConfig{512, 48000, 2}, SampleFormat::I16, f.hand_over,
                                       health, RecordStep{});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), AudioCoreError::stream("fixed refused"));
  // Building only shares the hand-over; the state leaves it at the first callback, which never ran
  // here. That is what lets the second attempt use the same one.
  EXPECT_TRUE(f.hand_over->state.has_value());
  EXPECT_EQ(f.hand_over->claimed.load(), 0);

  // Without a fixed buffer size the refusal does not apply, and the scripted stream runs at its
  // own period of 512 frames.
  auto second = build_stream_for_format(*device, OutputStreamConfig{std::nullopt, 48000, 2}, SampleFormat::I16,
                                        f.hand_over, health, RecordStep{});
  ASSERT_TRUE(second);
  ASSERT_TRUE((*second)->play());
  auto control = backend.latest_stream();
  EXPECT_EQ(control->format(), SampleFormat::I16);
  EXPECT_EQ(control->period_frames(), 512u);
  ASSERT_TRUE(control->step(2, 10ms));
  // The two steps have run the callback, whose first call moved the state out of the hand-over.
  EXPECT_FALSE(f.hand_over->state.has_value());
  EXPECT_EQ(f.calls, (std::vector<std::size_t>{512, 512}));
}

TEST(DeviceCallback, ErrorCallbackSetsTheStatus) {
  for (auto [kind, status] : {std::pair{StreamError::Kind::DeviceNotAvailable, 1}, {StreamError::Kind::Backend, 2}}) {
    // Creation with true starts the status at 4, so the error has to replace a waiting status, not
    // just a zero one. The error's own text is not stored as a message.
    auto health = make_output_health(true);
    health_error_callback(health)(StreamError{kind, "gone"});
    EXPECT_EQ(health->status.load(), status);
    EXPECT_FALSE(latest_health_message(*health).has_value());
  }
}

// The device takes nothing for two seconds while the clock runs on: the
// stream's own callback counts one stop of that length in the health record.
TEST(DeviceCallback, AStoppedDeviceIsCountedInTheHealthRecord) {
  ScriptedBackend backend({.devices = {ScriptedDevice{.name = "dev"}}, .stream = {.pacing = ScriptedPacing::Stepped}});
  auto device = backend.default_output_device();
  Fixture f(2);
  auto health = make_output_health(false);
  auto stream = build_stream_for_format(*device, OutputStreamConfig{480, 48000, 2}, SampleFormat::F32, f.hand_over,
                                        health, RecordStep{});
  ASSERT_TRUE(stream);
  ASSERT_TRUE((*stream)->play());
  auto control = backend.latest_stream();
  // Eight callbacks with no time between them act as the device filling its buffer; 480 frames at
  // 48 kHz then match the 10 ms steps exactly, so three seconds pass without a stop.
  ASSERT_TRUE(control->step(8, 0ms));
  ASSERT_TRUE(control->step(300, 10ms));
  EXPECT_EQ(health->stops.load(), 0u);
  ASSERT_TRUE(control->step(1, 2s));
  // Together with the late callback, these seven make up eight again: a quick refill after the
  // gap, which must not count as another stop.
  ASSERT_TRUE(control->step(7, 0ms));
  ASSERT_TRUE(control->step(30, 10ms));
  EXPECT_EQ(health->stops.load(), 1u);
  EXPECT_NEAR(static_cast<double>(health->stopped_ns.load()) / 1e9, 2.0, 0.1);
}

}  // namespace
}  // namespace mln::device
