// Real ALSA components without a sound card: a generated configuration
// (ALSA_CONFIG_PATH, set before the first ALSA call of each test process)
// with a file PCM over null as "default", and the null PCM.

#include "core/device/alsa_backend.hpp"

#include <gtest/gtest.h>


#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/device/device_callback.hpp"
#include "core/device/device_selection.hpp"
#include "core/device/realtime_scheduling.hpp"
#include "tests/support/alsa_test_config.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::device {
namespace {

using namespace std::chrono_literals;

// A ramp from -1 in steps of 1/256 on the left, its negation on the right.
struct Ramp {
  // Points to a counter in the test body, because the ramp itself is moved into the callback and
  // is out of the test's reach.
  std::atomic<std::uint64_t>* frames = nullptr;
  std::atomic<std::uint64_t>* largest_block = nullptr;
  std::uint64_t position = 0;
};

// Frame 0 gives -1, frame 256 gives 0, frame 511 gives 0.99609375, and frame 512 starts again at
// -1. These steps are exact in a float, so the file test can compare for equality.
float ramp_value(std::uint64_t frame) { return -1.0f + static_cast<float>(frame % 512) / 256.0f; }

struct RampStep {
  void operator()(Ramp& r, std::span<float> left, std::span<float> right,
                  std::optional<MonotonicInstant>) const noexcept {
    // The position carries over from block to block, so the ramp continues without a seam however
    // the stream splits its blocks.
    for (std::size_t i = 0; i < left.size(); ++i, ++r.position) {
      left[i] = ramp_value(r.position);
      right[i] = -ramp_value(r.position);
    }
    r.frames->fetch_add(left.size());
    // A separate load and store is enough because only one stream thread at a time writes this
    // counter.
    if (r.largest_block->load() < left.size()) r.largest_block->store(left.size());
  }
};

using mln::test::eventually;

class AlsaBackendTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so generated configurations and output files do
  // not share a fixture object.
  test::TempDir dir;
};

TEST_F(AlsaBackendTest, DirectHardwareProbe) {
  test::install_alsa_test_config(dir.path());
  EXPECT_TRUE(is_direct_hw_pcm("mln_hw"));
  EXPECT_TRUE(is_direct_hw_pcm("mln_plughw"));
  EXPECT_FALSE(is_direct_hw_pcm("mln_plug_by_name"));
  EXPECT_FALSE(is_direct_hw_pcm("null"));
  EXPECT_FALSE(is_direct_hw_pcm("mln_file"));
  EXPECT_FALSE(is_direct_hw_pcm("default"));
  EXPECT_FALSE(is_direct_hw_pcm("no_such_pcm"));
  // The view holds 8 characters with a NUL after mln_hw. Passed on as a C string it would be cut
  // to a name accepted above, so the probe must reject it.
  EXPECT_FALSE(is_direct_hw_pcm(std::string_view("mln_hw\0x", 8)));
}

TEST_F(AlsaBackendTest, DirectHardwareProbeOnTheSystemConfiguration) {
  ::unsetenv("ALSA_CONFIG_PATH");
  // Without the system file the names below may have no definition, so the test is skipped instead
  // of failing.
  if (!std::ifstream("/usr/share/alsa/alsa.conf")) GTEST_SKIP() << "no system ALSA configuration";
  EXPECT_TRUE(is_direct_hw_pcm("hw:0"));
  EXPECT_TRUE(is_direct_hw_pcm("plughw:0"));
  EXPECT_FALSE(is_direct_hw_pcm("null"));
}

TEST_F(AlsaBackendTest, HintedOutputsThatOpenAreListed) {
  test::install_alsa_test_config(dir.path());
  auto backend = make_alsa_backend();
  auto devices = backend->output_devices();
  ASSERT_TRUE(devices) << devices.error();
  std::vector<std::string> names;
  for (auto& d : *devices) names.push_back(d->name());
  EXPECT_NE(std::find(names.begin(), names.end(), "default"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "null"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "mln_hw"), names.end());  // not hinted, does not open
  auto def = select_output_device(*backend, std::nullopt);
  ASSERT_TRUE(def);
  EXPECT_EQ((*def)->name(), "default");
  auto null = select_output_device(*backend, std::string("null"));
  ASSERT_TRUE(null);
  // Device names match by exact case: "null" was found just above, while "NULL" is not.
  auto missing = select_output_device(*backend, std::string("NULL"));
  ASSERT_FALSE(missing);
  // Only the start of the message is checked; the device list that follows is left open.
  EXPECT_NE(missing.error().text.find("output device not found: NULL; available output devices: "),
            std::string::npos);
}

