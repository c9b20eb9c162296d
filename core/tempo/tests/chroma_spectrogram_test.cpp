// Spectrograms for chroma: framing, time smoothing, harmonic enhancement,
// the harmonic band mask and the tuning estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "core/base/log.hpp"
#include "core/tempo/chroma_spectrogram.hpp"

namespace mln::tempo {
namespace {

using Frames = std::vector<std::vector<float>>;

// Checks the spectrogram steps behind chroma on small hand-made frames, indexed by time and then
// by bin, whose results can be worked out by arithmetic. This helper reads one bin across time,
// and peaks_at builds the sparse spectra for the tuning cases. Malformed input is expected to come
// back as an error, while degenerate input gives an empty result, an unchanged copy or 0.
std::vector<float> column(const Frames& frames, std::size_t bin) {
  std::vector<float> out;
  for (const auto& f : frames) out.push_back(f[bin]);
  return out;
}

TEST(MagnitudeSpectrogram, KeepsWholeFramesOnlyAndRefusesZeroSizes) {
  LogCapture capture;
  const std::vector<float> short_signal(1000, 0.5f);
  // A signal shorter than one frame is no error; it gives an empty spectrogram.
  auto none = magnitude_spectrogram(short_signal, 1024, 512);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  const std::vector<float> signal(2048, 0.5f);
  auto three = magnitude_spectrogram(signal, 1024, 512);
  ASSERT_TRUE(three.has_value());
  // (2048 - 1024) / 512 + 1 = 3 frames, each with 1024 / 2 + 1 = 513 bins.
  ASSERT_EQ(three->size(), 3u);
  for (const auto& f : *three) EXPECT_EQ(f.size(), 513u);

  EXPECT_EQ(magnitude_spectrogram(signal, 1024, 0).error(),
            (DspError{DspErrorKind::InvalidInput, "Hop size must be > 0"}));
  EXPECT_EQ(magnitude_spectrogram(signal, 0, 512).error(),
            (DspError{DspErrorKind::InvalidInput, "Frame size must be > 0"}));
  EXPECT_TRUE(capture.records().empty());
}

TEST(MagnitudeSpectrogram, MatchesADirectTransformOfTheWindowedFrame) {
  // An odd size and a hop that leaves a tail: frames at 0 and 7 only.
  constexpr std::size_t n = 45;
  std::vector<float> x(60);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<float>(std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i));
  }
  auto spec = magnitude_spectrogram(x, n, 7);
  ASSERT_TRUE(spec.has_value());
  // The frames start at samples 0, 7 and 14. The last one ends at sample 58, so sample 59 belongs
  // to no frame.
  ASSERT_EQ(spec->size(), 3u);  // (60 - 45) / 7 + 1
  for (std::size_t frame = 0; frame < spec->size(); ++frame) {
    ASSERT_EQ((*spec)[frame].size(), n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
      // The reference is a plain sum in double precision without any scaling, so the spectrogram
      // must hold unnormalised magnitudes.
      std::complex<double> sum = 0.0;
      for (std::size_t j = 0; j < n; ++j) {
        // A symmetric Hann window: dividing by n - 1 makes both end samples 0 and the middle one,
        // j = 22, exactly 1.
        const double w = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * j / (n - 1)));
        sum += x[frame * 7 + j] * w *
               std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(j * k) / n);
      }
      EXPECT_NEAR((*spec)[frame][k], std::abs(sum), 1e-4) << frame << " " << k;
    }
  }
}

