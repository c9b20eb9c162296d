// The cost of one workbench frame, against the frame of an empty session.
//
//   frame_bench                      headless: the UI pass in the kit's
//                                    harness (layout and shape recording,
//                                    no tessellation or drawing)
//   xvfb-run -a frame_bench --rendered
//                                    the real window loop under a display
//                                    (llvmpipe under Xvfb): pass,
//                                    tessellation, GL drawing and swap
//
// Each case runs the application's whole UI pass (title bar, status bar,
// workbench) over its own document for 300 measured frames after a warm-up,
// and reports p50 and p95 in ms and their ratios to the empty session. The
// goal of 8 ms per frame is reported, not enforced.
//
// A case is a name, a function that prepares the application and, for a
// single view, the UI it runs in place of the whole pass; add new views'
// cases to `frame_cases` below.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/actions/apply_commands.hpp"
#include "app/state/editor_app.hpp"
#include "app/state/frame_view.hpp"
#include "app/ui_step.hpp"
#include "app/views/timeline/piano_roll.hpp"
#include "engine/infra/demo_song.hpp"
#include "kit/tessel/ui/areas.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "kit/tessel/ui/window.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using mln::app::EditorApp;

constexpr int kWarmUpFrames = 30;
constexpr int kMeasuredFrames = 300;
constexpr double kGoalMs = 8.0;

using FrameUi = std::function<void(EditorApp&, tessel::Context&)>;

struct FrameCase {
  std::string name;
  std::function<void(EditorApp&)> prepare;
  FrameUi ui;
};

void whole_pass(EditorApp& app, tessel::Context& ctx) { mln::app::app_ui(app, ctx); }

// The piano roll alone over the whole window, as the workbench shows it.
void roll_only(EditorApp& app, tessel::Context& ctx) {
  const mln::app::FrameView view = mln::app::build_frame_view(app, {}, ctx.pass_nr() == 0);
  std::vector<mln::app::AppAction> actions;
  tessel::show_central_panel(ctx, tessel::Id::from_text("frame-bench-roll"), tessel::Color32{},
                             [&](tessel::Region& ui) { mln::app::show_piano_roll(ui, view, app.ui_state, actions); });
}


// The demo's audio and chords with `count` notes spread over every string.
void load_many_notes(EditorApp& app, std::size_t count, float zoom) {
  app.document = mln::infra::build_demo_groove_document();
  app.document.notes.clear();
  const std::uint64_t step = 240;  // ms between note starts
  for (std::size_t i = 0; i < count; ++i) {
    mln::domain::Note n;
    n.id = "note-" + std::to_string(i + 1);
    n.start_ms = static_cast<std::uint64_t>(i) * step;
    n.end_ms = n.start_ms + 180 + (i % 3) * 60;
    n.string = i % 4;
    n.fret = static_cast<std::uint8_t>(i % 13);
    n.pitch = 28 + static_cast<std::int32_t>(5 * (3 - n.string)) + n.fret;
    n.velocity = static_cast<std::uint8_t>(40 + (i * 7) % 88);
    n.technique = static_cast<mln::domain::Technique>(i % 6);
    app.document.notes.push_back(std::move(n));
  }
  if (app.document.audio_metadata) app.document.audio_metadata->duration_ms = count * step + 1000;
  app.document.zoom = zoom;
  app.document.scroll_ms = 0;
  // A few selected, as while editing.
  for (std::size_t i = 0; i < count; i += 97) app.selection.insert(app.document.notes[i].id);
}

std::vector<FrameCase> frame_cases() {
  return {
      {"empty session", [](EditorApp&) {}, whole_pass},
      {"5000 notes, zoom 1", [](EditorApp& app) { load_many_notes(app, 5000, 1.0f); }, whole_pass},
      {"5000 notes, zoom 48", [](EditorApp& app) { load_many_notes(app, 5000, 48.0f); }, whole_pass},
      {"roll only, 5000, zoom 1", [](EditorApp& app) { load_many_notes(app, 5000, 1.0f); }, roll_only},
      {"roll only, 5000, zoom 48", [](EditorApp& app) { load_many_notes(app, 5000, 48.0f); }, roll_only},
  };
}

void prepare_app(EditorApp& app, const FrameCase& c) {
  mln::app::apply_action(app, mln::app::actions::DismissStartup{});
  c.prepare(app);
}

struct Figures {
  double p50 = 0.0;
  double p95 = 0.0;
  std::size_t shapes = 0;  // recorded in one frame; headless only
};

