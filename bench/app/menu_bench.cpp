// The menu bar's cost per frame:
//   empty frame   a harness frame that draws nothing
//   bar frame     the title row with the six menu titles, no menu open
//   open frame    the same with View open and its Language sub-menu open
//                 beside it (ten rows with check marks)
//   ratio         open frame / empty frame, and open frame / bar frame
// and the heap allocations of one frame of each (the frame's shape and
// record lists are warmed first). Menus rebuild their rows every frame, so
// the labels count among the allocations.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/text_catalog.hpp"
#include "app/views/shell/menu_bar.hpp"
#include "bench/support/timing_reporter.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/counting_allocator.hpp"

namespace {

using namespace mln::app;

enum class Scene { Empty, Bar, Open };

struct MenuFrame {
  tessel::Harness h{tessel::HarnessSpec{.screen_size = {1340.0f, 860.0f}}};
  mln::domain::SessionDocument document = mln::domain::new_session_document(false, true);
  mln::domain::NoteSelection selection;
  std::vector<std::string> recent;
  FrameView view;
  ShellUiState state;
  std::vector<AppAction> actions;
  Scene scene;

  explicit MenuFrame(Scene s) : scene(s) {
    view.document = &document;
    view.selection = &selection;
    view.recent_files = recent;
    for (int i = 0; i < 3; ++i) run();
    if (scene != Scene::Open) return;
    h.click(centre_of(app_text(0, "menu.view")));
    for (int i = 0; i < 3; ++i) run();
    h.move_pointer(centre_of(app_text(0, "menu.language_sub")));
    for (int i = 0; i < 4; ++i) run();
    if (!centre_found("Русский")) std::fprintf(stderr, "the Language sub-menu did not open\n");
  }

  bool centre_found(std::string_view label) const {
    for (const auto& n : h.last().access_nodes) {
      if (n.label == label) return true;
    }
    return false;
  }
  tessel::Vec2 centre_of(std::string_view label) const {
    for (const auto& n : h.last().access_nodes) {
      if (n.label == label) return n.rect.center();
    }
    std::fprintf(stderr, "no row %.*s\n", static_cast<int>(label.size()), label.data());
    return {};
  }

  void run() {
    h.run([&](tessel::Context& ctx) {
      if (scene == Scene::Empty) return;
      state = ShellUiState{};
      actions.clear();
      tessel::sync_ui_language(ctx, view.locale);
      const tessel::Id id = tessel::Id::from_text("mr-shell");
      tessel::Region root(ctx, id, tessel::LayerId{tessel::Order::Background, id}, ctx.screen_rect(),
                          tessel::RegionKind::Generic);
      draw_menu_bar(root, view, state, actions);
    });
  }
};

void frame_bench(benchmark::State& state, Scene scene) {
  MenuFrame f(scene);
  for (auto _ : state) f.run();
  f.run();
  const mln::test::AllocationCounter counter;
  f.run();
  state.counters["allocs_per_frame"] = static_cast<double>(counter.allocations());
}

void BM_EmptyFrame(benchmark::State& state) { frame_bench(state, Scene::Empty); }
void BM_BarFrame(benchmark::State& state) { frame_bench(state, Scene::Bar); }
void BM_ViewLanguageOpenFrame(benchmark::State& state) { frame_bench(state, Scene::Open); }

}  // namespace

BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewLanguageOpenFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  mln::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double empty = reporter.times["BM_EmptyFrame"];
  const double bar = reporter.times["BM_BarFrame"];
  const double open = reporter.times["BM_ViewLanguageOpenFrame"];
  std::printf("\n%-28s %10s\n", "", "ratio");
  if (empty > 0.0) std::printf("%-28s %10.1f\n", "open frame / empty frame", open / empty);
  if (bar > 0.0) std::printf("%-28s %10.2f\n", "open frame / bar frame", open / bar);
  return 0;
}
