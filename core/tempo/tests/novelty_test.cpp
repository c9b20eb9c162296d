// Novelty curves over magnitude spectra and their combination.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/tempo/log_targets.hpp"
#include "core/tempo/novelty.hpp"
#include "core/tempo/tests/log_records.hpp"

namespace mln::tempo {
namespace {

using testing::debug;
using testing::lines_of;
using Frames = std::vector<std::vector<float>>;
using Curve = std::vector<float>;

using CurveOf = std::function<Result<NoveltyCurve, DspError>(const Frames&)>;

// Builds novelty curves from small hand-made spectra and checks them value by value, then checks
// how three curves are combined. The table here wraps each curve function with fixed settings
// behind one signature, so rules common to all of them are tested in one loop. The later tests
// cover what differs: weighting, bands, the filtered previous frame and the mel bands. Expected
// values are after normalisation, so the largest rise shows up as 1.
const std::vector<std::pair<const char*, CurveOf>>& every_curve() {
  static const std::vector<std::pair<const char*, CurveOf>> curves = {
      {"spectral", [](const Frames& f) { return spectral_novelty(f, 4); }},
      {"energy", [](const Frames& f) { return energy_novelty(f); }},
      {"hfc", [](const Frames& f) { return hfc_novelty(f, 44100); }},
      {"band spectral", [](const Frames& f) { return band_spectral_novelty(f, 4, 0, 64); }},
      {"band energy", [](const Frames& f) { return band_energy_novelty(f, 0, 64); }},
      {"band hfc", [](const Frames& f) { return band_hfc_novelty(f, 0, 64); }},
      {"mel", [](const Frames& f) { return mel_novelty(f, 44100, 8, 2, 30.0f, 8000.0f); }},
  };
  return curves;
}

TEST(Novelty, IdenticalFramesGiveOneZeroAndUnequalFramesAreRefused) {
  const Frames same(2, std::vector<float>(3, 0.5f));
  const Frames unequal = {std::vector<float>(3, 1.0f), std::vector<float>(2, 1.0f)};
  const Frames one = {std::vector<float>(3, 1.0f)};
  for (const auto& [name, curve] : every_curve()) {
    SCOPED_TRACE(name);
    // Two frames make one difference. With no rise the maximum is 0, and dividing by it would give
    // NaN, which would fail this comparison.
    EXPECT_EQ(curve(same).value(), Curve{0.0f});
    EXPECT_EQ(curve(one).value(), Curve{});
    // The spectral curve reads every frame at the first one's length, so it
    // checks them like the others.
    EXPECT_EQ(curve(unequal).error().message(),
              "Invalid input: Inconsistent frame lengths: frame 0 has 3 bins, frame 1 has 2 bins");
  }
  // Frames without bins are no error for the spectral curve, while the energy curve refuses them.
  EXPECT_EQ(spectral_novelty(Frames{{}, {}}, 4).value(), Curve{});
  // The empty first frame is reported ahead of the unequal lengths.
  EXPECT_EQ(energy_novelty(Frames{{}, {1.0f}}).error().message(),
            "Invalid input: Empty magnitude frames");
}

TEST(Novelty, EnergyRisesAreRectifiedAndNormalised) {
  // Energies 1, 4, 2, 6.
  const Frames frames = {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 1, 2}};
  LogCapture capture;
  // The differences are 3, -2 and 4; the fall becomes 0 and division by 4 gives 0.75, 0 and 1.
  EXPECT_EQ(energy_novelty(frames).value(), (Curve{0.75f, 0.0f, 1.0f}));
  // The logged maximum is the one before normalisation, 4 and not 1.
  EXPECT_EQ(lines_of(capture, log_target::kNovelty),
            (std::vector{debug("Computing energy flux novelty: 4 frames, 3 bins per frame"),
                         debug("Energy flux novelty: 3 values, max=4")}));
}

TEST(Novelty, HfcWeightsBinsByIndex) {
  const Frames frames = {{0, 1, 0}, {0, 1, 1}, {5, 1, 0}};  // HFC 1, 3, 1
  LogCapture capture;
  // The 5 in bin 0 has weight 0, so the last frame falls back to 1: the differences 2 and -2
  // become 1 and 0.
  EXPECT_EQ(hfc_novelty(frames, 44100).value(), (Curve{1.0f, 0.0f}));
  EXPECT_EQ(lines_of(capture, log_target::kNovelty),
            (std::vector{
                debug("Computing HFC novelty: 3 frames, 3 bins per frame, sample_rate=44100"),
                debug("HFC novelty: 2 values, max=2")}));
  EXPECT_EQ(hfc_novelty(frames, 0).error().message(), "Invalid input: Sample rate must be > 0");
  // Having no frames is settled before the sample rate is checked, so a rate of 0 passes here.
  EXPECT_EQ(hfc_novelty(Frames{}, 0).value(), Curve{});
}

TEST(Novelty, BandsAreClampedAndNeedTwoBins) {
  const Frames frames(3, std::vector<float>(16, 1.0f));
  // The upper bin is exclusive: 10 to 11 holds one bin and gives an empty curve, 10 to 12 holds
  // two.
  EXPECT_EQ(band_hfc_novelty(frames, 10, 11).value(), Curve{});
  // The end is cut to the 16 bins there are, which leaves only bin 15.
  EXPECT_EQ(band_energy_novelty(frames, 15, 40).value(), Curve{});
  EXPECT_EQ(band_spectral_novelty(frames, 2, 20, 30).value(), Curve{});
  EXPECT_EQ(band_hfc_novelty(frames, 10, 12).value().size(), 2u);

  // HFC inside a band keeps the absolute bin index: bin 10 weighs 10.
  const Frames rising = {std::vector<float>(16, 0.0f), std::vector<float>(16, 0.0f)};
  Frames lit = rising;
  lit[1][10] = 1.0f;
  EXPECT_EQ(band_hfc_novelty(lit, 10, 12).value(), Curve{1.0f});
  // The energy in the band now goes from 0.25 to 1, and the single rise of 0.75 is normalised to
  // 1.
  lit[0][10] = 0.5f;
  EXPECT_EQ(band_energy_novelty(lit, 10, 12).value(), Curve{1.0f});
}

TEST(Novelty, SpectralFluxComparesAgainstTheMaxFilteredPreviousFrame) {
  // The new peak at bin 6 lies beyond the filter's reach of bin 2.
  Frames frames(2, std::vector<float>(8, 0.0f));
  // The logarithm of 1 plus this height is 1.
  frames[0][2] = std::exp(1.0f) - 1.0f;
  // Bin 3 is within one bin of the earlier peak at bin 2, so it does not count as a rise.
  frames[1][3] = std::exp(1.0f) - 1.0f;
  frames[1][6] = std::exp(1.0f) - 1.0f;
  const Curve wide = spectral_novelty(frames, 1).value();
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0], 1.0f);  // normalised

  // The third frame keeps bin 3 and shifts the other peak from bin 6 to 7. A plain difference
  // would see a rise there; against the widened previous frame there is none.
  Frames three = frames;
  three.push_back(frames[1]);
  three[2][6] = 0.0f;
  three[2][7] = std::exp(1.0f) - 1.0f;  // within one bin of the previous peak
  const Curve c = spectral_novelty(three, 1).value();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1], 0.0f);
  // Inside a band ending at bin 7 the peak at bin 7 is outside.
  EXPECT_EQ(band_spectral_novelty(three, 1, 0, 7).value()[1], 0.0f);
}

