/*
 * Checks the pitch-class fold and the tuning estimate on small spectra built by hand. With the
 * rate equal to the FFT size, a bin's index is its frequency in hertz, so a tone is placed by
 * writing its weight at that index. Case tables cover the inputs that must give zeros or no value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "core/temperament/pitch_class_profile.hpp"
#include "core/temperament/tuning_offset.hpp"

namespace mln::temperament {
namespace {

// A spectrum whose bin k stands for k Hz (rate 1000, FFT size 1000).
constexpr std::uint32_t kRate = 1000;
constexpr std::uint64_t kSize = 1000;

// The 501 bins cover 0 to 500 Hz, half the rate. An index above 500 would write past the end, and
// a bin listed twice keeps its last value.
std::vector<float> spectrum_with(std::initializer_list<std::pair<std::size_t, float>> bins) {
  std::vector<float> m(501, 0.0f);
  for (auto [k, v] : bins) m[k] = v;
  return m;
}

TEST(PitchClassProfile, FoldsBinsOntoTheirNearestNotesAndSumsToOne) {
  // 440 Hz is A (9), 262 Hz rounds to C4 (0), 220 Hz is A again.
  const auto m = spectrum_with({{440, 2.0f}, {262, 1.0f}, {220, 1.0f}, {300, -4.0f}});
  // A collects 2 + 1 and C collects 1, while the negative bin counts as 0; the total is 4, which
  // gives 3/4 and 1/4.
  const auto p = pitch_class_profile(m, kRate, kSize, 20.0f, 500.0f);
  EXPECT_FLOAT_EQ(p[9], 0.75f);
  EXPECT_FLOAT_EQ(p[0], 0.25f);
  EXPECT_FLOAT_EQ(std::accumulate(p.begin(), p.end(), 0.0f), 1.0f);
}

TEST(PitchClassProfile, SkipsBinZeroAndEverythingOutsideTheRange) {
  struct Case {
    const char* name;
    std::vector<float> m;
    float low, high;
  };
  // Each spectrum has weight only where the fold ignores it, so the sum stays 0, nothing is
  // divided and the comparison can be exact.
  const Case cases[] = {
      {"bin_zero", spectrum_with({{0, 5.0f}}), 0.0f, 500.0f},
      {"below_low", spectrum_with({{19, 5.0f}}), 20.0f, 500.0f},
      {"above_high", spectrum_with({{441, 5.0f}}), 20.0f, 440.0f},
      {"only_negative", spectrum_with({{440, -5.0f}}), 20.0f, 500.0f},
  };
  for (const Case& c : cases) {
    const auto p = pitch_class_profile(c.m, kRate, kSize, c.low, c.high);
    for (float v : p) EXPECT_EQ(v, 0.0f) << c.name;
  }
  // The range is inclusive at both ends.
  const auto edges = pitch_class_profile(spectrum_with({{20, 1.0f}, {440, 1.0f}}), kRate, kSize,
                                         20.0f, 440.0f);
  // 20 Hz rounds to note 15, class 3, and 440 Hz is class 9. Both count 1, hence a half; leaving
  // out either edge would make this 1 or 0.
  EXPECT_FLOAT_EQ(edges[9], 0.5f);
}

TEST(PitchClassProfile, DegenerateInputsGiveTwelveZeros) {
  const auto m = spectrum_with({{440, 1.0f}});
  // One call each for no bins, rate 0 and FFT size 0, with the other arguments valid.
  for (const auto& p : {pitch_class_profile({}, kRate, kSize, 20.0f, 5000.0f),
                        pitch_class_profile(m, 0, kSize, 20.0f, 5000.0f),
                        pitch_class_profile(m, kRate, 0, 20.0f, 5000.0f)}) {
    for (float v : p) EXPECT_EQ(v, 0.0f);
  }
}

TEST(TuningOffset, WeightedMeanDeviationFromTheNearestNote) {
  // 44640 Hz over 100 points: bin 1 is 446.4 Hz, 25 cents above A4.
  std::vector<float> m(51, 0.0f);
  m[1] = 1.0f;
  const auto sharp = estimate_tuning_offset_cents(m, 44640, 100);
  ASSERT_TRUE(sharp.has_value());
  EXPECT_NEAR(*sharp, 25.0f, 0.01f);

  // 440 Hz (0 cents) with three times the weight of 446.4 Hz: 6.25 cents.
  std::vector<float> mixed(501, 0.0f);
  mixed[440] = 3.0f;
  mixed[446] = 0.0f;
  // Bins stand for whole hertz here, so the expected value is worked out from 446 Hz, about 23.45
  // cents above A4. The mean is then (3 * 0 + 1 * 23.45) / 4, about 5.86 cents.
  const float at_446 = (midi_from_hz(446.0f) - std::round(midi_from_hz(446.0f))) * 100.0f;
  mixed[446] = 1.0f;
  const auto mean = estimate_tuning_offset_cents(mixed, kRate, kSize);
  ASSERT_TRUE(mean.has_value());
  EXPECT_NEAR(*mean, at_446 / 4.0f, 1e-4f);
}

TEST(TuningOffset, NothingWithoutWeightInTheRange) {
  struct Case {
    const char* name;
    std::vector<float> m;
    std::uint32_t rate;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"only_below_50_hz", spectrum_with({{0, 9.0f}, {49, 9.0f}}), kRate, kSize},
      {"silence", spectrum_with({}), kRate, kSize},
      {"negative_only", spectrum_with({{300, -1.0f}}), kRate, kSize},
      {"no_bins", {}, kRate, kSize},
      {"rate_zero", spectrum_with({{300, 1.0f}}), 0, kSize},
      {"size_zero", spectrum_with({{300, 1.0f}}), kRate, 0},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(estimate_tuning_offset_cents(c.m, c.rate, c.size).has_value()) << c.name;
  }
  EXPECT_TRUE(estimate_tuning_offset_cents(spectrum_with({{50, 1.0f}}), kRate, kSize).has_value())
      << "50 Hz is inside";
}

}  // namespace
}  // namespace mln::temperament
