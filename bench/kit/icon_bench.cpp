// The cost of drawing icons, which are rebuilt every pass:
//   paint_icon allocations   heap allocations per paint_icon call,
//                            the mean over all 230 icons and the worst icon
//                            (counters; the frame's shape list is warmed first)
//   icon sheet frame         one harness frame painting all 230 icons at 20 px,
//                            against the same frame empty

#include <benchmark/benchmark.h>

#include <cstdint>

#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/counting_allocator.hpp"

namespace {

using namespace tessel;

const LayerId icon_layer{Order::Middle, Id::from_text("icon-bench")};

void paint_sheet(Context& ctx) {
  const Painter p(&ctx, icon_layer, Rect::everything());
  for (int id = 0; id < ICON_COUNT; ++id) {
    const Vec2 at{static_cast<float>(id % 30) * 24.0f, static_cast<float>(id / 30) * 24.0f};
    paint_icon(static_cast<IconId>(id), p, Rect::from_min_size(at, {20, 20}), Color32::white());
  }
}

void BM_paint_icon_allocations(benchmark::State& state) {
  Harness h;
  h.run(paint_sheet);  // the frame's shape list reaches its size
  std::uint64_t total = 0, worst = 0;
  int worst_id = 0;
  for (auto _ : state) {
    total = worst = 0;
    h.run([&](Context& ctx) {
      const Painter p(&ctx, icon_layer, Rect::everything());
      for (int id = 0; id < ICON_COUNT; ++id) {
        const mln::test::AllocationCounter counter;
        paint_icon(static_cast<IconId>(id), p, Rect::from_min_size({10, 10}, {20, 20}), Color32::white());
        const std::uint64_t a = counter.allocations();
        total += a;
        if (a > worst) {
          worst = a;
          worst_id = id;
        }
      }
    });
  }
  state.counters["allocs_per_icon"] = static_cast<double>(total) / ICON_COUNT;
  state.counters["worst_allocs"] = static_cast<double>(worst);
  state.counters["worst_id"] = worst_id;
}
BENCHMARK(BM_paint_icon_allocations)->Iterations(20);

void BM_icon_sheet_frame(benchmark::State& state) {
  Harness h;
  h.run(paint_sheet);
  for (auto _ : state) h.run(paint_sheet);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * ICON_COUNT);
}
BENCHMARK(BM_icon_sheet_frame)->Unit(benchmark::kMicrosecond);

void BM_empty_harness_frame(benchmark::State& state) {
  Harness h;
  h.run([](Context&) {});
  for (auto _ : state) h.run([](Context&) {});
}
BENCHMARK(BM_empty_harness_frame)->Unit(benchmark::kMicrosecond);

}  // namespace