TEST(SmoothSpectrogramTime, AveragesOverACutWindow) {
  const Frames frames = {{1}, {2}, {3}, {4}};
  auto smoothed = smooth_spectrogram_time(frames, 1);
  ASSERT_TRUE(smoothed.has_value());
  // At the edges the sum is divided by the frames really present: (1 + 2) / 2 = 1.5 at the start,
  // (1 + 2 + 3) / 3 = 2 inside, (3 + 4) / 2 = 3.5 at the end.
  EXPECT_EQ(column(*smoothed, 0), (std::vector<float>{1.5f, 2.0f, 3.0f, 3.5f}));
  // A window wider than the input is the mean of every frame.
  EXPECT_EQ(column(*smooth_spectrogram_time(frames, 1000), 0),
            (std::vector<float>{2.5f, 2.5f, 2.5f, 2.5f}));
  EXPECT_EQ(*smooth_spectrogram_time(frames, 0), frames);
  EXPECT_EQ(smooth_spectrogram_time(Frames{{1, 2}, {3}}, 1).error().text,
            "Inconsistent spectrogram frame lengths: frame 0 has 2 bins, frame 1 has 1 bins");
  EXPECT_EQ(smooth_spectrogram_time(Frames{{}}, 1).error().text, "Empty spectrogram frames");
}

TEST(SmoothSpectrogramTime, QuietPassageAfterALoudOneKeepsItsLevel) {
  // The loud half adds up to 1200000, where single-precision floats are 0.125 apart. A running sum
  // kept in float would lose or distort the 0.001 that follows.
  Frames frames(12000, std::vector<float>{100.0f});
  frames.resize(24000, std::vector<float>{0.001f});
  auto smoothed = smooth_spectrogram_time(frames, 2);
  ASSERT_TRUE(smoothed.has_value());
  // With two frames on each side, windows from frame 12002 on hold quiet frames only.
  for (std::size_t t = 12003; t < 24000; ++t) ASSERT_FLOAT_EQ((*smoothed)[t][0], 0.001f) << t;
  // The enhancement runs over the same sums: steady quiet frames pass.
  auto enhanced = enhance_harmonics(frames, 2, 2.0f);
  ASSERT_TRUE(enhanced.has_value());
  for (std::size_t t = 12003; t < 24000; ++t) ASSERT_NEAR((*enhanced)[t][0], 0.001f, 1e-8f) << t;
}

TEST(EnhanceHarmonics, KeepsSteadyEnergyAndDampsASpike) {
  const Frames steady(9, std::vector<float>{0.5f, 2.0f});
  auto kept = enhance_harmonics(steady, 2, 2.0f);
  ASSERT_TRUE(kept.has_value());
  for (const auto& f : *kept) {
    EXPECT_NEAR(f[0], 0.5f, 1e-6f);
    EXPECT_NEAR(f[1], 2.0f, 1e-6f);
  }
  Frames spiky(9, std::vector<float>{1.0f});
  // The mean over frames 2 to 6 becomes (4 * 1 + 50) / 5 = 10.8, the base used below.
  spiky[4][0] = 50.0f;
  auto damped = enhance_harmonics(spiky, 2, 2.0f);
  ASSERT_TRUE(damped.has_value());
  // base 10.8, residual 39.2: 50 * 10.8^2 / (39.2^2 + 10.8^2)
  EXPECT_NEAR((*damped)[4][0], 50.0f * 116.64f / (1536.64f + 116.64f), 1e-3f);
  // The value is about 3.53, so the spike loses over nine tenths of its height.
  EXPECT_LT((*damped)[4][0], 4.0f);
  EXPECT_TRUE(enhance_harmonics(Frames{}, 2, 2.0f)->empty());
}

