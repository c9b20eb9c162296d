// Energy-flux and spectral-flux onsets and their shared peak picker.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/tempo/detail/flux_peaks.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/onset_energy_flux.hpp"
#include "core/tempo/onset_spectral_flux.hpp"
#include "core/tempo/tests/log_records.hpp"

namespace mln::tempo {
namespace {

using testing::debug;
using testing::lines_of;
using testing::warn;
using Onsets = std::vector<std::uint64_t>;

// Tests the peak rules on bare flux values first and then the two detectors that turn audio or
// spectra into onsets. Flux value i compares frame i with frame i + 1, and a peak is reported at
// the later frame: as a sample position by the energy detector, as a frame index by the spectral
// one. The log records are compared as well, since they show how far a call got before it
// returned.
TEST(FluxPeaks, PicksByTheNeighbourRules) {
  const struct {
    std::vector<float> flux;
    std::vector<std::size_t> peaks;
  } cases[] = {
      {{0, 5, 5, 0}, {1}},  // equal to the right neighbour, above the left
      {{3, 1}, {0}},        // the first value against the second
      {{1, 1}, {0}},        // ... at least the second
      {{1, 3}, {1}},        // the last value only when strictly above
      {{3, 3, 3}, {0}},
      {{2}, {}},            // a single value never is
      {{0, 0.5f, 0}, {}},   // not above the threshold of 0.5
  };
  for (const auto& c : cases) EXPECT_EQ(detail::pick_flux_peaks(c.flux, 0.5f), c.peaks);
}

TEST(FluxPeaks, ThinningKeepsPicksHalfAHopApart) {
  EXPECT_EQ(detail::thin_onsets(Onsets{512, 1024, 2048}, 256), (Onsets{512, 1024, 2048}));
  // The distance is measured from the last onset kept. 700 is 188 after 512 and goes; 768 is
  // exactly 256 after 512 and stays, although it is only 68 after the dropped 700.
  EXPECT_EQ(detail::thin_onsets(Onsets{512, 700, 768, 1024}, 256), (Onsets{512, 768, 1024}));
}

TEST(EnergyFluxOnsets, ARiseOfTheRmsMarksTheLaterFrame) {
  std::vector<float> s(4 * 512, 0.0f);
  // Growing the vector fills only the new part, so four silent frames are followed by eight at
  // full level.
  s.resize(12 * 512, 1.0f);
  LogCapture capture;
  const auto r = detect_energy_flux_onsets(s, 512, 512, -20.0f);
  ASSERT_TRUE(r);
  // The RMS jumps from 0 to 1 between frames 3 and 4, and frame 4 starts at sample 4 * 512 = 2048.
  // The threshold is 10^(-20/20) = 0.1 of the maximum.
  EXPECT_EQ(*r, (Onsets{2048}));
  EXPECT_EQ(lines_of(capture, log_target::kEnergyFlux),
            (std::vector{
                debug("Detecting energy flux onsets: 6144 samples, frame=512, hop=512, "
                      "threshold=-20 dB"),
                debug("Energy flux: max=1, threshold=0.1 (-20 dB)"),
                debug("Energy flux detected 1 onsets"),
            }));
}

TEST(EnergyFluxOnsets, SignalsWithoutRisesOrFramesGiveNone) {
  {
    std::vector<float> fading(8 * 512);
    // The level falls steadily from 1 to about 0.5, so every difference between frames is
    // negative.
    for (std::size_t i = 0; i < fading.size(); ++i) fading[i] = 1.0f - i / 8192.0f;
    LogCapture capture;
    EXPECT_EQ(detect_energy_flux_onsets(fading, 512, 512, -20.0f).value(), Onsets{});
    EXPECT_TRUE(capture.contains(log_target::kEnergyFlux,
                                 "All energy flux values are zero or negative, no onsets detected"));
  }
  {
    // One frame and less than a hop: no onsets and no warning.
    const std::vector<float> s(2048 + 500, 0.5f);
    LogCapture capture;
    EXPECT_EQ(detect_energy_flux_onsets(s, 2048, 512, -20.0f).value(), Onsets{});
    // The single record is the opening message: with one frame there is no flux to report on.
    EXPECT_EQ(lines_of(capture, log_target::kEnergyFlux).size(), 1u);
  }
  {
    const std::vector<float> s(1000, 0.5f);
    LogCapture capture;
    EXPECT_EQ(detect_energy_flux_onsets(s, 2048, 512, -20.0f).value(), Onsets{});
    // The warning is the only record, so the length check comes before the opening message.
    EXPECT_EQ(lines_of(capture, log_target::kEnergyFlux),
              (std::vector{warn(
                  "Frame size (2048) larger than audio length (1000), returning empty onsets")}));
  }
  // Empty audio returns before the sizes are checked, so even two zeros are accepted.
  EXPECT_EQ(detect_energy_flux_onsets({}, 0, 0, -20.0f).value(), Onsets{});
}

TEST(EnergyFluxOnsets, RefusesZeroSizes) {
  // The samples must not be empty, or the call would succeed before reaching the size checks.
  const std::vector<float> s(4096, 0.5f);
  EXPECT_EQ(detect_energy_flux_onsets(s, 0, 512, -20.0f).error().message(),
            "Invalid input: Frame size must be > 0");
  EXPECT_EQ(detect_energy_flux_onsets(s, 2048, 0, -20.0f).error().message(),
            "Invalid input: Hop size must be > 0");
}

// Silent frames (all zero after normalisation) between frames with one lit
// bin, so the flux alternates 1, 0, 1, ...
std::vector<std::vector<float>> stepping_spectra() {
  std::vector<std::vector<float>> frames;
  for (int i = 0; i < 8; ++i) {
    std::vector<float> f(8, 0.0f);
    // The frame number doubles as the bin number, so each lit frame uses a bin of its own; the
    // eight bins are just enough for the eight frames.
    if (i % 2 == 1) f[static_cast<std::size_t>(i)] = 1.0f;
    frames.push_back(f);
  }
  return frames;
}

TEST(SpectralFluxOnsets, PeaksAboveThePercentileMarkTheLaterFrame) {
  LogCapture capture;
  const auto r = detect_spectral_flux_onsets(stepping_spectra(), 0.4f);
  ASSERT_TRUE(r);
  // Eight frames give the flux 1, 0, 1, 0, 1, 0, 1. The ones at 0, 2, 4 and 6 become frames 1, 3,
  // 5 and 7; the first and the last count as peaks through the rules for the ends.
  EXPECT_EQ(*r, (Onsets{1, 3, 5, 7}));
  const auto lines = lines_of(capture, log_target::kSpectralFlux);
  // Stops the test here if a record is missing, because the lines below index into the list.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], debug("Detecting spectral flux onsets: 8 frames, 8 bins per frame, "
                            "threshold_percentile=0.4"));
  EXPECT_EQ(lines[2], debug("Spectral flux detected 4 onsets"));