Figures percentiles(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1) + 0.5)]; };
  return {at(0.50), at(0.95)};
}

mln::app::AppStartOptions bench_options() {
  mln::app::AppStartOptions options;
  options.start_worker = false;
  options.start_audition = false;
  return options;
}

Figures run_headless(const FrameCase& c) {
  tessel::Harness h(tessel::HarnessSpec{.screen_size = {1340.0f, 860.0f}});
  auto app = mln::app::app_new(h.ctx(), std::nullopt, bench_options());
  prepare_app(*app, c);
  std::size_t shapes = 0;
  const auto frame = [&] {
    shapes = h.run([&](tessel::Context& ctx) {
      if (ctx.pass_nr() == 0) mln::app::app_logic(*app, ctx);
      c.ui(*app, ctx);
    }).shapes.size();
  };
  for (int i = 0; i < kWarmUpFrames; ++i) frame();
  std::vector<double> ms;
  ms.reserve(kMeasuredFrames);
  for (int i = 0; i < kMeasuredFrames; ++i) {
    const auto t0 = clock_type::now();
    frame();
    ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
  }
  Figures f = percentiles(std::move(ms));
  f.shapes = shapes;
  return f;
}

// Frame to frame in the window loop: the pass, tessellation, drawing and
// the swap of each frame, with no pacing between them.
class RenderedCase final : public tessel::WindowApp {
 public:
  explicit RenderedCase(const FrameCase& c) : case_(c) {}
  void setup(tessel::Context& ctx) override {
    app_ = mln::app::app_new(ctx, std::nullopt, bench_options());
    prepare_app(*app_, case_);
  }
  void logic(tessel::Context& ctx) override { mln::app::app_logic(*app_, ctx); }
  void update(tessel::Context& ctx) override {
    const auto now = clock_type::now();
    if (frames_ > kWarmUpFrames) ms_.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
    ++frames_;
    case_.ui(*app_, ctx);
    ctx.request_repaint();
  }
  bool close_requested(tessel::Context&) override { return true; }
  void on_exit(tessel::Context&) override { app_.reset(); }
  const std::vector<double>& ms() const { return ms_; }

 private:
  const FrameCase& case_;
  std::unique_ptr<EditorApp> app_;
  clock_type::time_point last_{};
  int frames_ = 0;
  std::vector<double> ms_;
};

std::optional<Figures> run_rendered(const FrameCase& c) {
  tessel::WindowSpec spec;
  spec.title = "frame bench";
  spec.inner_size = {1340.0f, 860.0f};
  spec.min_frame_interval = 0.0;
  RenderedCase app(c);
  tessel::RunOptions options;
  options.frames = kWarmUpFrames + kMeasuredFrames + 2;
  if (auto ran = tessel::run_window(spec, app, options); !ran) {
    std::fprintf(stderr, "frame_bench: %s\n", ran.error().c_str());
    return std::nullopt;
  }
  if (app.ms().empty()) return std::nullopt;
  return percentiles(app.ms());
}

// Settings the application writes go to a folder of the bench's own.
void use_private_config() {
  char dir[] = "/tmp/frame-bench-XXXXXX";
  if (mkdtemp(dir) != nullptr) setenv("XDG_CONFIG_HOME", dir, 1);
}

}  // namespace

int main(int argc, char** argv) {
  const bool rendered = argc > 1 && std::string_view(argv[1]) == "--rendered";
  use_private_config();
  std::printf("workbench frame, %s, %d frames after %d, 1340 x 860\n",
              rendered ? "rendered in a window" : "headless UI pass", kMeasuredFrames, kWarmUpFrames);
  std::printf("%-24s %9s %9s %9s %9s %8s  %s\n", "case", "p50 ms", "p95 ms", "p50 x", "p95 x", "shapes",
              "8 ms goal (p95)");
  std::optional<Figures> empty;
  for (const FrameCase& c : frame_cases()) {
    const std::optional<Figures> f = rendered ? run_rendered(c) : std::optional<Figures>(run_headless(c));
    if (!f) return 1;
    if (!empty) empty = f;
    const std::string shapes = rendered ? "-" : std::to_string(f->shapes);
    std::printf("%-24s %9.3f %9.3f %9.2f %9.2f %8s  %s\n", c.name.c_str(), f->p50, f->p95, f->p50 / empty->p50,
                f->p95 / empty->p95, shapes.c_str(), f->p95 <= kGoalMs ? "met" : "missed");
  }
  return 0;
}
