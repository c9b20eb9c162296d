// Chroma vectors from spectrograms, and their post-processing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/base/log.hpp"
#include "core/tempo/chroma.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/tests/log_records.hpp"

namespace mln::tempo {
namespace {

using testing::debug;
using testing::lines_of;
using Frames = std::vector<std::vector<float>>;

// One frame of `bins` bins with unit magnitude at the given bins.
std::vector<float> frame_with(std::size_t bins, std::initializer_list<std::size_t> at,
                              float value = 1.0f) {
  std::vector<float> f(bins, 0.0f);
  // The indices are not checked, so each must be below `bins`. The 4001 bins used below are those
  // of an 8000-point FFT: 8000 / 2 + 1.
  for (const std::size_t k : at) f[k] = value;
  return f;
}

// The first of several equal maxima wins, so a chroma of all zeros also reads as 0, the same
// answer as a peak at C.
std::size_t loudest(const ChromaVector& c) {
  return static_cast<std::size_t>(std::max_element(c.begin(), c.end()) - c.begin());
}

TEST(FrameChroma, MapsBinsOntoPitchClasses) {
  // 1 Hz bins at 8 kHz.
  const auto a440 = frame_with(4001, {440});
  // Bin 440 lies at 440 * 8000 / 8000 = 440 Hz. Classes count from C as 0, so A is class 9.
  // Normalising a single hit gives exactly 1, which lets the whole vector be compared without a
  // tolerance.
  const ChromaVector hard = frame_chroma(a440, 8000, 8000, false, 0.5f, 0.0f);
  ChromaVector on_a(12, 0.0f);
  on_a[9] = 1.0f;
  EXPECT_EQ(hard, on_a);

  const ChromaVector soft = frame_chroma(a440, 8000, 8000, true, 0.5f, 0.0f);
  EXPECT_EQ(loudest(soft), 9u);
  EXPECT_FLOAT_EQ(soft[8], soft[10]);
  // The weight is a Gaussian of the distance in semitones, exp(-0.5 * (1 / 0.5)^2) = exp(-2).
  // Taking the ratio cancels the normalisation.
  EXPECT_NEAR(soft[8] / soft[9], std::exp(-2.0f), 1e-6f);  // one semitone at sigma 0.5
  // The spread stops at the adjacent classes. Class 11 is two semitones from A and an uncut
  // Gaussian would leave it about exp(-8) of the peak, but it has to be exactly zero.
  for (std::size_t k : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 11u}) EXPECT_EQ(soft[k], 0.0f);

  // 0.1 Hz bins: 447.7 Hz is A, 30 cents sharp.
  const auto sharp = frame_with(40001, {4477});
  // The last argument is the tuning in semitones. 12 * log2(447.7 / 440) is about 0.30, so a
  // tuning of 0.3 puts the peak right on A. With no tuning the offset is still under half a
  // semitone and rounds to the same class.
  EXPECT_EQ(frame_chroma(sharp, 8000, 80000, false, 0.5f, 0.3f), on_a);
  EXPECT_EQ(loudest(frame_chroma(sharp, 8000, 80000, false, 0.5f, 0.0f)), 9u);
}

TEST(FrameChroma, IgnoresBinsOutsideItsRange) {
  const ChromaVector zeros(12, 0.0f);
  // Every frame here has energy, so zeros mean that its bins were left out. Bin 4000 is exactly
  // half the 8 kHz rate, which makes the Nyquist bound exclusive. The 5 kHz limit needs the 44.1
  // kHz rate, since at 8 kHz Nyquist comes first.
  const struct {
    const char* name;
    std::vector<float> frame;
    std::uint32_t rate;
    std::size_t fft_size;
  } cases[] = {
      {"below 100 Hz", frame_with(4001, {99}), 8000, 8000},
      {"at Nyquist", frame_with(4001, {4000}), 8000, 8000},
      {"above 5 kHz", frame_with(22051, {5001, 9000}), 44100, 44100},
      {"no FFT size", frame_with(4001, {440}), 8000, 0},
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The 440 Hz bin is in range, so these zeros come from the NaN tuning alone, in soft and hard
  // mapping alike.
  EXPECT_EQ(frame_chroma(frame_with(4001, {440}), 8000, 8000, true, 0.5f, nan), zeros);
  EXPECT_EQ(frame_chroma(frame_with(4001, {440}), 8000, 8000, false, 0.5f, nan), zeros);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame_chroma(c.frame, c.rate, c.fft_size, true, 0.5f, 0.0f), zeros);
    EXPECT_EQ(frame_chroma(c.frame, c.rate, c.fft_size, false, 0.5f, 0.0f), zeros);
  }
}

