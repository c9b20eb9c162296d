// Velocities spread over the recording's own dynamic range.

#include "engine/service/note_velocity.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace mln::service {
namespace {

using pitch::NoteCandidate;

std::vector<NoteCandidate> candidates_at(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans) {
  std::vector<NoteCandidate> out;
  // The last field is the velocity and starts at 0. Assigned velocities lie between 34 and 125, so
  // a 0 found later shows that nothing was written.
  for (auto [start, end] : spans) out.push_back({std::string("basic-pitch"), start, end, 0.8f, 40, 0});
  return out;
}

std::vector<std::uint8_t> velocities(const std::vector<NoteCandidate>& candidates) {
  std::vector<std::uint8_t> out;
  for (const auto& c : candidates) out.push_back(c.velocity);
  return out;
}

TEST(AssignVelocities, SpreadsTheLoudnessRangeOver34To125) {
  struct Case {
    const char* name;
    std::vector<float> loudness;
    std::vector<std::uint8_t> expected;
  };
  std::vector<float> ramp;  // -40, -38, ..., 0: p10 = -36, p95 = -2
  for (int i = 0; i <= 20; ++i) ramp.push_back(-40.0f + 2.0f * float(i));
  // A spread under 6 dB counts as 6, plus 1.5 dB below and 1 dB above, so the range is 8.5 dB
  // wide: -20 gives 34 + 91 x 1.5 / 8.5 = 50.06, so 50, and -17 gives 34 + 91 x 4.5 / 8.5 = 82.2,
  // so 82. In the last row -20 keeps the 50 of a lone candidate, so the NaN does not widen the
  // range.
  const Case cases[] = {
      {"one candidate", {-20.0f}, {50}},
      {"all equally loud", {-12.0f, -12.0f, -12.0f}, {50, 50, 50}},
      {"under 6 dB of spread", {-20.0f, -17.0f}, {50, 82}},
      {"not a number reads as the floor", {-20.0f, std::nanf("")}, {50, 34}},
  };
  for (const Case& c : cases) {
    // Loudness is passed as its own list, matched to the candidates by index, so identical spans
    // do no harm here.
    auto candidates = candidates_at(std::vector<std::pair<std::uint64_t, std::uint64_t>>(c.loudness.size(), {0, 100}));
    assign_velocities(candidates, c.loudness);
    EXPECT_EQ(velocities(candidates), c.expected) << c.name;
  }

  auto spread = candidates_at(std::vector<std::pair<std::uint64_t, std::uint64_t>>(ramp.size(), {0, 100}));
  assign_velocities(spread, ramp);
  EXPECT_EQ(spread[0].velocity, 34);    // 1.5 dB or more under p10
  EXPECT_EQ(spread[2].velocity, 38);    // p10: 34 + 91 x 1.5 / 36.5
  // 17.5 dB above the low end of -37.5: 34 + 91 x 17.5 / 36.5 = 77.6.
  EXPECT_EQ(spread[10].velocity, 78);   // -20 dB
  EXPECT_EQ(spread[19].velocity, 123);  // p95: 122.5068 rounds up
  EXPECT_EQ(spread[20].velocity, 125);  // 1 dB or more over p95
}

TEST(VelocitiesFromTrack, AFrameLessSpanReadsAsMinus100Decibels) {
  std::vector<pitch::CrepeTrackFrame> track;
  for (std::uint64_t ms = 0; ms <= 300; ms += 10) track.push_back({ms, 40.0f, 0.9f, 0.00001f, true});
  // The second span holds no frame; the first sits exactly at the -100 dB floor.
  auto candidates = candidates_at({{0, 200}, {403, 409}});
  velocities_from_track(candidates, track);
  EXPECT_EQ(velocities(candidates), (std::vector<std::uint8_t>{50, 50}));

  // 0.5 is about -6 dB and 0.001 is -60 dB. The change at 100 ms falls between the two spans, so
  // neither mixes levels; the loud one lies far above the 8.5 dB range and is clamped to 125.
  for (auto& frame : track) frame.rms = frame.time_ms < 100 ? 0.5f : 0.001f;
  auto loud_then_quiet = candidates_at({{0, 90}, {150, 300}});
  velocities_from_track(loud_then_quiet, track);
  EXPECT_EQ(velocities(loud_then_quiet), (std::vector<std::uint8_t>{125, 50}));

  auto untouched = candidates_at({{0, 90}});
  // An empty track leaves the candidates alone; reading them as -100 dB would have given 50.
  velocities_from_track(untouched, {});
  EXPECT_EQ(untouched[0].velocity, 0);
}

TEST(VelocitiesFromAudio, ANoteBeyondTheAudioReadsAsMinus100Decibels) {
  // One second of stereo at the -100 dB floor, then nothing.
  pcm::AudioBuffer audio{pcm::ChannelLayout::stereo(), std::vector<float>(2 * 1000, 0.00001f), 1000, false};
  auto candidates = candidates_at({{0, 200}, {5000, 5200}});
  velocities_from_audio(candidates, audio);
  EXPECT_EQ(velocities(candidates), (std::vector<std::uint8_t>{50, 50}));

  // Only the attack counts: a loud first 160 ms outweighs a quiet tail.
  for (std::size_t i = 0; i < 2 * 200; ++i) audio.samples[i] = 0.5f;
  auto attack = candidates_at({{0, 900}, {300, 900}});
  velocities_from_audio(attack, audio);
  EXPECT_EQ(velocities(attack), (std::vector<std::uint8_t>{125, 50}));

  auto untouched = candidates_at({{0, 90}});
  velocities_from_audio(untouched, pcm::AudioBuffer{});
  EXPECT_EQ(untouched[0].velocity, 0);
}

}  // namespace
}  // namespace mln::service
