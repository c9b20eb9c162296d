// Session playback and the audition voice end to end over real ALSA
// components without a sound card: a generated configuration (each case runs
// in its own process) whose "default" is a file PCM over null. Null consumes
// samples as fast as they come, so the playback-clock check must stop it.

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "engine/infra/audition_worker.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/infra/playback_controller.hpp"
#include "tests/support/alsa_test_config.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::infra {
namespace {

using namespace std::chrono_literals;

std::vector<std::int16_t> read_samples(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

TEST(PlaybackOverAlsa, DemoPlaysIntoTheFileUntilTheClockCheckStopsIt) {
  test::TempDir dir;
  const auto file = dir.path() / "out.raw";
  test::install_alsa_test_config(dir.path(), {.file = file});
  domain::SessionDocument doc = build_demo_groove_document();
  doc.transport_status.position_ms = 0;
  // Null renders the whole demo in a fraction of the clock check's 200 ms;
  // looping it keeps the stream busy until the check has spoken.
  doc.loop_region = domain::LoopRegion{0, domain::session_length_ms(doc), true};
  const PlaybackSession session = demo_groove_playback_session(doc);

  PlaybackController controller;
  auto status = start_playback(controller, session, doc);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->playing, 1);

  const auto began = std::chrono::steady_clock::now();
  std::optional<playback::PlaybackStatus> now;
  while (std::chrono::steady_clock::now() - began < 3s) {
    now = playback_status(controller, doc);
    if (now && now->playing == 0) break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->playing, 0);
  EXPECT_EQ(take_playback_failure(controller), "audio output device is consuming samples without a playback clock");
  stop_playback(controller);

  // Raw 16-bit frames: silence until the first block that heard "play", then the demo.
  const std::vector<std::int16_t> samples = read_samples(file);
  ASSERT_FALSE(samples.empty());
  const auto first = std::find_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; });
  ASSERT_NE(first, samples.end()) << "the file holds only silence";
  const auto loud = std::count_if(first, samples.end(), [](std::int16_t s) { return std::abs(s) > 64; });
  EXPECT_GT(loud, 48000) << "about a second of the demo or more";
}

TEST(PlaybackOverAlsa, NoDefaultDeviceIsAnError) {
  test::TempDir dir;
  test::install_alsa_test_config(dir.path(), {.with_default = false});
  domain::SessionDocument doc = build_demo_groove_document();
  PlaybackController controller;
  auto status = start_playback(controller, demo_groove_playback_session(doc), doc);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Audio output device error: no default output device available");
  EXPECT_EQ(playback_phase(controller), PlaybackPhase::Idle);
}

TEST(AuditionOverAlsa, NoteReachesTheFile) {
  test::TempDir dir;
  const auto file = dir.path() / "audition.raw";
  test::install_alsa_test_config(dir.path(), {.file = file});
  AuditionHandle handle = start_audition_worker(AuditionOptions{nullptr, 5000ms, 200ms});
  request_note_audition(handle, 40, 110, 0, audition_note_ms);
  // The null sink takes the whole note at once; the worker then idles out.
  const auto began = std::chrono::steady_clock::now();
  std::size_t loud = 0;
  while (std::chrono::steady_clock::now() - began < 3s) {
    const auto samples = read_samples(file);
    loud = static_cast<std::size_t>(std::count_if(samples.begin(), samples.end(),
                                                  [](std::int16_t s) { return std::abs(s) > 64; }));
    if (loud > 0) break;
    std::this_thread::sleep_for(10ms);
  }
  stop_audition_worker(handle);
  EXPECT_GT(loud, 0u);
}

}  // namespace
}  // namespace mln::infra
