// The window loop's cost: frames drawn and CPU seconds used per wall second,
// with an idle empty session and while the demo plays (over a scripted
// device paced at real time, so no sound card is needed). Needs a display:
//
//   xvfb-run -a build/bench/app/idle_bench [seconds]
//
// Idle should draw next to nothing (the loop sleeps until input or a
// repaint is due); playing is paced by the playhead thread's repaints.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/editor_window.hpp"
#include "app/state/actions/apply_commands.hpp"
#include "app/state/editor_app.hpp"
#include "app/ui_step.hpp"
#include "core/device/scripted_backend.hpp"
#include "engine/infra/demo_song.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

struct Figures {
  double frames_per_second = 0.0;
  double cpu_per_second = 0.0;
};

class BenchApp final : public tessel::WindowApp {
 public:
  BenchApp(bool playing, double seconds) : playing_(playing), seconds_(seconds) {}
  ~BenchApp() override {
    if (waker_.joinable()) waker_.join();
  }

  void setup(tessel::Context& ctx) override {
    auto backend = std::make_shared<mln::device::ScriptedBackend>(mln::device::ScriptedBackendSpec{
        .devices = {mln::device::ScriptedDevice{.name = "bench"}}, .stream = {.pacing = mln::device::ScriptedPacing::Paced}});
    mln::app::AppStartOptions options;
    options.start_worker = false;
    options.audio_backend = backend;
    app_ = mln::app::app_new(ctx, std::nullopt, options);
    if (playing_) {
      app_->document = mln::infra::build_demo_groove_document();
      app_->document.loop_region = mln::domain::LoopRegion{0, mln::domain::session_length_ms(app_->document), true};
      app_->playback_session = mln::infra::demo_groove_playback_session(app_->document);
      mln::app::apply_action(*app_, mln::app::actions::TogglePlay{});
    }
    // The measurement runs on its own clock; the loop sleeps while idle, so
    // a last repaint lets it see the end.
    waker_ = std::thread([this, notify = ctx.repaint_notifier()] {
      std::this_thread::sleep_for(std::chrono::duration<double>(warm_up_));
      const long frames_before = frames_.load();
      const double cpu_before = cpu_seconds();
      const auto wall_before = clock_type::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds_));
      const double wall = std::chrono::duration<double>(clock_type::now() - wall_before).count();
      figures_.frames_per_second = static_cast<double>(frames_.load() - frames_before) / wall;
      figures_.cpu_per_second = (cpu_seconds() - cpu_before) / wall;
      done_ = true;
      notify();
    });
  }
  void logic(tessel::Context& ctx) override { mln::app::app_logic(*app_, ctx); }
  void update(tessel::Context& ctx) override {
    mln::app::app_ui(*app_, ctx);
    ++frames_;
  }
  bool close_requested(tessel::Context&) override { return true; }
  bool keep_running() const override { return !done_; }
  void on_exit(tessel::Context&) override {
    if (waker_.joinable()) waker_.join();
    mln::app::app_on_exit(*app_);
    app_.reset();
  }
  Figures figures() const { return figures_; }

 private:
  bool playing_;
  double seconds_;
  double warm_up_ = 1.5;  // fonts, the first sizing passes, the output start
  std::unique_ptr<mln::app::EditorApp> app_;
  std::thread waker_;
  std::atomic<bool> done_{false};
  std::atomic<long> frames_{0};
  Figures figures_;  // written by the waker before done_
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  for (const bool playing : {false, true}) {
    BenchApp bench(playing, seconds);
    tessel::WindowSpec spec = mln::app::build_viewport_options();
    if (auto ran = tessel::run_window(spec, bench); !ran) {
      std::fprintf(stderr, "idle_bench: %s\n", ran.error().c_str());
      return 1;
    }
    const Figures f = bench.figures();
    std::printf("%-8s %7.1f frames/s  %6.3f CPU s/s  (%.0f s)\n", playing ? "playing" : "idle", f.frames_per_second,
                f.cpu_per_second, seconds);
  }
  return 0;
}