TEST_F(AlsaBackendTest, NoDefaultWithoutADefinition) {
  test::install_alsa_test_config(dir.path(), {.with_default = false});
  auto backend = make_alsa_backend();
  auto def = select_output_device(*backend, std::nullopt);
  ASSERT_FALSE(def);
  EXPECT_EQ(def.error().message(), "audio device error: no default output device available");
}

TEST_F(AlsaBackendTest, NullConfiguration) {
  test::install_alsa_test_config(dir.path());
  auto backend = make_alsa_backend();
  auto null = select_output_device(*backend, std::string("null"));
  ASSERT_TRUE(null);
  // With no rate requested, the choice falls to the device's default: 48000 Hz, stereo, I16.
  auto config = choose_output_config(**null, std::nullopt);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->sample_rate, 48000u);
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->sample_format, SampleFormat::I16);
  auto ranges = (*null)->supported_output_configs();
  ASSERT_TRUE(ranges);
  ASSERT_FALSE(ranges->empty());
  for (const auto& r : *ranges) {
    EXPECT_GE(r.channels, 1);
    EXPECT_LE(r.channels, 8);
    // The 64-bit integer formats must not be listed, in line with SixtyFourBitFormatsAreRefused
    // below.
    EXPECT_NE(r.sample_format, SampleFormat::I64);
    EXPECT_NE(r.sample_format, SampleFormat::U64);
  }
  // A requested rate within the supported ranges replaces the default of 48000, while the sample
  // format stays I16.
  auto at_22050 = choose_output_config(**null, 22050);
  ASSERT_TRUE(at_22050);
  EXPECT_EQ(at_22050->sample_rate, 22050u);
  EXPECT_EQ(at_22050->sample_format, SampleFormat::I16);
}

// Every ALSA format written through the file PCM holds the converted ramp.
TEST_F(AlsaBackendTest, FilePcmHoldsTheRampInEveryFormat) {
  // I64 and U64 are left out because this backend refuses to build streams for them.
  const SampleFormat formats[] = {SampleFormat::I8,  SampleFormat::I16, SampleFormat::I32, SampleFormat::U8,
                                  SampleFormat::U16, SampleFormat::U32, SampleFormat::F32, SampleFormat::F64};
  // 2048 frames are 8 blocks of 256 and 4 full ramps of 512, so the comparison crosses both block
  // seams and ramp restarts.
  constexpr std::uint64_t checked_frames = 2048;
  // One configuration: ALSA keeps a configuration it has read while its file
  // seems unchanged, so each format reuses the file name.
  const auto file = dir / "out.raw";
  test::install_alsa_test_config(dir.path(), {.file = file});
  for (SampleFormat format : formats) {
    auto backend = make_alsa_backend();
    auto device = select_output_device(*backend, std::nullopt);
    ASSERT_TRUE(device);
    std::atomic<std::uint64_t> frames{0}, largest{0};
    // Each format needs a new box, since a successful claim empties it. The ramp also restarts at
    // position 0, which lets frame i of the file be compared with ramp_value(i).
    auto hand_over =
        make_render_hand_over(make_device_render_state(Ramp{&frames, &largest, 0}, std::nullopt, 2, 256));
    auto health = make_output_health(false);
    {
      // The inner scope destroys the stream before the file is read and before the counters it
      // writes to go out of scope.
      auto stream = build_stream_for_format(**device, OutputStreamConfig{256, 48000, 2}, format, hand_over, health,
                                            RampStep{});
      ASSERT_TRUE(stream) << to_string(format) << ": " << stream.error().message();
      ASSERT_TRUE((*stream)->play());
      ASSERT_TRUE(eventually([&] { return frames.load() >= checked_frames; })) << to_string(format);
    }
    EXPECT_EQ(largest.load(), 256u);
    EXPECT_EQ(health->status.load(), 0);
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Every format writes to the same name, so the old file is removed to keep its bytes out of
    // the next format's check.
    std::filesystem::remove(file);
    // A failed ASSERT inside this lambda returns only from the lambda; the loop still goes on to
    // the next format.
    visit_sample_type(format, [&](auto v) {
      using T = decltype(v);
      // At least, not exactly: the stream may have written more frames before it was destroyed.
      ASSERT_GE(bytes.size(), checked_frames * 2 * sizeof(T)) << to_string(format);
      for (std::uint64_t i = 0; i < checked_frames; ++i) {
        T l, r;
        // Frames are interleaved, left then right. For I16, frame 3 has its left sample at byte 12
        // and its right one at byte 14. Copying the bytes avoids reading a char buffer through a
        // pointer to another type.
        std::memcpy(&l, bytes.data() + (2 * i) * sizeof(T), sizeof(T));
        std::memcpy(&r, bytes.data() + (2 * i + 1) * sizeof(T), sizeof(T));
        ASSERT_EQ(l, convert_sample<T>(ramp_value(i))) << to_string(format) << " frame " << i;
        // Frame 0 on the right is +1, the saturating case: for I16, 1 * 32768 does not fit and
        // becomes 32767, while the left side's -1 gives exactly -32768.
        ASSERT_EQ(r, convert_sample<T>(-ramp_value(i))) << to_string(format) << " frame " << i;
      }
    });
  }
}

