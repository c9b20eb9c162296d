// The kit's per-pass costs against their references:
//   translate        a catalogue lookup (linear scan) against std::unordered_map
//                    over the same entries; the "ratio" counter is scan / map
//   atlas build      baking the kit's fonts, without and with the CJK fallback
//   empty frame      one harness frame with nothing in it, the base of every pass

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/theme/ui_fonts.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace {

using namespace tessel;

// Keys spread over the catalogue, as a frame's widgets would ask for them.
std::vector<std::string_view> sample_keys() {
  std::vector<std::string_view> keys;
  // Takes every seventh entry, so a table of 20 would give entries 0, 7 and 14. The views copy no
  // characters, so the catalogue's text has to outlive the returned vector.
  const auto entries = kit_catalog_entries(Language::En);
  for (std::size_t i = 0; i < entries.size(); i += 7) keys.push_back(entries[i].key);
  return keys;
}

std::unordered_map<std::string_view, std::string_view> map_of(Language l) {
  std::unordered_map<std::string_view, std::string_view> m;
  // On a repeated key emplace keeps the entry already there, so the first text wins.
  for (const CatalogEntry& e : kit_catalog_entries(l)) m.emplace(e.key, e.text);
  return m;
}

void BM_translate(benchmark::State& state) {
  const auto keys = sample_keys();
  // The keys are sampled from the English entries but looked up among the Japanese ones, so both
  // tables have to share their keys.
  const Catalog catalog = kit_catalog(static_cast<std::uint8_t>(Language::Ja));
  for (auto _ : state) {
    for (std::string_view k : keys) benchmark::DoNotOptimize(translate(catalog, k));
  }
  // Counting one item per key makes the reported rate lookups per second, comparable with
  // BM_unordered_map, which counts the same way.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_translate);

void BM_unordered_map(benchmark::State& state) {
  const auto keys = sample_keys();
  const auto map = map_of(Language::Ja);
  for (auto _ : state) {
    // The iterator is dereferenced directly, which requires each sampled key to be present in the
    // map.
    for (std::string_view k : keys) benchmark::DoNotOptimize(map.find(k)->second);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_unordered_map);

void BM_translate_over_map_ratio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const auto keys = sample_keys();
  const Catalog catalog = kit_catalog(static_cast<std::uint8_t>(Language::Ja));
  const auto map = map_of(Language::Ja);
  double scan = 0.0, hashed = 0.0;
  // Both lookups are timed within each iteration, so a change in the machine's load tends to fall
  // on both sums.
  for (auto _ : state) {
    const auto t0 = clock::now();
    // A hundred passes over the keys make each timed stretch long compared with reading the clock.
    for (int r = 0; r < 100; ++r)
      for (std::string_view k : keys) benchmark::DoNotOptimize(translate(catalog, k));
    const auto t1 = clock::now();
    for (int r = 0; r < 100; ++r)
      for (std::string_view k : keys) benchmark::DoNotOptimize(map.find(k)->second);
    const auto t2 = clock::now();
    scan += std::chrono::duration<double>(t1 - t0).count();
    hashed += std::chrono::duration<double>(t2 - t1).count();
  }
  // 0.6 s of scanning against 0.2 s of hashing gives 3.0, meaning the scan is three times slower.
  // The guard avoids dividing by zero.
  state.counters["ratio"] = hashed > 0.0 ? scan / hashed : 0.0;
}
BENCHMARK(BM_translate_over_map_ratio);

void atlas_build(benchmark::State& state, bool with_cjk) {
  // The optional lets each iteration destroy its context and construct a new one, so the rebuild
  // starts from an unbaked state.
  std::optional<Context> holder;
  for (auto _ : state) {
    state.PauseTiming();
    // Destroying the previous context while the timer is paused keeps its teardown out of the
    // figure, as it does the font setup below.
    holder.reset();
    Context& ctx = holder.emplace();
    if (with_cjk) {
      install_ui_fonts(ctx);
    } else {
      const FontInsert p[] = {{FontFamily::proportional(), FontPriority::Highest}};
      const FontInsert b[] = {{FontFamily{"tessel-button"}, FontPriority::Highest}};
      const FontInsert e[] = {{FontFamily{"tessel-emphasis"}, FontPriority::Highest}};
      ctx.add_font("tessel-inter-regular", ui_font_instance(400), p);
      ctx.add_font("tessel-inter-button", ui_font_instance(500), b);
      ctx.add_font("tessel-inter-emphasis", ui_font_instance(600), e);
      // Text from all languages is requested here too, although this branch adds only three font
      // instances. The cast relies on the Language values running from 0 to language_count - 1.
      for (std::uint8_t l = 0; l < language_count; ++l) {
        for (const CatalogEntry& entry : kit_catalog_entries(static_cast<Language>(l))) ctx.add_glyphs(entry.text);
      }
    }
    state.ResumeTiming();
    // Only this call is timed.
    benchmark::DoNotOptimize(ctx.rebuild_fonts_if_needed());
  }
}
void BM_atlas_build_latin(benchmark::State& state) { atlas_build(state, false); }
void BM_atlas_build_with_cjk(benchmark::State& state) { atlas_build(state, true); }
BENCHMARK(BM_atlas_build_latin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_atlas_build_with_cjk)->Unit(benchmark::kMillisecond);

void BM_empty_frame(benchmark::State& state) {
  Harness h;
  // An untimed first frame keeps one-off setup in the harness out of the measurement.
  h.run_panel([](Region&) {});
  for (auto _ : state) h.run_panel([](Region&) {});
}
BENCHMARK(BM_empty_frame)->Unit(benchmark::kMicrosecond);

}  // namespace