TEST(HarmonicPeakChroma, SpreadsPeaksOverDecayingHarmonics) {
  // 0.1 Hz bins; A3 at 220 Hz and C5 at 523.3 Hz, equal. Below 1000 Hz only
  // the A has a second harmonic, at decay 0.5 worth 0.25 of it.
  std::vector<float> frame(40001, 0.0f);
  frame[2200] = 1.0f;
  frame[5233] = 1.0f;
  PeakChromaParams p{.sample_rate = 8000, .fft_size = 80000, .max_peaks = 24, .sigma = 0.05f,
                     .harmonic_decay = 0.5f, .power = 1.0f, .harmonics = 1};
  const ChromaVector one = harmonic_peak_chroma(frame, p, 100.0f, 1000.0f);
  // Ratios are compared because the result is scaled to unit length: two equal peaks come out near
  // 0.707 each, not 1.
  EXPECT_NEAR(one[9] / one[0], 1.0f, 1e-3f);
  p.harmonics = 2;
  const ChromaVector two = harmonic_peak_chroma(frame, p, 100.0f, 1000.0f);
  // A collects 1 from 220 Hz and 0.25 from 440 Hz. The second harmonic of C would be at 1046.6 Hz,
  // past the upper limit, so C stays at 1.
  EXPECT_NEAR(two[9] / two[0], 1.25f, 1e-3f);
  // Only the strongest peak is kept with max_peaks 1.
  frame[5233] = 0.5f;
  p.max_peaks = 1;
  const ChromaVector strongest = harmonic_peak_chroma(frame, p, 100.0f, 1000.0f);
  // Two harmonics are still in force, but 220 Hz and 440 Hz are both class 9, so A is the only
  // class left and normalises to 1.
  EXPECT_NEAR(strongest[9], 1.0f, 1e-6f);
  EXPECT_EQ(strongest[0], 0.0f);
  // An empty band or a missing rate gives zeros.
  EXPECT_EQ(harmonic_peak_chroma(frame, p, 1000.0f, 500.0f), ChromaVector(12, 0.0f));
  p.sample_rate = 0;
  EXPECT_EQ(harmonic_peak_chroma(frame, p, 100.0f, 1000.0f), ChromaVector(12, 0.0f));
}

TEST(Chromagram, OneEntryPerFrameWithItsEnergy) {
  const Frames frames = {frame_with(4001, {440}), frame_with(4001, {440, 262}, 2.0f)};
  auto c = chromagram(frames, 8000, 8000, false, 0.5f, 0.0f);
  ASSERT_TRUE(c.has_value());
  // Energy is the sum of squared magnitudes before normalisation: 1 for the first frame, 2^2 + 2^2
  // = 8 for the second.
  EXPECT_EQ(c->energies, (std::vector<float>{1.0f, 8.0f}));
  ASSERT_EQ(c->chroma.size(), 2u);
  EXPECT_EQ(c->chroma[0][9], 1.0f);
  // 262 Hz is C, as loud as the A, so each gets 1 / sqrt(2). The magnitude of 2 survives only in
  // the energies.
  EXPECT_NEAR(c->chroma[1][0], std::sqrt(0.5f), 1e-6f);

  auto peaks = peak_chromagram(frames, {.sample_rate = 8000, .fft_size = 8000});
  ASSERT_TRUE(peaks.has_value());
  // Energies come from the frames and not from the way the chroma is built, so they match exactly.
  EXPECT_EQ(peaks->energies, c->energies);
  auto blended = blended_peak_chromagram(frames, {.sample_rate = 8000, .fft_size = 8000}, 0.5f,
                                         200.0f, 300.0f);
  ASSERT_TRUE(blended.has_value());
  EXPECT_GT(blended->chroma[1][0], blended->chroma[1][9]);  // the bass band holds only C

  // No frames at all is valid input with an empty result, while frames of unequal length are an
  // error.
  EXPECT_EQ(*chromagram(Frames{}, 8000, 8000, false, 0.5f, 0.0f), Chromagram{});
  EXPECT_EQ(chromagram(Frames{{1, 2}, {1}}, 8000, 8000, false, 0.5f, 0.0f).error().text,
            "Inconsistent spectrogram frame lengths: frame 0 has 2 bins, frame 1 has 1 bins");
}

