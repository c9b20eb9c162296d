// The shell's transport over the real playback controller and a scripted
// device: play, pause, seek and stop reach the stream, a device failure
// becomes an error toast, and ALSA end to end ("default" a file PCM over
// null: every case runs in its own process).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/state/actions/apply_commands.hpp"
#include "app/tests/app_fixture.hpp"
#include "app/tests/scripted_ports.hpp"
#include "core/device/scripted_backend.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/infra/playback_session.hpp"
#include "tests/support/alsa_test_config.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::run_app_frame;
namespace a = actions;

constexpr auto kBlockTime = std::chrono::nanoseconds(512'000'000'000 / 48000);

domain::Note bass_note(std::uint64_t start, std::uint64_t end) {
  domain::Note n;
  n.id = "note-1";
  n.start_ms = start;
  n.end_ms = end;
  n.pitch = 40;
  n.velocity = 110;
  n.string = 2;
  n.fret = 7;
  return n;
}

struct Rig {
  std::shared_ptr<device::ScriptedBackend> backend = std::make_shared<device::ScriptedBackend>(
      device::ScriptedBackendSpec{.devices = {device::ScriptedDevice{.name = "dev"}},
                                  .stream = {.pacing = device::ScriptedPacing::Stepped}});
  FakeClock clock;
  tessel::Harness h;
  std::unique_ptr<EditorApp> app;

  Rig() {
    AppStartOptions options;
    options.audio_backend = backend;
    app = testing::make_windowed_test_app(h, clock, options);
    app->document.notes = {bass_note(0, 4000)};
    // The track the worker renders for the notes.
    app->playback_session = infra::playback_session_from_synth(
        "tab://session#rev1", infra::render_synth_track(app->document.notes, domain::session_length_ms(app->document)));
  }
  // The frames poll a start still under way until its stream plays.
  void step(std::size_t blocks) {
    ASSERT_TRUE(mln::test::eventually([&] {
      run_app_frame(h, *app);
      return backend->latest_stream() != nullptr;
    }));
    auto stream = backend->latest_stream();
    ASSERT_TRUE(mln::test::eventually([&] { return stream->playing(); }));
    ASSERT_TRUE(stream->step(blocks, kBlockTime));
  }
};

TEST(PlaybackWiring, PlayPauseSeekAndStopReachTheStream) {
  Rig rig;
  EditorApp& app = *rig.app;
  apply_action(app, a::TogglePlay{});
  ASSERT_TRUE(is_playing(app.document)) << (app.toasts_view.empty() ? "" : app.toasts_view[0].text);
  // Blocks of 512 frames (about 10.7 ms) until the frames show the playhead
  // past 100 ms.
  ASSERT_TRUE(mln::test::eventually([&] {
    rig.step(1);
    run_app_frame(rig.h, app);
    return app.document.transport_status.position_ms >= 100;
  }));
  EXPECT_EQ(infra::playback_phase(app.playback), infra::PlaybackPhase::Live);
  EXPECT_TRUE(infra::is_live_and_playing(app.playback));

  apply_action(app, a::TogglePlay{});
  EXPECT_FALSE(is_playing(app.document));
  EXPECT_EQ(rig.backend->streams().size(), 1u);

  apply_action(app, a::Seek{999'999});
  EXPECT_EQ(app.document.transport_status.position_ms, domain::session_length_ms(app.document));
  apply_action(app, a::Stop{});
  EXPECT_EQ(infra::playback_phase(app.playback), infra::PlaybackPhase::Idle);
  EXPECT_EQ(app.document.transport_status.position_ms, 0u);
  EXPECT_TRUE(app.toasts_view.empty());
}

// Notes edited while the tab plays: the synth rendered again, a stretch and
// then the whole track, comes into the playing stream, without opening the
// device again; Play after a pause resumes that stream.
TEST(PlaybackWiring, AnEditWhilePlayingReachesThePlayingStream) {
  Rig rig;
  EditorApp& app = *rig.app;
  auto worker = std::make_shared<test::ScriptedWorkerState>();
  app.worker = std::make_unique<test::ScriptedWorker>(worker);
  apply_action(app, a::TogglePlay{});
  ASSERT_TRUE(is_playing(app.document)) << (app.toasts_view.empty() ? "" : app.toasts_view[0].text);
  ASSERT_TRUE(mln::test::eventually([&] {
    rig.step(1);
    run_app_frame(rig.h, app);
    return infra::is_live_and_playing(app.playback);
  }));
  app.document.notes[0].pitch += 2;
  app.notes_changed = true;
  run_app_frame(rig.h, app);
  ASSERT_EQ(worker->jobs.size(), 1u);
  const auto& render = std::get<service::jobs::RenderSynthTrack>(worker->jobs[0]);
  const std::string first = app.playback_session->id;
  for (const bool whole : {false, true}) {
    worker->events.push_back(
        service::events::SynthRendered{infra::render_synth_track(render.notes, render.duration_ms), render.job, whole});
    run_app_frame(rig.h, app);
    rig.step(2);
    run_app_frame(rig.h, app);
    EXPECT_EQ(rig.backend->streams().size(), 1u) << whole;
    EXPECT_TRUE(infra::is_live_and_playing(app.playback)) << whole;
  }
  EXPECT_NE(app.playback_session->id, first);
  EXPECT_FALSE(app.synth_job);

  apply_action(app, a::TogglePlay{});
  apply_action(app, a::TogglePlay{});
  EXPECT_TRUE(is_playing(app.document));
  EXPECT_EQ(rig.backend->streams().size(), 1u);
  EXPECT_TRUE(app.toasts_view.empty());
}

TEST(PlaybackWiring, ADeviceFailureBecomesAnErrorToastAndStopsTheTransport) {
  Rig rig;
  EditorApp& app = *rig.app;
  apply_action(app, a::TogglePlay{});
  ASSERT_TRUE(is_playing(app.document));
  ASSERT_TRUE(mln::test::eventually([&] {
    rig.step(1);
    run_app_frame(rig.h, app);
    return infra::is_live_and_playing(app.playback);
  }));
  rig.backend->latest_stream()->inject_error(device::StreamError::Kind::DeviceNotAvailable, "unplugged");
  ASSERT_TRUE(mln::test::eventually([&] { return !infra::is_live_and_playing(app.playback); }));
  run_app_frame(rig.h, app);
  EXPECT_FALSE(is_playing(app.document));
  ASSERT_EQ(app.toasts_view.size(), 1u);
  EXPECT_EQ(app.toasts_view[0].text, "audio output device is no longer available");
  EXPECT_EQ(app.toasts_view[0].level, ToastLevel::Error);
  EXPECT_EQ(app.status_main, "Ready · Drop an audio file or press Ctrl+O to begin");
}

TEST(PlaybackWiring, TheDemoOverAlsaFillsTheFileThenTheClockCheckStopsIt) {
  mln::test::TempDir dir;
  const auto file = dir.path() / "out.raw";
  mln::test::install_alsa_test_config(dir.path(), {.file = file});
  FakeClock clock;
  tessel::Harness h;
  auto app = testing::make_windowed_test_app(h, clock);  // ALSA
  app->document = infra::build_demo_groove_document();
  app->document.transport_status.position_ms = 0;
  app->playback_session = infra::demo_groove_playback_session(app->document);
  // Null takes the whole demo at once; looping keeps the stream busy until
  // the playback-clock check has spoken.
  app->document.loop_region = domain::LoopRegion{0, domain::session_length_ms(app->document), true};

  run_app_frame(h, *app);  // the first frame bakes the fonts
  apply_action(*app, a::TogglePlay{});
  ASSERT_TRUE(is_playing(app->document)) << (app->toasts_view.empty() ? "" : app->toasts_view[0].text);
  const auto began = std::chrono::steady_clock::now();
  while (is_playing(app->document) && std::chrono::steady_clock::now() - began < 3s) {
    run_app_frame(h, *app);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
  EXPECT_FALSE(is_playing(app->document));
  ASSERT_EQ(app->toasts_view.size(), 1u);
  EXPECT_EQ(app->toasts_view[0].text, "audio output device is consuming samples without a playback clock");
  app_on_exit(*app);
  EXPECT_GT(std::filesystem::file_size(file), 48000u * 2u) << "the demo's samples reached the file";
}

}  // namespace
}  // namespace mln::app
