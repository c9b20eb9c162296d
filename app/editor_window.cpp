#include "app/editor_window.hpp"

#include <memory>

#include <fmt/format.h>

#include "app/state/editor_app.hpp"
#include "app/termination_watch.hpp"
#include "app/ui_step.hpp"
#include "app/window_icon.hpp"
#include "core/base/log.hpp"
#include "kit/tessel/chrome/window_chrome.hpp"

namespace mln::app {
namespace {

// The runner's slots: the logic step before each frame's UI, the UI step,
// exit last. The window closes only when the application sends the close
// command, so a close request reaches the logic step as input.
//
// A SIGTERM ends the loop before its next frame, unasked; the exit slot then
// quits as Ctrl+Q does (running jobs cancelled, the worker joined). The
// watch's thread cancels the jobs at once: the frame in flight and the exit
// slot's other stops take long enough for a model run to go on working.
class EditorWindowApp final : public tessel::WindowApp {
 public:
  EditorWindowApp(std::optional<std::filesystem::path> start_path, AppStartOptions options,
                  TerminationWatch* termination)
      : start_path_(std::move(start_path)), options_(std::move(options)), termination_(termination) {}

  void setup(tessel::Context& ctx) override {
    app_ = app_new(ctx, std::move(start_path_), options_);
    if (termination_) {
      std::function<void()> cancel_jobs = app_->worker ? app_->worker->job_canceller() : [] {};
      termination_->set_wake(RepaintNotifier([cancel_jobs = std::move(cancel_jobs), repaint = ctx.repaint_notifier()] {
        cancel_jobs();
        repaint();
      }));
    }
  }
  void logic(tessel::Context& ctx) override { app_logic(*app_, ctx); }
  void update(tessel::Context& ctx) override { app_ui(*app_, ctx); }
  bool close_requested(tessel::Context&) override { return false; }
  bool keep_running() const override { return !termination_ || !termination_->requested(); }
  void on_exit(tessel::Context&) override {
    if (termination_) termination_->set_wake({});
    if (!app_) return;
    app_on_exit(*app_);
    app_.reset();  // shuts the worker down while the window still exists
  }

 private:
  std::optional<std::filesystem::path> start_path_;
  AppStartOptions options_;
  TerminationWatch* termination_;
  std::unique_ptr<EditorApp> app_;
};

}  // namespace

std::unique_ptr<tessel::WindowApp> make_editor_window_app(std::optional<std::filesystem::path> start_path,
                                                          AppStartOptions options, TerminationWatch* termination) {
  return std::make_unique<EditorWindowApp>(std::move(start_path), std::move(options), termination);
}

std::array<float, 4> window_clear_colour() noexcept {
  const float alpha = 180.0f / 255.0f;
  const float grey = 12.0f / 255.0f * alpha;
  return {grey, grey, grey, alpha};
}

tessel::WindowSpec build_viewport_options() {
  const tessel::ChromeWindowOptions chrome = tessel::chrome_viewport_builder(std::string(kDisplayName));
  tessel::WindowSpec spec;
  spec.title = chrome.title;
  spec.borderless = chrome.decorations.has_value() && !*chrome.decorations;
  spec.app_id = std::string(kAppId);
  spec.inner_size = {1340.0f, 860.0f};
  spec.min_size = {980.0f, 660.0f};
  spec.clear_colour = window_clear_colour();
  return spec;
}

Result<void, TextError> run_editor_window(std::optional<std::filesystem::path> start_path) {
  tessel::WindowSpec spec = build_viewport_options();
  // The icon lives until the window has closed.
  const auto icon = decode_window_icon(embedded_icon_png());
  if (icon && (*icon)->width == (*icon)->height) {
    spec.icon_rgba = (*icon)->rgba;
    spec.icon_size = (*icon)->width;
  }
  // Before the window and the program's threads: SDL leaves a SIGTERM
  // handler that is already there alone.
  auto termination = TerminationWatch::start();
  if (!termination) {
    mln::log_warn("app",
                  [&] { return fmt::format("SIGTERM and SIGHUP keep their default: {}", termination.error().text); });
  }
  const std::unique_ptr<tessel::WindowApp> app =
      make_editor_window_app(std::move(start_path), {}, termination ? termination->get() : nullptr);
  if (auto ran = tessel::run_window(spec, *app); !ran) return text_error(ran.error());
  return {};
}

}  // namespace mln::app