TEST_F(AlsaBackendTest, SixtyFourBitFormatsAreRefused) {
  test::install_alsa_test_config(dir.path());
  auto backend = make_alsa_backend();
  auto device = select_output_device(*backend, std::string("null"));
  ASSERT_TRUE(device);
  std::atomic<std::uint64_t> frames{0}, largest{0};
  auto hand_over = make_render_hand_over(make_device_render_state(Ramp{&frames, &largest, 0}, std::nullopt, 2, 256));
  auto stream = build_stream_for_format(**device, OutputStreamConfig{256, 48000, 2}, SampleFormat::I64, hand_over,
                                        make_output_health(false), RampStep{});
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().kind, AudioCoreError::Kind::Stream);
  // The refused build left the state unclaimed, so another attempt could still use the same box.
  EXPECT_TRUE(hand_over->state.has_value());
}

TEST_F(AlsaBackendTest, DefaultBufferIsAboutATenthOfASecond) {
  test::install_alsa_test_config(dir.path());
  auto backend = make_alsa_backend();
  auto device = select_output_device(*backend, std::string("null"));
  ASSERT_TRUE(device);
  std::atomic<std::uint64_t> frames{0}, largest{0};
  // Blocks as long as a whole second: the callback then sees the period.
  auto hand_over =
      make_render_hand_over(make_device_render_state(Ramp{&frames, &largest, 0}, std::nullopt, 2, 48000));
  {
    // An empty buffer size asks for the backend's default buffer, which is what this test
    // measures.
    auto stream = build_stream_for_format(**device, OutputStreamConfig{std::nullopt, 48000, 2}, SampleFormat::I16,
                                          hand_over, make_output_health(false), RampStep{});
    ASSERT_TRUE(stream) << stream.error().message();
    ASSERT_TRUE((*stream)->play());
    ASSERT_TRUE(eventually([&] { return frames.load() >= 48000; }));
  }
  // ~100 ms in 4 periods: a period near 1200 frames.
  EXPECT_GE(largest.load(), 600u);
  // At 48000 Hz, 100 ms is 4800 frames, and a quarter of that is 1200. The bounds allow from half
  // such a period up to the whole buffer.
  EXPECT_LE(largest.load(), 4800u);
}

// null swallows samples without a clock: the check says so within a second
// and the worker returns without being released.
TEST_F(AlsaBackendTest, NullPcmHasNoPlaybackClock) {
  test::install_alsa_test_config(dir.path());
  auto backend = make_alsa_backend();
  auto device = select_output_device(*backend, std::string("null"));
  ASSERT_TRUE(device);
  // The two parts belong together: the monitor goes into the render state for the audio callback,
  // and the request goes to the scheduling call below.
  auto parts = new_clock_monitor(true, 48000, 512);
  // Declared before the stream and so destroyed after it; the stream's callback writes through
  // pointers to these counters.
  std::atomic<std::uint64_t> frames{0}, largest{0};
  auto hand_over =
      make_render_hand_over(make_device_render_state(Ramp{&frames, &largest, 0}, parts.monitor, 2, 512));
  auto health = make_output_health(true);
  auto stream = build_stream_for_format(**device, OutputStreamConfig{512, 48000, 2}, SampleFormat::I16, hand_over,
                                        health, RampStep{});
  ASSERT_TRUE(stream);
  ASSERT_TRUE((*stream)->play());
  // The sender is held to the end of the test and never signals. If it were dropped early, the
  // receiver would count as released and the return below would prove nothing about the clock
  // check.
  auto [release, receiver] = make_release_channel();
  const auto start = MonotonicClock::now();
  run_realtime_scheduling(receiver, parts.request, health);
  EXPECT_LT(MonotonicClock::now() - start, 1s);
  // The status separates the clock verdict from an ordinary return; the file test above expects 0
  // after a normal run.
  EXPECT_EQ(health->status.load(), 3);
  EXPECT_EQ((*stream)->underruns(), 0u);
}

}  // namespace
}  // namespace mln::device
