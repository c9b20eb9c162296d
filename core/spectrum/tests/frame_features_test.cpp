/*
 * Checks the extraction twice over: end to end on synthetic signals, and piecewise with hand-made
 * spectra passed to frame_features and normalize_flux. The end-to-end tests build an extractor,
 * run it and look at whole record lists. The piecewise ones use a few bins so that the expected
 * numbers can be worked out by hand. Values stored at two positions are compared with each other,
 * since readers may use either one.
 */
#include "core/spectrum/frame_features.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "core/fft/mel_bands.hpp"
#include "core/fft/spectral_descriptors.hpp"
#include "core/temperament/tuning_offset.hpp"

namespace mln::spectrum {
namespace {

using F = FrameFeatures;
constexpr std::uint32_t kRate = 44100;

// Each phase is computed in double from the sample index, so no rounding error builds up along the
// tone.
std::vector<float> tone(float hz, float seconds, float amplitude = 0.5f) {
  std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kRate));
  }
  return x;
}

// Turns an error result into an exception, so a test that expects records fails with the error's
// own text.
std::vector<FrameFeatures> extract(const fft::FrameConfig& config, std::span<const float> x) {
  const FeatureExtractor extractor = new_feature_extractor(config);
  auto records = extract_frame_features(extractor, x);
  if (!records) throw std::runtime_error(records.error().message());
  return *records;
}

// At 44100 Hz the fine frame spans about 93 ms with 10.8 Hz bins, the coarse one about 186 ms with
// 5.4 Hz bins.
const fft::FrameConfig kFine{.frame_size = 4096, .hop = 512, .sample_rate = kRate};
const fft::FrameConfig kCoarse{.frame_size = 8192, .hop = 2048, .sample_rate = kRate};

TEST(ExtractFrameFeatures, PureToneFoldsOntoItsPitchClassAndReadsItsTuning) {
  struct Case {
    const char* name;
    float hz;
    float cents;
  };
  // 1200 * log2(446.4 / 440) is 25 cents, well short of the 50 at which the tone would be nearer
  // to the next semitone.
  const Case cases[] = {
      {"a4_in_tune", 440.0f, 0.0f},
      {"a4_25_cents_sharp", 446.4f, 25.0f},
  };
  for (const fft::FrameConfig& config : {kFine, kCoarse}) {
    for (const Case& c : cases) {
      const auto records = extract(config, tone(c.hz, 1.0f));
      ASSERT_FALSE(records.empty());
      // A frame wholly inside the tone, away from the zero-extended tail.
      const FrameFeatures& r = records[2];
      const auto chroma = r.chroma();
      const auto top = std::max_element(chroma.begin(), chroma.end()) - chroma.begin();
      // Index 0 is C, so A is index 9.
      EXPECT_EQ(top, 9) << c.name << " frame " << config.frame_size;
      EXPECT_GT(chroma[9], 0.6f) << c.name;
      EXPECT_GT(r.tonalness(), 0.5f) << c.name;
      // A sine of peak 0.5 has an rms of 0.5 / sqrt 2, about 0.354.
      EXPECT_NEAR(r.rms(), 0.5f / std::numbers::sqrt2_v<float>, 0.01f) << c.name;
      // The estimate is a magnitude-weighted mean over the peak's leakage
      // bins. With 8192 points (5.4 Hz, about 21 cents, per bin at 440 Hz) it
      // lands within a few cents; 4096-point bins are twice as coarse.
      const float tolerance = config.frame_size >= 8192 ? 3.0f : 10.0f;
      EXPECT_NEAR(r.tuning_cents(), c.cents, tolerance) << c.name << " frame " << config.frame_size;
    }
  }
}

TEST(ExtractFrameFeatures, SilenceGivesZerosAndFramesAreTimeStamped) {
  const std::vector<float> silence(kRate / 2, 0.0f);
  const auto records = extract(kFine, silence);
  ASSERT_EQ(records.size(), fft::frame_count(silence.size(), kFine));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const FrameFeatures& r = records[i];
    for (std::size_t p = 0; p < F::kCount; ++p) {
      // The time stamp is the one position that is not zero in silence; it is checked below.
      if (p == F::kTimeS) continue;
      EXPECT_EQ(r.values[p], 0.0f) << "frame " << i << " position " << p;
    }
    // A stamp marks the start of its frame: frame 2 begins at sample 1024, about 0.023 s.
    EXPECT_EQ(r.time_s(), static_cast<float>(i * 512) / static_cast<float>(kRate));
  }
}