TEST(BeatSynchronousChroma, AveragesTheFramesOfEachBeatInterval) {
  // Frames every 0.5 s (hop 4000 at 8 kHz).
  const Frames frames = {frame_with(4001, {440}), frame_with(4001, {440}),
                         frame_with(4001, {262}), frame_with(4001, {262})};
  // The frames start at 0, 0.5, 1.0 and 1.5 s. Four beats bound three intervals: the first takes
  // frames 0 and 1, the second none, the third frames 2 and 3.
  const std::vector<float> beats = {0.0f, 0.9f, 0.95f, 2.0f};
  auto c = beat_synchronous_chroma(frames, 8000, 8000, 4000, 0.5f, 0.0f, beats, false);
  ASSERT_TRUE(c.has_value());
  ASSERT_EQ(c->chroma.size(), 3u);
  EXPECT_EQ(c->chroma[0][9], 1.0f);
  // Energies are summed over an interval, 1 + 1 = 2, although the chroma is averaged.
  EXPECT_EQ(c->energies, (std::vector<float>{2.0f, 0.0f, 2.0f}));
  EXPECT_EQ(c->chroma[1], ChromaVector(12, 0.0f));  // no frame in 0.9 .. 0.95
  EXPECT_EQ(c->chroma[2][0], 1.0f);

  const std::vector<float> one = {0.5f};
  // A single beat bounds no interval and gives an empty result; only a list without beats is
  // refused.
  EXPECT_EQ(*beat_synchronous_chroma(frames, 8000, 8000, 4000, 0.5f, 0.0f, one, false), Chromagram{});
  EXPECT_EQ(beat_synchronous_chroma(frames, 8000, 8000, 4000, 0.5f, 0.0f, {}, false).error().text,
            "Beat-synchronous chroma requires at least one beat time");
}

TEST(SemitoneSpectrogram, InterpolatesBetweenSemitonesAndFolds) {
  // A4 (440 Hz, semitone 57) exactly, and a bin halfway from A4 to A#4.
  const std::size_t halfway = static_cast<std::size_t>(std::lround(440.0 * std::pow(2.0, 0.5 / 12)));
  const Frames frames = {frame_with(4001, {440}), frame_with(4001, {halfway})};
  auto s = semitone_spectrogram(frames, 8000, 8000, 400.0f, 500.0f);
  ASSERT_TRUE(s.has_value());
  // 400 Hz lies in semitone 55.4, 500 Hz in 59.2.
  EXPECT_EQ(s->first_semitone, 55);
  // The range is widened to whole semitones, 55 to 60, which makes six entries. Index 2 is
  // therefore semitone 57, the A.
  ASSERT_EQ(s->frames[0].size(), 6u);
  EXPECT_NEAR(s->frames[0][2], 1.0f, 1e-4f);
  EXPECT_NEAR(s->frames[1][2] + s->frames[1][3], 1.0f, 1e-5f);
  EXPECT_NEAR(s->frames[1][2], 0.5f, 0.02f);

  const auto chroma = chroma_from_semitones(s->frames, s->first_semitone);
  ASSERT_EQ(chroma.size(), 2u);
  EXPECT_EQ(loudest(chroma[0]), 9u);
  // Negative semitone numbers fold into 0..11 as well.
  const auto low = chroma_from_semitones(Frames{{0.0f, 1.0f}}, -3);
  // Index 1 is semitone -3 + 1 = -2, which folds to 10. A plain % would leave it at -2, outside
  // the vector.
  EXPECT_EQ(low[0][10], 1.0f);

  EXPECT_EQ(semitone_spectrogram(frames, 8000, 8000, 1000.0f, 500.0f).error().text,
            "Invalid semitone range: fmin >= fmax");
  EXPECT_EQ(semitone_spectrogram(frames, 0, 8000, 100.0f, 500.0f).error().text,
            "Sample rate and FFT size must be > 0");
  // Empty input is answered before the other checks, so neither the zero rate nor the reversed
  // range is reported.
  EXPECT_TRUE(semitone_spectrogram(Frames{}, 0, 0, 1000.0f, 500.0f)->frames.empty());
}

