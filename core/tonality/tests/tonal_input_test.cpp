/*
 * Checks which inputs TonalSpectralInput::create accepts and which error it reports. The duration
 * is tested before the side length, and the length matters only when there is something to
 * analyse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/tonality/tonal_input.hpp"

namespace mln::tonality {
namespace {

TEST(TonalSpectralInput, RefusesANonFiniteDurationFirst) {
  // The side is one sample short as well, so the duration message proves which check runs first.
  const std::vector<float> mono(1000), side(999);
  for (float d : {NAN, INFINITY, -INFINITY}) {
    auto input = TonalSpectralInput::create(mono, std::span<const float>(side), 44100, d);
    ASSERT_FALSE(input);
    EXPECT_EQ(tonal_input_error_display(input.error()), "tonal spectral duration must be finite");
  }
}

TEST(TonalSpectralInput, RefusesASideOfAnotherLengthWhenThereIsSomethingToAnalyse) {
  const std::vector<float> mono(1000), side(999), empty;
  auto input = TonalSpectralInput::create(mono, std::span<const float>(side), 44100, 1.0f);
  ASSERT_FALSE(input);
  EXPECT_EQ(input.error().message(), "tonal spectral side length 999 differs from mono length 1000");

  // Nothing to analyse: accepted as it stands.
  EXPECT_TRUE(TonalSpectralInput::create(mono, std::span<const float>(side), 44100, 0.0f));
  EXPECT_TRUE(TonalSpectralInput::create(empty, std::span<const float>(side), 44100, 1.0f));
  // A rate of 0 is not refused here; it is stored unchanged, and the analysis has to cope with it.
  auto plain = TonalSpectralInput::create(mono, std::nullopt, 0, 0.5f);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->mono().size(), 1000u);
  EXPECT_FALSE(plain->side());
  EXPECT_EQ(plain->sample_rate(), 0u);
  EXPECT_EQ(plain->duration_s(), 0.5f);
}

}  // namespace
}  // namespace mln::tonality