TEST(ExtractFrameFeatures, FirstFluxIsZeroAndAnOnsetStandsOut) {
  // Silence, then a burst of noise-like partials at 0.5 s.
  std::vector<float> x(kRate, 0.0f);
  for (std::size_t i = kRate / 2; i < x.size(); ++i) {
    // The factors are radians per sample: 0.7, 2.3 and 0.05 give about 4913, 16143 and 351 Hz,
    // spread widely over the spectrum.
    x[i] = 0.3f * std::sin(0.7f * i) + 0.2f * std::sin(2.3f * i) + 0.1f * std::sin(0.05f * i);
  }
  const auto records = extract(kFine, x);
  // The first frame has no predecessor to rise from.
  EXPECT_EQ(records.front().flux(), 0.0f);
  const auto loudest = std::max_element(records.begin(), records.end(), [](const F& a, const F& b) {
    return a.flux() < b.flux();
  });
  // Exact equality holds because the largest flux is divided by itself.
  EXPECT_EQ(loudest->flux_norm(), 1.0f);
  EXPECT_EQ(loudest->values[F::kEnergy + 0], 1.0f);
  // Stamps mark frame starts, so a frame centred on the burst is stamped 2048 samples early, near
  // 0.454 s. The tolerance of one frame length accepts about 0.361 to 0.546 s.
  EXPECT_NEAR(loudest->time_s(), 0.5f - 2048.0f / kRate, 4096.0f / kRate);
  for (const F& r : records) {
    EXPECT_EQ(r.onset(), r.values[F::kEnergy + 3]);
    EXPECT_GE(r.onset(), 0.0f);
    EXPECT_LE(r.onset(), 1.0f);
  }
}

TEST(ExtractFrameFeatures, EmptySignalGivesNoRecords) {
  const auto records = extract(kFine, {});
  EXPECT_TRUE(records.empty());
}

TEST(ExtractFrameFeatures, StftErrorIsWrappedIntoTheAnalysisText) {
  FeatureExtractor extractor = new_feature_extractor(kFine);
  // Only the config changes; the plan keeps the 4096 points it was made with, so the two disagree.
  extractor.config.frame_size = 8192;  // more than the plan holds
  auto records = extract_frame_features(extractor, tone(440.0f, 0.1f));
  ASSERT_FALSE(records.has_value());
  // The error holds the bare STFT text. The "analysis failed: " prefix appears only when the error
  // is displayed.
  EXPECT_EQ(records.error(),
            SpectrumError::analysis("STFT input limit 8192 exceeds planned frame size 4096"));
  EXPECT_EQ(spectrum_error_display(records.error()),
            "analysis failed: STFT input limit 8192 exceeds planned frame size 4096");
}

TEST(NewFeatureExtractor, ZeroFrameSizeStopsWithItsMessage) {
  // A plain try block lets the test check the message as well as the exception type.
  try {
    new_feature_extractor({.frame_size = 0, .hop = 512, .sample_rate = kRate});
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "feature extraction requires a nonzero FFT frame size");
  }
}

TEST(FrameFeatures, RecordPositionsHoldTheirMeasures) {
  // 100 Hz bins at 800 Hz / 8 points; magnitudes at 100 Hz (B2-ish) and 300 Hz.
  const std::vector<float> mags{0.0f, 4.0f, 0.0f, 2.0f, 0.0f};
  const std::vector<float> samples{2.0f, 2.0f, 0.0f, 0.0f};  // rms over the zero tail: sqrt 2
  const FrameFeatures r = frame_features(samples, mags, std::nullopt, 1.25f, 800, 8);
  const auto& v = r.values;

  const float rms = std::sqrt(2.0f);
  EXPECT_FLOAT_EQ(v[F::kRms], rms);
  EXPECT_EQ(v[F::kEnergy + 1], 1.0f) << "level is min(rms, 1)";
  EXPECT_EQ(v[F::kTimbre + 0], 1.0f);
  EXPECT_EQ(v[F::kTimeS], 1.25f);

  const float centroid = fft::spectral_centroid(mags, 800, 8);
  const float rolloff = fft::spectral_rolloff(mags, 800, 8, 0.85f);
  const float low = fft::band_energy_ratio(mags, 800, 8, 250.0f);
  // The expected values come from the shared descriptor functions, so these checks pin where each
  // measure is stored and how it is scaled, not how it is computed.
  EXPECT_EQ(v[F::kCentroidHz], centroid);
  EXPECT_EQ(v[F::kTimbre + 1], centroid / 8000.0f);
  EXPECT_EQ(v[F::kRolloffHz], rolloff);
  EXPECT_EQ(v[F::kTimbre + 3], rolloff / 16000.0f);
  // The ratio works on squared magnitudes: 16 / (16 + 4) = 0.8, where plain magnitudes would give
  // 4 / 6.
  EXPECT_FLOAT_EQ(v[F::kLowBandRatio], 0.8f);
  EXPECT_EQ(v[F::kLowBandRatio], low);
  EXPECT_EQ(v[F::kEnergy + 2], low);
  EXPECT_EQ(v[F::kTimbre + 2], low);
  EXPECT_EQ(v[F::kTuningCents], *temperament::estimate_tuning_offset_cents(mags, 800, 8));

  const auto mel = fft::mel_band_energies(mags, 800, 8);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(r.mel_bands()[i], mel[i]);

  // Two pitch classes, 2 : 1: M = 2/3, S = 1.
  const float tonal = (2.0f / 3.0f - 1.0f / 12.0f) / (2.0f / 3.0f);
  // The expected value is 0.875: 2/3 - 1/12 is 7/12, and dividing by 2/3 gives 7/8.
  EXPECT_NEAR(v[F::kTonalness], tonal, 1e-6f);
  EXPECT_EQ(v[F::kTimbre + 4], v[F::kTonalness]);

  float hi = 0.0f, lo = 0.0f;
  // Averages the lowest four and the highest four of the 16 mel bands; the contrast is the
  // distance between the two means, capped at 1.
  for (int i = 0; i < 4; ++i) lo += mel[i] / 4.0f, hi += mel[12 + i] / 4.0f;
  EXPECT_NEAR(v[F::kTimbre + 5], std::min(std::abs(hi - lo), 1.0f), 1e-6f);

  // Flux is 0 for want of a previous spectrum; the other four positions wait for normalize_flux.
  for (std::size_t p : {F::kEnergy + 0, F::kEnergy + 3, F::kFlux, F::kFluxNorm, F::kOnset}) {
    EXPECT_EQ(v[p], 0.0f) << "position " << p;
  }
}

