/*
 * Checks how peaks in a magnitude spectrum become chroma, bass chroma and a single-note flag. Most
 * cases pass peak_evidence two spectra of the same frame, the raw one and its harmonic part, whose
 * ratio tells tonal peaks from percussive ones. The last tests feed hand-made peaks or histograms
 * straight to the helpers for single notes, decay and peak retention. Pitch classes count from C =
 * 0, so A is 9 and D is 2.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/tonality/harmonic_persistence.hpp"
#include "core/tonality/peak_evidence.hpp"
#include "core/tonality/tests/spectrum_fixtures.hpp"

namespace mln::tonality {
namespace {

using testing::kFrame;
using testing::kRate;

// A steady sound: its harmonic spectrum is the mask of seven equal spectra.
struct SteadyFrame {
  std::vector<float> raw;
  std::vector<float> harmonic;
};

SteadyFrame steady(std::initializer_list<test::TonalTone> tones) {
  SteadyFrame f;
  f.raw = testing::first_spectrum(testing::tones_signal(tones));
  const std::vector<std::vector<float>> seven(7, f.raw);
  // Index 3 is the middle of the seven, with three equal neighbours on each side.
  f.harmonic = harmonic_spectra(seven, kRate, kFrame)[3];
  return f;
}

// Ties go to the lowest pitch class and an all-zero profile gives 0, so an expected 9 cannot come
// from an empty profile.
std::size_t strongest(const PitchProfile& p) {
  return static_cast<std::size_t>(std::max_element(p.begin(), p.end()) - p.begin());
}

bool all_zero(const PitchProfile& p) {
  return std::all_of(p.begin(), p.end(), [](float v) { return v == 0.0f; });
}

TEST(PeakEvidence, HarmonicSeriesOnA2IsBassAAndASingleNote) {
  const SteadyFrame f = steady({{.freq_hz = 110.0, .amplitude = 0.3, .partials = 12}});
  const PeakEvidence e = peak_evidence(f.harmonic, f.raw, kRate, 0.0f, kFrame);
  EXPECT_EQ(e.bass_chroma[9], 1.0f);
  EXPECT_TRUE(e.monophonic);
  EXPECT_EQ(strongest(e.chroma), 9u);
  EXPECT_NEAR(std::accumulate(e.chroma.begin(), e.chroma.end(), 0.0f), 1.0f, 1e-5f);
}

// A three-bin peak on an otherwise empty spectrum, harmonic and raw alike.
std::vector<float> lone_peak(double hz) {
  std::vector<float> m(kFrame / 2 + 1, 0.0f);
  // Bins are 44100 / 16384, about 2.69 Hz, apart, so 440 Hz rounds from 163.47 to bin 163, near
  // 438.7 Hz. The frequency must round to bin 1 or higher, since k - 1 is written too.
  const auto k = static_cast<std::size_t>(std::lround(hz * kFrame / kRate));
  m[k - 1] = 0.5f;
  m[k] = 1.0f;
  m[k + 1] = 0.5f;
  return m;
}

TEST(PeakEvidence, PeaksOutside40To5500HzContributeNothing) {
  // One frequency lies below the band and one above it.
  for (double hz : {30.0, 6000.0}) {
    const auto m = lone_peak(hz);
    const PeakEvidence e = peak_evidence(m, m, kRate, 0.0f, kFrame);
    EXPECT_TRUE(all_zero(e.chroma)) << hz;
    EXPECT_TRUE(all_zero(e.bass_chroma)) << hz;
    EXPECT_FALSE(e.monophonic) << hz;
  }
  const auto in_band = lone_peak(440.0);
  EXPECT_EQ(peak_evidence(in_band, in_band, kRate, 0.0f, kFrame).chroma[9], 1.0f);
}

TEST(PeakEvidence, TuningMovesTheGrid) {
  // A quarter tone above 440 Hz is A again once the grid is 50 cents sharp.
  const SteadyFrame f = steady({{.freq_hz = 452.9, .amplitude = 0.3}});
  const PeakEvidence tuned = peak_evidence(f.harmonic, f.raw, kRate, 50.0f, kFrame);
  EXPECT_EQ(strongest(tuned.chroma), 9u);
  EXPECT_GT(tuned.chroma[9], 0.99f);
}

TEST(PeakEvidence, APercussiveLowPeakIsNotTheBass) {
  // 55 Hz mostly percussive (its harmonic part cut to 5 %), D3 tonal above it.
  SteadyFrame f = steady({{.freq_hz = 55.0, .amplitude = 0.3}, {.freq_hz = 146.83, .amplitude = 0.2}});
  const auto bin_of = [](double hz) { return static_cast<std::size_t>(hz * kFrame / kRate); };
  // Bins 16 to 24 cover the 55 Hz peak near bin 20 and leave D3, near bin 54, untouched. Only the
  // harmonic spectrum is cut, so its share of the raw peak falls to about 5 %.
  for (std::size_t k = bin_of(45.0); k <= bin_of(65.0); ++k) f.harmonic[k] *= 0.05f;
  const PeakEvidence e = peak_evidence(f.harmonic, f.raw, kRate, 0.0f, kFrame);
  EXPECT_EQ(e.bass_chroma[9], 0.0f);
  EXPECT_EQ(e.bass_chroma[2], 1.0f);
}

TEST(PeakEvidence, DegenerateSpectraGiveZeros) {
  const std::vector<float> two = {1.0f, 2.0f};
  const std::vector<float> three = {0.0f, 1.0f, 0.0f};
  const std::vector<float> four = {0.0f, 1.0f, 0.0f, 0.0f};
  struct Case {
    const char* name;
    std::span<const float> harmonic, raw;
    std::uint32_t rate;
    std::uint64_t frame;
  };
  // Two bins leave none with a neighbour on both sides; the other cases break the length, the rate
  // and the frame size in turn.
  const Case cases[] = {{"two_bins", two, two, kRate, kFrame},
                        {"length_mismatch", three, four, kRate, kFrame},
                        {"rate_zero", three, three, 0, kFrame},
                        {"frame_zero", three, three, kRate, 0}};
  for (const Case& c : cases) {
    const PeakEvidence e = peak_evidence(c.harmonic, c.raw, c.rate, 0.0f, c.frame);
    EXPECT_TRUE(all_zero(e.chroma) && all_zero(e.bass_chroma) && !e.monophonic) << c.name;
  }
}

std::vector<SpectralPeak> series(double f0, int count) {
  std::vector<SpectralPeak> peaks;
  for (int n = 1; n <= count; ++n) {
    // Partial n has amplitude 1/n, a decay exponent of 1.
    const float a = 1.0f / static_cast<float>(n);
    peaks.push_back({static_cast<float>(f0 * n), a, a});
  }
  return peaks;
}

TEST(SingleNote, OneSeriesIsASingleNoteAndAChordIsNot) {
  EXPECT_TRUE(single_note(series(110.0, 10), 1.0f));
  EXPECT_FALSE(single_note({}, 1.0f));

  // C4, E4 and G4 series together.
  std::vector<SpectralPeak> chord;
  for (double f0 : {261.63, 329.63, 392.0}) {
    auto s = series(f0, 6);
    chord.insert(chord.end(), s.begin(), s.end());
  }
  // Appending whole series breaks the frequency order: the second partial of C4, 523 Hz, comes
  // before the E4 fundamental at 330 Hz.
  std::stable_sort(chord.begin(), chord.end(),
                   [](const SpectralPeak& a, const SpectralPeak& b) { return a.freq_hz < b.freq_hz; });
  EXPECT_FALSE(single_note(chord, 1.0f));
}

TEST(SingleNote, DecayExponentTakesTheSteeperOfTheTwoFits) {
  HarmonicHistogram h{};
  // The index is the harmonic number. A drop to 1/9 at harmonic 3 gives ln 9 / ln 3 = 2.
  h[1] = 1.0f;
  h[3] = 1.0f / 9.0f;  // decay 2 from the third harmonic
  // The last argument bounds the result here: the fit of 2 gives 1 under a bound of 1, but stays 2
  // under a bound of 3.
  EXPECT_NEAR(decay_exponent(h, 1.0f, 1.0f), 1.0f, 1e-6f);
  EXPECT_NEAR(decay_exponent(h, 1.0f, 3.0f), 2.0f, 1e-5f);
  h[3] = 0.01f;  // below 2.5 % of the largest magnitude: no second fit
  EXPECT_EQ(decay_exponent(h, 1.0f, 3.0f), 3.0f);
}

TEST(RetainStrongPeaks, DropsPeaksBelowTwoAndAHalfPercentInOrder) {
  // With a largest magnitude of 1 the limit is 0.025: 0.02 goes, and 0.025, exactly on the limit,
  // stays.
  std::vector<SpectralPeak> peaks = {{100, 1.0f, 1.0f}, {200, 0.02f, 1.0f}, {300, 0.025f, 1.0f}};
  retain_strong_peaks(peaks, 1.0f);
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_EQ(peaks[0].freq_hz, 100.0f);
  EXPECT_EQ(peaks[1].freq_hz, 300.0f);
}

}  // namespace
}  // namespace mln::tonality