TEST(SharpenChroma, RaisesAndRenormalises) {
  LogCapture capture;
  const auto flat = sharpen_chroma(std::vector<float>(12, 0.0f), 2.0f);
  ASSERT_EQ(flat.size(), 12u);
  // A silent vector has no length to divide by, so it becomes the even vector of unit length
  // instead of NaN.
  for (const float v : flat) EXPECT_FLOAT_EQ(v, 1.0f / std::sqrt(12.0f));
  const auto sharp = sharpen_chroma(std::vector<float>{3.0f, 4.0f}, 2.0f);
  // 3 and 4 are squared to 9 and 16, then divided by sqrt(81 + 256) = sqrt(337).
  EXPECT_NEAR(sharp[0], 9.0f / std::sqrt(337.0f), 1e-6f);
  EXPECT_TRUE(sharpen_chroma(std::vector<float>{}, 2.0f).empty());
  EXPECT_EQ(lines_of(capture, log_target::kChromaNormalization),
            (std::vector{debug("Sharpening chroma with power 2"), debug("Sharpening chroma with power 2"),
                         debug("Sharpening chroma with power 2")}));
}

TEST(MedianSmoothChroma, TakesTheUpperMiddleOfACutWindow) {
  LogCapture capture;
  const std::vector<ChromaVector> one_bin = {{1}, {9}, {2}, {3}};
  const std::vector<ChromaVector> expected = {{9}, {2}, {3}, {3}};
  // At the ends the window is cut to two values and the upper one is taken: {1, 9} gives 9 and {2,
  // 3} gives 3. In the middle {1, 9, 2} gives 2.
  EXPECT_EQ(median_smooth_chroma(one_bin, 3), expected);
  // An even size reaches half of it to either side, so 2 covers the same three vectors as 3.
  EXPECT_EQ(median_smooth_chroma(one_bin, 2), expected);
  EXPECT_EQ(median_smooth_chroma(one_bin, 1), one_bin);
  EXPECT_TRUE(median_smooth_chroma({}, 3).empty());
  // A shorter vector's missing bin is left out of its neighbours' windows.
  const std::vector<ChromaVector> ragged = {{1, 5}, {2}, {3, 7}};
  // Bin 1 of the middle vector is the upper of {5, 7}, so that vector comes out with two bins
  // although it went in with one.
  EXPECT_EQ(median_smooth_chroma(ragged, 3), (std::vector<ChromaVector>{{2, 5}, {2, 7}, {3, 7}}));
  EXPECT_EQ(lines_of(capture, log_target::kChromaSmoothing),
            (std::vector{debug("Smoothing 4 chroma vectors with window size 3"),
                         debug("Smoothing 4 chroma vectors with window size 2"),
                         debug("Smoothing 4 chroma vectors with window size 1"),
                         debug("Smoothing 0 chroma vectors with window size 3"),
                         debug("Smoothing 3 chroma vectors with window size 3")}));
}

}  // namespace
}  // namespace mln::tempo
