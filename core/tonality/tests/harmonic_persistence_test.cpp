#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <random>
#include <bit>
#include <cstdint>

#include "core/fft/stft_spectrum.hpp"
#include "core/tonality/detail/spectrum_walk.hpp"
#include "core/tonality/harmonic_persistence.hpp"
#include "tests/support/tonal_signal.hpp"

namespace mln::tonality {
namespace {

TEST(HarmonicBand, Covers40To5500HzCutAtTheLastBin) {
  EXPECT_EQ(harmonic_band(44100, 16384, 8193), (HarmonicBand{14, 2044}));
  EXPECT_EQ(harmonic_band(8000, 8192, 4097), (HarmonicBand{40, 4096}));
  EXPECT_TRUE(harmonic_band(44100, 16384, 0).empty());
}

TEST(HarmonicPersistence, ASingleSpectrumMasksByItsOwnFrequencyMedian) {
  // Rate 1000, frame 1000: bin k is k Hz, so the band is 40 ..= last bin.
  std::vector<float> m(101, 0.0f);
  m[50] = 4.0f;
  for (std::size_t k = 60; k <= 80; ++k) m[k] = 1.0f;
  m[70] = 3.0f;
  const auto h = harmonic_spectra(std::vector<std::vector<float>>{m}, 1000, 1000)[0];
  // A lone peak: frequency median 0, kept whole.
  EXPECT_EQ(h[50], 4.0f);
  // A peak inside a plateau: t = 3, o = 1.
  EXPECT_FLOAT_EQ(h[70], 3.0f * 9.0f / 10.0f);
  // Both medians zero gives 0, not NaN; outside the band stays 0.
  EXPECT_EQ(h[45], 0.0f);
  EXPECT_EQ(h[39], 0.0f);
}

TEST(HarmonicPersistence, APercussiveFrameIsMaskedByItsNeighbours) {
  std::vector<std::vector<float>> spectra(7, std::vector<float>(101, 0.0f));
  spectra[3][60] = 5.0f;  // only in the middle spectrum
  for (auto& s : spectra) s[80] = 2.0f;  // in every spectrum
  const auto h = harmonic_spectra(spectra, 1000, 1000);
  EXPECT_EQ(h[3][60], 0.0f);
  EXPECT_EQ(h[3][80], 2.0f);
}

// The masking as written: both medians from a full sort.
std::vector<float> masked_by_full_sorts(const std::vector<std::vector<float>>& spectra,
                                        std::size_t i, HarmonicBand band) {
  const std::size_t n = spectra.size();
  const std::size_t bins = spectra[i].size();
  const auto less = [](float a, float b) { return std::strong_order(a, b) < 0; };
  std::vector<float> out(bins, 0.0f);
  for (std::size_t c = band.first; c <= std::min(band.last, bins - 1); ++c) {
    std::vector<float> t;
    for (std::size_t s = (i >= 3 ? i - 3 : 0); s < std::min(i + 4, n); ++s) t.push_back(spectra[s][c]);
    std::sort(t.begin(), t.end(), less);
    std::vector<float> o(spectra[i].begin() + static_cast<std::ptrdiff_t>(c >= 8 ? c - 8 : 0),
                         spectra[i].begin() + static_cast<std::ptrdiff_t>(std::min(c + 9, bins)));
    std::sort(o.begin(), o.end(), less);
    const float tm = t[t.size() / 2];
    const float om = o[o.size() / 2];
    const float power = tm * tm + om * om;
    out[c] = spectra[i][c] * (tm * tm) / (power > 1.1754944e-38f ? power : 1.1754944e-38f);
  }
  return out;
}

TEST(HarmonicPersistence, MediansMatchFullSortsOnTiesAndZeros) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> level(0, 5);  // a coarse grid: many ties
  std::vector<std::vector<float>> spectra(9, std::vector<float>(301));
  for (auto& s : spectra) {
    for (float& v : s) v = static_cast<float>(level(rng)) * 0.25f;
  }
  spectra[4][100] = -0.0f;
  const auto harmonic = harmonic_spectra(spectra, 1000, 600);  // band: bins 24 ..= 300
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    const auto expected = masked_by_full_sorts(spectra, i, harmonic_band(1000, 600, 301));
    ASSERT_EQ(harmonic[i].size(), expected.size());
    for (std::size_t c = 0; c < expected.size(); ++c) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(harmonic[i][c]), std::bit_cast<std::uint32_t>(expected[c]))
          << i << " bin " << c;
    }
  }
}

// The streamed walk of the front gives the bits of the whole-list functions,
// including the last three frames, whose time window is cut short.
TEST(HarmonicPersistence, StreamedWalkMatchesTheWholeList) {
  test::TonalSignal s(22050, 3.0);
  s.triad(0, false, 0.0, 1.5).triad(9, true, 1.5, 3.0);
  const auto mono = s.render().mono();
  const fft::FrameConfig config{.frame_size = 8192, .hop = 2205, .sample_rate = 22050};
  auto plan = fft::new_stft_plan(8192);
  const auto spectra = *fft::stft_magnitudes(*plan, mono, config);
  const auto harmonic = harmonic_spectra(spectra, 22050, 8192);

  std::size_t seen = 0;
  auto ok = detail::walk_harmonic_spectra(
      *plan, mono, config, [&](const detail::WalkFrame& f, detail::HarmonicOnDemand& h) {
        ASSERT_EQ(f.index, seen);
        EXPECT_EQ(f.start_sample, seen * 2205);
        EXPECT_TRUE(std::equal(f.raw.begin(), f.raw.end(), spectra[seen].begin()));
        const auto got = h.get();
        EXPECT_TRUE(std::equal(got.begin(), got.end(), harmonic[seen].begin())) << seen;
        ++seen;
      });
  ASSERT_TRUE(ok);
  EXPECT_EQ(seen, spectra.size());
}

}  // namespace
}  // namespace mln::tonality