TEST(Novelty, MelUsesAtLeastFourBands) {
  Frames frames;
  for (int i = 0; i < 6; ++i) {
    std::vector<float> f(513, 0.01f);
    // The peak moves up 40 bins per frame, from 20 to 220, so every step brings energy to a new
    // place.
    f[static_cast<std::size_t>(20 + 40 * i)] = 3.0f;
    frames.push_back(f);
  }
  const Curve two = mel_novelty(frames, 44100, 2, 1, 30.0f, 8000.0f).value();
  EXPECT_EQ(two, mel_novelty(frames, 44100, 4, 1, 30.0f, 8000.0f).value());
  // Shows that the band count does change the curve; without it the equality above could hold for
  // any count.
  EXPECT_NE(two, mel_novelty(frames, 44100, 8, 1, 30.0f, 8000.0f).value());
  EXPECT_EQ(two.size(), 5u);

  EXPECT_EQ(mel_novelty(Frames(2, {1.0f}), 44100, 40, 2, 30.0f, 8000.0f).error().message(),
            "Invalid input: Not enough FFT bins");
  EXPECT_EQ(mel_novelty(frames, 0, 40, 2, 30.0f, 8000.0f).error().message(),
            "Invalid input: Sample rate must be > 0");
  // A single frame reports no bins, so even a zero rate gives an empty curve.
  EXPECT_EQ(mel_novelty(Frames(1, std::vector<float>(8, 1.0f)), 0, 40, 2, 30.0f, 8000.0f).value(),
            Curve{});
}

TEST(CombineNovelty, TakesTheShortestCurveAndWeighs) {
  const Curve a(10, 1.0f), b(12, 0.5f), c(11, 0.25f);
  LogCapture capture;
  EXPECT_EQ(combine_novelty(a, b, c, 0.5f, 0.3f, 0.2f, 16, 5).size(), 10u);
  EXPECT_EQ(lines_of(capture, log_target::kNovelty),
            (std::vector{debug("Combined novelty (conditioned): 10 values (w=[0.5,0.3,0.2], "
                               "local_mean=16, smooth=5)")}));
  // No weight is positive here, so there is nothing to divide by; the result keeps its length and
  // is all zeros.
  EXPECT_EQ(combine_novelty(a, b, c, 0.0f, -1.0f, 0.0f, 16, 5), Curve(10, 0.0f));
  // The shortest curve sets the length, so one empty curve empties the result.
  EXPECT_EQ(combine_novelty(a, Curve{}, c, 1.0f, 1.0f, 1.0f, 1, 1), Curve{});

  // Windows of 1 leave only weighting and normalisation.
  const Curve x = {1, 2, 4}, y = {4, 2, 1};
  // Only the first curve has a weight, and dividing it by its maximum of 4 gives the expected
  // values.
  EXPECT_EQ(combine_novelty(x, y, y, 1.0f, 0.0f, 0.0f, 1, 1), (Curve{0.25f, 0.5f, 1.0f}));
}

TEST(CombineNovelty, RemovesTheLocalMeanThenSmooths) {
  // The same curve goes in three times with equal weights, so the weighting cannot change its
  // shape and only the two windows act. A mean window of 2 reaches one value to each side, hence
  // three values.
  const Curve x = {0, 0, 1, 0, 0};
  // Local mean over 3 values: 0, 1/3, 1/3, 1/3, 0; subtracting leaves only
  // the peak (2/3), normalised to 1.
  EXPECT_EQ(combine_novelty(x, x, x, 1, 1, 1, 2, 1), (Curve{0, 0, 1, 0, 0}));
  // Smoothing over 3: 0, 1/3, 1/3, 1/3, 0, normalised.
  EXPECT_EQ(combine_novelty(x, x, x, 1, 1, 1, 1, 3), (Curve{0, 1, 1, 1, 0}));
}

}  // namespace
}  // namespace mln::tempo