  // At the top percentile nothing exceeds the threshold.
  EXPECT_EQ(detect_spectral_flux_onsets(stepping_spectra(), 1.0f).value(), Onsets{});
}

TEST(SpectralFluxOnsets, RefusesBadPercentilesAndSpectra) {
  const auto frames = stepping_spectra();
  EXPECT_EQ(detect_spectral_flux_onsets(frames, 1.5f).error().message(),
            "Invalid input: Threshold percentile must be in [0, 1], got 1.5");
  // NaN is neither below 0 nor above 1, so the check has to ask whether the value lies inside the
  // range.
  EXPECT_EQ(detect_spectral_flux_onsets(frames, std::numeric_limits<float>::quiet_NaN())
                .error()
                .message(),
            "Invalid input: Threshold percentile must be in [0, 1], got NaN");
  const std::vector<std::vector<float>> unequal = {std::vector<float>(1025, 1.0f),
                                                   std::vector<float>(1024, 1.0f)};
  EXPECT_EQ(detect_spectral_flux_onsets(unequal, 0.8f).error().message(),
            "Invalid input: Inconsistent frame lengths: frame 0 has 1025 bins, frame 1 has 1024 "
            "bins");
  // A frame without bins is an error, whereas one proper frame is merely too short to have any
  // flux and gives no onsets.
  const std::vector<std::vector<float>> no_bins = {{}};
  EXPECT_EQ(detect_spectral_flux_onsets(no_bins, 0.8f).error().message(),
            "Invalid input: Empty magnitude frames");
  const std::vector<std::vector<float>> single = {{1.0f, 2.0f}};
  EXPECT_EQ(detect_spectral_flux_onsets(single, 0.8f).value(), Onsets{});
  // Without frames the call succeeds before the percentile is checked, so 2.0 goes unreported.
  EXPECT_EQ(detect_spectral_flux_onsets({}, 2.0f).value(), Onsets{});
}

}  // namespace
}  // namespace mln::tempo
