#include "core/fft/mel_bands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/fft/spectral_descriptors.hpp"

namespace mln::fft {
namespace {

const float kLoudest = std::log(2.0f + 1e-6f);
const float kEmpty = std::log(1.0f + 1e-6f);

// A spectrum of `bins` values with energy 1 at bin k only.
std::vector<float> impulse_at(std::size_t bins, std::size_t k, float value = 1.0f) {
  std::vector<float> m(bins, 0.0f);
  m[k] = value;
  return m;
}

struct BandCase {
  const char* name;
  std::uint32_t rate;
  std::uint64_t fft_size;
  std::size_t bins;
  std::size_t k;
  int band;  // -1: the bin is ignored
};

TEST(MelBandEnergies, EachBinFallsIntoOneBandBetween30HzAndTheUpperEdge) {
  const BandCase cases[] = {
      // rate 44100, 4096 points: 21.5 Hz is below the range, 32.3 Hz in band 0
      {"below_30_hz", 44100, 4096, 2049, 2, -1},
      {"first_band", 44100, 4096, 2049, 3, 0},
      // 10 Hz bins: 16000 Hz is the top edge at 44100 Hz, 16010 Hz beyond it
      {"top_edge_44100", 44100, 4410, 2206, 1600, 15},
      {"above_top_edge", 44100, 4410, 2206, 1601, -1},
      // at 22050 Hz the edge is the Nyquist frequency, 11025 Hz
      {"nyquist_edge_22050", 22050, 2048, 1025, 1024, 15},
      // at 50 Hz the edge is raised to 31 Hz
      {"raised_edge_30_hz", 50, 50, 40, 30, 0},
      {"raised_edge_31_hz", 50, 50, 40, 31, 15},
      {"raised_edge_32_hz", 50, 50, 40, 32, -1},
      {"bin_zero_is_skipped", 44100, 1, 4, 0, -1},
  };
  for (const BandCase& c : cases) {
    const auto bands = mel_band_energies(impulse_at(c.bins, c.k), c.rate, c.fft_size);
    for (int b = 0; b < 16; ++b) {
      const float want = c.band < 0 ? 0.0f : (b == c.band ? kLoudest : kEmpty);
      EXPECT_FLOAT_EQ(bands[b], want) << c.name << " band " << b;
    }
  }
}

TEST(MelBandEnergies, BandsAreReadAgainstTheLoudestAndNegativeMagnitudesCountAsNothing) {
  // 10 Hz bins at 44100: 100 Hz and 8000 Hz land in different bands.
  std::vector<float> m(2206, 0.0f);
  m[10] = 2.0f;
  m[800] = 1.0f;
  m[801] = -5.0f;
  m[802] = std::nanf("");
  const auto bands = mel_band_energies(m, 44100, 4410);
  int loudest = 0, half = 0;
  for (int b = 0; b < 16; ++b) {
    if (bands[b] == kLoudest) ++loudest;
    if (std::abs(bands[b] - std::log(1.5f + 1e-6f)) < 1e-6f) ++half;
  }
  EXPECT_EQ(loudest, 1);
  EXPECT_EQ(half, 1);
}

TEST(SpectralDescriptors, DegenerateInputsGiveTheNeutralResult) {
  const std::vector<float> zeros(1025, 0.0f);
  const std::vector<float> some(1025, 0.5f);
  struct Case {
    const char* name;
    std::span<const float> m;
    std::uint32_t rate;
    std::uint64_t fft;
  };
  const Case cases[] = {
      {"all_zero", zeros, 44100, 2048},
      {"no_bins", {}, 44100, 2048},
      {"rate_zero", some, 0, 2048},
      {"fft_size_zero", some, 44100, 0},
  };
  for (const Case& c : cases) {
    const auto bands = mel_band_energies(c.m, c.rate, c.fft);
    for (float b : bands) EXPECT_EQ(b, 0.0f) << c.name;
    EXPECT_EQ(spectral_rolloff(c.m, c.rate, c.fft, 0.85f), 0.0f) << c.name;
    EXPECT_EQ(spectral_centroid(c.m, c.rate, c.fft), 0.0f) << c.name;
    EXPECT_EQ(band_energy_ratio(c.m, c.rate, c.fft, 250.0f), 0.0f) << c.name;
  }
}

TEST(SpectralDescriptors, EnergyAtOneBinGivesExactlyThatBinsFrequency) {
  for (std::size_t k : {0u, 1u, 37u, 1024u}) {
    const auto m = impulse_at(1025, k, 3.0f);
    const float f = bin_frequency(k, 44100, 2048);
    EXPECT_EQ(spectral_rolloff(m, 44100, 2048, 0.85f), f) << k;
    EXPECT_EQ(spectral_centroid(m, 44100, 2048), f) << k;
  }
}

TEST(SpectralDescriptors, RolloffFindsTheFirstBinReachingTheFraction) {
  // Powers 1, 4, 4, 1 (total 10): 85 % is reached at bin 2, 5 % at bin 0.
  const std::vector<float> m{1.0f, 2.0f, -2.0f, 1.0f};
  EXPECT_EQ(spectral_rolloff(m, 800, 8, 0.85f), 200.0f);
  EXPECT_EQ(spectral_rolloff(m, 800, 8, 0.05f), 0.0f);
  EXPECT_EQ(spectral_rolloff(m, 800, 8, 7.0f), 300.0f) << "fraction clamped to 1";
  EXPECT_EQ(spectral_rolloff(m, 800, 8, -1.0f), 0.0f) << "fraction clamped to 0";
  const std::vector<float> nan_tail{1.0f, std::nanf("")};
  EXPECT_EQ(spectral_rolloff(nan_tail, 800, 8, 0.5f), 400.0f) << "never reached: half the rate";
}

TEST(SpectralDescriptors, CentroidWeighsFrequenciesByMagnitude) {
  // 100 Hz bins; magnitudes 1 at 100 Hz and 3 at 300 Hz: (100 + 900) / 4.
  const std::vector<float> m{0.0f, 1.0f, 0.0f, 3.0f};
  EXPECT_FLOAT_EQ(spectral_centroid(m, 800, 8), 250.0f);
}

TEST(SpectralDescriptors, LowBandRatioCountsBinsFrom20HzToTheUpperEdgeInclusive) {
  // 10 Hz bins at 44100 / 4410: bin 0 (0 Hz) and 1 (10 Hz) fall below 20 Hz,
  // bin 25 is exactly 250 Hz, bin 26 above it. A negative magnitude adds its
  // square.
  std::vector<float> m(100, 0.0f);
  m[0] = 1.0f;
  m[1] = 1.0f;
  m[2] = 1.0f;
  m[25] = -1.0f;
  m[26] = 2.0f;
  EXPECT_FLOAT_EQ(band_energy_ratio(m, 44100, 4410, 250.0f), 2.0f / 8.0f);
  EXPECT_FLOAT_EQ(spectral_rolloff(m, 44100, 4410, 0.5f), 250.0f);
}

}  // namespace
}  // namespace mln::fft
