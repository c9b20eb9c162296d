#include "core/device/output_stops.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace mln::device {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kPeriod = 512;
const auto kPeriodTime = std::chrono::nanoseconds(kPeriod * 1'000'000'000 / kRate);

// A device as a sound server's client sees it: it takes a buffer of 8
// periods at once when it starts and after a stop, then one period per
// period of time; `stalls` are (after how many periods, how long) it takes
// nothing, `slow` stretches its clock.
struct Device {
  OutputStopWatch watch{kRate};
  MonotonicInstant now{};
  std::uint64_t underruns = 0;
  std::vector<OutputStop> stops;

  void take(std::uint64_t frames) {
    if (auto stop = watch.observe(now, frames, underruns)) stops.push_back(*stop);
  }
  void burst(int periods) {
    for (int i = 0; i < periods; ++i) take(kPeriod);
  }
  void play(std::chrono::nanoseconds length, double slow = 1.0) {
    const auto step = std::chrono::nanoseconds(static_cast<std::int64_t>(kPeriodTime.count() * slow));
    for (auto t = 0ns; t < length; t += step) {
      now += step;
      take(kPeriod);
    }
  }
  void stall(std::chrono::nanoseconds length, bool underrun = false) {
    now += length;
    if (underrun) ++underruns;
    burst(8);
  }
};

TEST(OutputStopWatch, AnOutputThatPlaysOnHasNoStops) {
  Device steady;
  steady.burst(8);
  steady.play(30s);
  EXPECT_TRUE(steady.stops.empty());

  // Bursts of a whole buffer every buffer's time: jitter, not a stop.
  Device bursty;
  bursty.burst(8);
  for (int i = 0; i < 300; ++i) {
    bursty.now += 8 * kPeriodTime;
    bursty.burst(8);
  }
  EXPECT_TRUE(bursty.stops.empty());

  // A device clock 0.1 % slower than ours gains 600 ms of lag in ten minutes
  // without one stop.
  Device slow;
  slow.burst(8);
  slow.play(600s, 1.001);
  EXPECT_TRUE(slow.stops.empty());
}

TEST(OutputStopWatch, EachStopOfATenthOrMoreIsCountedWithItsLength) {
  Device d;
  d.burst(8);
  d.play(5s);
  d.stall(2s, true);  // the server's two seconds, told as one underrun
  d.play(5s);
  d.stall(60ms);  // shorter than a tenth: not a stop
  d.play(5s);
  d.stall(250ms);
  d.play(1s);
  ASSERT_EQ(d.stops.size(), 2u);
  EXPECT_NEAR(std::chrono::duration<double>(d.stops[0].length).count(), 2.0, 0.1);
  EXPECT_EQ(d.stops[0].underruns, 1u);
  EXPECT_NEAR(std::chrono::duration<double>(d.stops[1].length).count(), 0.25, 0.1);
  EXPECT_EQ(d.stops[1].underruns, 0u);
}

// Stopping again before it has played on for a tenth is heard as one stop.
TEST(OutputStopWatch, StopsWithoutPlayInBetweenAreOne) {
  Device d;
  d.burst(8);
  d.play(2s);
  d.stall(300ms);
  d.play(50ms);
  d.stall(1s);
  d.play(2s);
  ASSERT_EQ(d.stops.size(), 1u);
  // Both stalls, less the buffer taken twice on the way out of them.
  EXPECT_NEAR(std::chrono::duration<double>(d.stops[0].length).count(), 1.3 - 2 * 8 * 512.0 / kRate, 0.02);
}

TEST(OutputStopWatch, AStopAtTheStartIsAStopToo) {
  Device d;
  d.burst(8);
  d.stall(1500ms);
  d.play(2s);
  ASSERT_EQ(d.stops.size(), 1u);
  EXPECT_NEAR(std::chrono::duration<double>(d.stops[0].length).count(), 1.5, 0.1);
}

}  // namespace
}  // namespace mln::device