TEST(FrameFeatures, FluxIsTheMeanRiseOverTheSharedBins) {
  const std::vector<float> now{1.0f, 3.0f, 0.0f, 5.0f};
  const std::vector<float> before{2.0f, 1.0f, 4.0f};
  const std::vector<float> samples(8, 0.1f);
  const auto flux = [&](std::optional<std::span<const float>> prev) {
    return frame_features(samples, now, prev, 0.0f, 800, 6).flux();
  };
  // The three shared bins change by -1, +2 and -4. Falls count as 0, so the mean is 2 / 3; the
  // fourth bin has no partner and enters neither the sum nor the count.
  EXPECT_FLOAT_EQ(flux(std::span<const float>(before)), 2.0f / 3.0f);
  EXPECT_EQ(flux(std::nullopt), 0.0f);
  // A previous spectrum that is present but empty shares no bins and must give 0, not 0 / 0.
  EXPECT_EQ(flux(std::span<const float>()), 0.0f);
}

TEST(FrameFeatures, QuietFrameOrEmptyProfileHasNoTonalness) {
  const std::vector<float> mags{0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  // The spectrum has one clear peak, so the 0 here comes from the silent samples alone.
  EXPECT_EQ(frame_features(std::vector<float>(4, 0.0f), mags, std::nullopt, 0.0f, 800, 8).tonalness(),
            0.0f);
  // The reverse case: loud samples, but no magnitude to build a pitch profile from.
  EXPECT_EQ(frame_features(std::vector<float>(4, 0.5f), std::vector<float>(5, 0.0f), std::nullopt,
                           0.0f, 800, 8)
                .tonalness(),
            0.0f);
  // With no samples the mean square has nothing to divide by, and rms must still be 0.
  EXPECT_EQ(frame_features({}, mags, std::nullopt, 0.0f, 800, 8).rms(), 0.0f);
}

TEST(NormalizeFlux, ScalesByTheLargestFluxAndDampsTonalOnsets) {
  std::vector<FrameFeatures> records(3);
  const float flux[] = {0.0f, 2.0f, 4.0f};
  const float tonal[] = {0.0f, 1.0f, 0.5f};
  for (int i = 0; i < 3; ++i) {
    records[i].values[F::kFlux] = flux[i];
    records[i].values[F::kTonalness] = tonal[i];
  }
  // The largest flux is 4, so 2 becomes 0.5. Full tonalness then scales that onset by 0.55 to
  // 0.275, and tonalness 0.5 scales the top one by 0.775.
  normalize_flux(records);
  const float want_norm[] = {0.0f, 0.5f, 1.0f};
  const float want_onset[] = {0.0f, 0.5f * 0.55f, 1.0f - 0.225f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(records[i].flux_norm(), want_norm[i]);
    EXPECT_EQ(records[i].values[F::kEnergy + 0], records[i].flux_norm());
    EXPECT_FLOAT_EQ(records[i].onset(), want_onset[i]);
    EXPECT_EQ(records[i].values[F::kEnergy + 3], records[i].onset());
  }

  // No flux above epsilon: everything derived from it is 0, even stale values.
  for (auto& r : records) {
    // All three fluxes are equal and not zero, so dividing by the largest would give 1 everywhere;
    // a result of 0 shows that the threshold was applied.
    r.values[F::kFlux] = 1e-8f;
    r.values[F::kFluxNorm] = 0.7f;
  }
  normalize_flux(records);
  for (const auto& r : records) {
    EXPECT_EQ(r.flux_norm(), 0.0f);
    EXPECT_EQ(r.onset(), 0.0f);
  }
}

}  // namespace
}  // namespace mln::spectrum
