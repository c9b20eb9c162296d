// The main window with the built-in demo loaded, in a given theme, a few
// notes selected and the context menu of one open, for screenshots a person
// looks at. Prints the window's title on its first line, then runs until
// it is closed (SIGTERM).
//
//   demo_window <dark|light>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/editor_window.hpp"
#include "app/state/actions/apply_commands.hpp"
#include "app/state/editor_app.hpp"
#include "app/state/status_line.hpp"
#include "app/ui_step.hpp"

namespace {

class DemoWindow final : public tessel::WindowApp {
 public:
  explicit DemoWindow(bool dark) : dark_(dark) {}

  void setup(tessel::Context& ctx) override {
    mln::app::AppStartOptions options;
    options.start_worker = false;
    options.start_audition = false;
    app_ = mln::app::app_new(ctx, std::nullopt, options);
    using namespace mln::app::actions;
    mln::app::apply_action(*app_, LoadDemoGroove{});
    mln::app::apply_action(*app_, DismissStartup{});
    mln::app::apply_action(*app_, SetAppearance{tessel::ThemeSetting::make(false, false, dark_ ? 2 : 1, 1)});
    auto& notes = app_->document.notes;
    for (std::size_t i = 2; i < notes.size() && i < 5; ++i) app_->selection.insert(notes[i].id);
    app_->document.transport_status.position_ms = notes.size() > 6 ? notes[6].start_ms + 10 : 0;
    if (notes.size() > 3) {
      app_->document.loop_region = mln::domain::LoopRegion{notes[1].start_ms, notes[3].end_ms + 400, true};
    }
    // The light picture shows the note menu as well.
    if (!dark_ && notes.size() > 8) app_->ui_state.context_note = mln::app::ContextNote{notes[8].id, 760.0f, 430.0f};
    std::printf("%s\n", mln::app::window_title_text(app_->document).c_str());
    std::fflush(stdout);
  }
  void logic(tessel::Context& ctx) override { mln::app::app_logic(*app_, ctx); }
  void update(tessel::Context& ctx) override { mln::app::app_ui(*app_, ctx); }
  void on_exit(tessel::Context&) override {
    if (app_) mln::app::app_on_exit(*app_);
    app_.reset();
  }

 private:
  bool dark_;
  std::unique_ptr<mln::app::EditorApp> app_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::string_view(argv[1]) != "dark" && std::string_view(argv[1]) != "light")) {
    std::fprintf(stderr, "usage: demo_window <dark|light>\n");
    return 2;
  }
  DemoWindow app(std::string_view(argv[1]) == "dark");
  if (auto ran = tessel::run_window(mln::app::build_viewport_options(), app); !ran) {
    std::fprintf(stderr, "demo_window: %s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