TEST(HarmonicBandMask, KeepsOnlyTheBandWeightedByTheMask) {
  // 1 Hz bins: fmin = fmax = 20 still keeps one bin, 20..21 Hz.
  const Frames frames(4, std::vector<float>(64, 1.0f));
  auto masked = harmonic_band_mask(frames, 128, 128, 1, 20.0f, 20.0f, 2.0f, 2, 2);
  ASSERT_TRUE(masked.has_value());
  ASSERT_EQ(masked->size(), 4u);
  for (const auto& f : *masked) {
    // In flat frames the steady and the broadband part are equally strong, so the mask passes
    // half; bins outside the band become 0.
    for (std::size_t k = 0; k < f.size(); ++k) EXPECT_EQ(f[k], k == 20 ? 0.5f : 0.0f) << k;
  }
  // A steady line against a broadband click: the line keeps most of itself,
  // the click frame is cut down.
  Frames mixed(9, std::vector<float>(64, 0.0f));
  for (auto& f : mixed) f[30] = 1.0f;
  for (std::size_t k = 20; k < 60; ++k) mixed[4][k] = 1.0f;
  auto hp = harmonic_band_mask(mixed, 128, 128, 1, 20.0f, 60.0f, 2.0f, 2, 3);
  ASSERT_TRUE(hp.has_value());
  EXPECT_NEAR((*hp)[0][30], 1.0f, 1e-6f);
  // Bin 40 sounds in frame 4 alone, so nothing along time supports it and it vanishes. Bin 30 in
  // frame 0 has no sounding neighbours and keeps its full level.
  EXPECT_NEAR((*hp)[4][40], 0.0f, 1e-6f);
  // A zero rate, or a band beyond the bins, gives a copy.
  EXPECT_EQ(*harmonic_band_mask(frames, 0, 128, 1, 20.0f, 60.0f, 2.0f, 2, 2), frames);
  // With 64 bins of 1 Hz the top bin is 63 Hz, below the band's lower edge of 100 Hz.
  EXPECT_EQ(*harmonic_band_mask(frames, 128, 128, 1, 100.0f, 200.0f, 2.0f, 2, 2), frames);
}

// One frame, 0.1 Hz bins, with unit peaks at the given frequencies.
Frames peaks_at(std::initializer_list<double> hz) {
  Frames frames(1, std::vector<float>(25000, 0.0f));
  // Frequencies round to the nearest 0.1 Hz and must land below bin 25000, since the index is not
  // checked. Rounding 329.6276 to 329.6 shifts it by about 0.0015 semitones, well inside the 0.01
  // tolerance.
  for (const double f : hz) frames[0][static_cast<std::size_t>(std::lround(f * 10.0))] = 1.0f;
  return frames;
}

TEST(EstimateTuning, FindsTheOffsetOfThePartials) {
  // A ratio of 0.3 semitones, about 1.0175, moves 440 Hz to about 447.7 Hz; the expected tunings
  // are in semitones too.
  const double sharp = std::pow(2.0, 0.3 / 12.0);
  const struct {
    const char* name;
    Frames frames;
    float expected;
    float tolerance;
  } cases[] = {
      {"equal tempered", peaks_at({220.0, 440.0, 880.0, 329.6276}), 0.0f, 0.01f},
      {"30 cents sharp", peaks_at({220.0 * sharp, 440.0 * sharp, 880.0 * sharp}), 0.3f, 0.01f},
      {"scattered", peaks_at({440.0, 440.0 * std::pow(2.0, 0.25 / 12.0),
                              440.0 * std::pow(2.0, 0.5 / 12.0), 440.0 * std::pow(2.0, 0.75 / 12.0)}),
       0.0f, 0.0f},
      {"silent", Frames(3, std::vector<float>(25000, 0.0f)), 0.0f, 0.0f},
  };
  // The scattered offsets 0, 0.25, 0.5 and 0.75 are spread evenly round one semitone and favour no
  // direction. Their tolerance of 0 demands exactly 0, not merely a small value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 44100 / 441000 gives the 0.1 Hz per bin that peaks_at assumes; changing one without the
    // other would shift each peak.
    auto tuning = estimate_tuning(c.frames, 44100, 441000, 1, 80.0f, 2000.0f, 0.5f);
    ASSERT_TRUE(tuning.has_value());
    EXPECT_NEAR(*tuning, c.expected, c.tolerance);
  }
  EXPECT_EQ(*estimate_tuning(Frames{}, 44100, 4096, 1, 80.0f, 2000.0f, 0.5f), 0.0f);
  // 450 Hz lies about 0.39 semitones above 440 Hz, so the 0 here comes from the zero rate and not
  // from the peak.
  EXPECT_EQ(*estimate_tuning(peaks_at({450.0}), 0, 4096, 1, 80.0f, 2000.0f, 0.5f), 0.0f);
}

}  // namespace
}  // namespace mln::tempo
