/*
 * Turns a run of audio samples into one feature record per analysis frame. new_feature_extractor
 * checks the configuration and plans the FFT; extract_frame_features then walks the frames and has
 * frame_features fill a record from the samples, the spectrum and the spectrum before it. Flux and
 * onset strength are relative to the loudest change in the whole run, so normalize_flux writes
 * those slots in a second pass once all records exist.
 */
#include "core/spectrum/frame_features.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "core/fft/mel_bands.hpp"
#include "core/fft/spectral_descriptors.hpp"
#include "core/temperament/pitch_class_profile.hpp"
#include "core/temperament/tuning_offset.hpp"

namespace mln::spectrum {

namespace {

// Levels at or below this count as silence, which keeps ratios from being formed over almost
// nothing.
constexpr float kEpsilon = fft::kSpectrumEpsilon;

float clamp01(float v) noexcept { return std::clamp(v, 0.0f, 1.0f); }

// The span must not be empty, since the sum is divided by its length; the calls here pass four
// bands each.
float mean_of(std::span<const float> v) noexcept {
  float sum = 0.0f;
  for (float x : v) sum += x;
  return sum / static_cast<float>(v.size());
}

}  // namespace

std::string SpectrumError::message() const { return fmt::format("analysis failed: {}", detail_); }

std::string spectrum_error_display(const SpectrumError& error) { return error.message(); }

// A bad configuration is treated as a programming error and throws, whereas a failure during
// analysis comes back as an error value.
FeatureExtractor new_feature_extractor(const fft::FrameConfig& config) {
  if (config.frame_size == 0) {
    throw std::logic_error("feature extraction requires a nonzero FFT frame size");
  }
  auto plan = fft::new_stft_plan(config.frame_size);
  if (!plan) {
    throw std::logic_error(fmt::format("feature extraction could not plan its FFT: {}",
                                       plan.error().message()));
  }
  return FeatureExtractor{.plan = std::move(*plan), .config = config};
}

FrameFeatures frame_features(std::span<const float> samples, std::span<const float> magnitudes,
                             std::optional<std::span<const float>> previous, float time_s,
                             std::uint32_t sample_rate, std::uint64_t fft_size) {
  float rms = 0.0f;
  if (!samples.empty()) {
    float energy = 0.0f;
    for (float x : samples) energy += x * x;
    rms = std::sqrt(energy / static_cast<float>(samples.size()));
  }

  const float centroid = fft::spectral_centroid(magnitudes, sample_rate, fft_size);
  const float low_band = fft::band_energy_ratio(magnitudes, sample_rate, fft_size, 250.0f);
  const float rolloff = fft::spectral_rolloff(magnitudes, sample_rate, fft_size, 0.85f);

  // Flux is the mean rise per bin; falling bins count as zero. From {1, 2} to {3, 1} the rise is 2
  // and the flux 1. The first frame has no predecessor and gets 0.
  float flux = 0.0f;
  if (previous) {
    const std::size_t m = std::min(previous->size(), magnitudes.size());
    if (m > 0) {
      float rise = 0.0f;
      for (std::size_t k = 0; k < m; ++k) rise += std::fmax(magnitudes[k] - (*previous)[k], 0.0f);
      flux = rise / static_cast<float>(m);
    }
  }

  const float tuning =
      temperament::estimate_tuning_offset_cents(magnitudes, sample_rate, fft_size).value_or(0.0f);
  const auto chroma =
      temperament::pitch_class_profile(magnitudes, sample_rate, fft_size, 20.0f, 5000.0f);
  const auto mel = fft::mel_band_energies(magnitudes, sample_rate, fft_size);

  float tonalness = 0.0f;
  float chroma_sum = 0.0f;
  float chroma_max = 0.0f;
  for (float c : chroma) {
    chroma_sum += c;
    chroma_max = std::fmax(chroma_max, c);
  }
  // Measures how far the strongest pitch class stands above the mean, as a share of its own
  // height. A single active class gives 1 - 1/12 = 0.92 and a flat profile gives 0. Near-silent
  // frames stay at 0.
  if (rms > kEpsilon && chroma_sum > kEpsilon) {
    tonalness = clamp01(std::fmax(chroma_max - chroma_sum / 12.0f, 0.0f) /
                        std::fmax(chroma_max, kEpsilon));
  }

  // Compares the mean of bands 12 to 15 with that of bands 0 to 3, so at least 16 bands are
  // required.
  const std::span<const float> mel_view(mel);
  const float contrast =
      std::fmin(std::fabs(mean_of(mel_view.subspan(12, 4)) - mean_of(mel_view.first(4))), 1.0f);

  // kEnergy + 0, kEnergy + 3, kFluxNorm and kOnset are not written here; they have no final value
  // until normalize_flux has run.
  FrameFeatures r;
  auto& v = r.values;
  std::copy(mel.begin(), mel.end(), v.begin() + FrameFeatures::kMelBands);
  std::copy(chroma.begin(), chroma.end(), v.begin() + FrameFeatures::kChroma);
  // The grouped slots hold values limited to 1, while kRms and the other single slots below keep
  // the raw measurements.
  const float level = std::fmin(rms, 1.0f);
  v[FrameFeatures::kEnergy + 1] = level;
  v[FrameFeatures::kEnergy + 2] = clamp01(low_band);
  v[FrameFeatures::kTimbre + 0] = level;
  // Scaled so that 8000 Hz and above read as 1; a centroid of 2000 Hz gives 0.25.
  v[FrameFeatures::kTimbre + 1] = clamp01(centroid / 8000.0f);
  v[FrameFeatures::kTimbre + 2] = clamp01(low_band);
  v[FrameFeatures::kTimbre + 3] = clamp01(rolloff / 16000.0f);
  v[FrameFeatures::kTimbre + 4] = tonalness;
  v[FrameFeatures::kTimbre + 5] = contrast;
  v[FrameFeatures::kTimeS] = time_s;
  v[FrameFeatures::kRms] = rms;
  v[FrameFeatures::kCentroidHz] = centroid;
  v[FrameFeatures::kFlux] = flux;
  v[FrameFeatures::kLowBandRatio] = low_band;
  v[FrameFeatures::kRolloffHz] = rolloff;
  v[FrameFeatures::kTuningCents] = tuning;
  v[FrameFeatures::kTonalness] = tonalness;
  return r;
}

// Needs the records of the whole run at once, because the largest flux must be known before any
// record can be scaled.
void normalize_flux(std::span<FrameFeatures> records) noexcept {
  float largest = 0.0f;
  for (const FrameFeatures& r : records) largest = std::fmax(largest, r.flux());

  for (FrameFeatures& r : records) {
    float flux_norm = 0.0f;
    float onset = 0.0f;
    // Without a noticeable change anywhere, both values stay 0 instead of blowing noise up to full
    // scale. Otherwise a frame with half the largest flux and tonalness 0.8 gets onset (1 - 0.36)
    // x 0.5 = 0.32.
    if (largest > kEpsilon) {
      flux_norm = clamp01(r.flux() / largest);
      // Tonal frames damp the onset strength by up to 45 %.
      onset = clamp01((1.0f - 0.45f * r.tonalness()) * flux_norm);
    }
    r.values[FrameFeatures::kEnergy + 0] = flux_norm;
    r.values[FrameFeatures::kFluxNorm] = flux_norm;
    r.values[FrameFeatures::kEnergy + 3] = onset;
    r.values[FrameFeatures::kOnset] = onset;
  }
}

Result<std::vector<FrameFeatures>, SpectrumError> extract_frame_features(
    const FeatureExtractor& extractor, std::span<const float> samples) {
  std::vector<FrameFeatures> records;
  records.reserve(fft::frame_count(samples.size(), extractor.config));

  // Each spectrum is kept only until the next frame has used it for the flux.
  std::vector<float> previous;
  bool have_previous = false;
  auto walk = fft::for_each_stft_frame(
      extractor.plan, samples, extractor.config, [&](const fft::StftFrame& frame) {
        records.push_back(frame_features(
            frame.samples, frame.magnitudes,
            have_previous ? std::optional<std::span<const float>>(previous) : std::nullopt,
            frame.time_s, extractor.config.sample_rate, extractor.plan.frame_size));
        // The copy must come after the record is built, or the frame would be compared with itself
        // and its flux would be 0.
        previous.assign(frame.magnitudes.begin(), frame.magnitudes.end());
        have_previous = true;
      });
  // A failed walk discards the records gathered so far, so callers never receive unnormalized
  // ones.
  if (!walk) return std::unexpected(SpectrumError::analysis(walk.error().message()));

  normalize_flux(records);
  return records;
}

}  // namespace mln::spectrum
