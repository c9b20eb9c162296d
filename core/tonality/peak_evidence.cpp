/*
 * Finds the peaks of one spectrum and turns them into a chroma, a bass pitch class and a
 * single-note flag. peak_evidence picks local maxima from the raw spectrum, reads their strength
 * from the harmonic one and fills three lists. Tonal peaks are reweighted by their overtones,
 * thinned and sorted, then add to the chroma from low to high while taking overtone shares off
 * later ones. The raw and harmonic lists feed single_note, and bass_pitch tests low peaks until
 * one passes. Both spectra must have the same length, or the result stays at its defaults.
 */
#include "core/tonality/peak_evidence.hpp"

// Index
//   helpers        tuned MIDI value, cents, pitch class of a note
//   bass_pitch
//   single_note, decay_exponent
//   peak_evidence  peak picking, harmonic support, ordering, chroma

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/temperament/pitch_class_profile.hpp"
#include "core/tonality/detail/float_order.hpp"

namespace mln::tonality {

namespace {

using detail::kEps;
constexpr std::size_t kMaxPeaks = 128;
constexpr float kPeakFloor = 0.025f;           // of the largest magnitude or weight
constexpr float kHarmonicTolerance = 1.0221924f;  // 38 cents as a frequency ratio
constexpr float kCentsTolerance = 38.0f;

float tuned_midi(float hz, float tuning_cents) noexcept {
  return temperament::midi_from_hz(hz) - tuning_cents / 100.0f;
}

float cents(float a, float b) noexcept { return 1200.0f * std::log2(a / b); }

// Remainder taken non-negative; the note saturates at the 32-bit bounds.
std::uint8_t pitch_class_of(float note) noexcept {
  const auto n = round_saturating<std::int32_t>(note);
  // C++ keeps the sign in a remainder: -1 % 12 is -1, which the added 12 turns into 11.
  return static_cast<std::uint8_t>(((n % 12) + 12) % 12);
}


// exp(-0.5 (4 d)^2) for the distance d of the tuned note from the grid.
float tuning_weight(float hz, float tuning_cents) noexcept {
  const float midi = tuned_midi(hz, tuning_cents);
  // A quarter semitone off gives d = 1 and a weight of 0.61, half a semitone gives 0.14.
  const float d = (midi - std::round(midi)) * 4.0f;
  return std::exp(-0.5f * (d * d));
}


// Strongest first, then the kept ones back in frequency order.
void order_peaks(std::vector<SpectralPeak>& peaks) {
  std::stable_sort(peaks.begin(), peaks.end(), [](const SpectralPeak& a, const SpectralPeak& b) {
    return detail::total_greater(a.weight, b.weight);
  });
  // The cut needs weight order; single_note and the overtone pass need the frequency order
  // restored below.
  if (peaks.size() > kMaxPeaks) peaks.resize(kMaxPeaks);
  std::stable_sort(peaks.begin(), peaks.end(), [](const SpectralPeak& a, const SpectralPeak& b) {
    return detail::total_less(a.freq_hz, b.freq_hz);
  });
}

// Support of the harmonic at `multiple` x f among the raw peaks (ascending
// frequency): the best of their closeness in cents times their strength
// against the reference magnitude, capped at 1.
float harmonic_support(std::span<const SpectralPeak> raw_peaks, float f, float multiple,
                       float gain, float reference) {
  const float target = multiple * f;
  const float lower = target / kHarmonicTolerance;
  const float upper = target * kHarmonicTolerance;
  auto it = std::lower_bound(raw_peaks.begin(), raw_peaks.end(), lower,
                             [](const SpectralPeak& p, float v) { return p.freq_hz < v; });
  float best = 0.0f;
  for (; it != raw_peaks.end() && it->freq_hz <= upper; ++it) {
    // With gain 4, a second harmonic at a quarter of the reference already has full strength;
    // being 19 cents off target halves its value.
    const float strength = std::min(gain * it->energy / reference, 1.0f);
    const float closeness = detail::max0(1.0f - std::fabs(cents(it->freq_hz, target)) / kCentsTolerance);
    const float value = strength * closeness;
    best = value > best ? value : best;
  }
  return std::min(best, 1.0f);
}

}  // namespace

std::optional<std::uint8_t> bass_pitch(std::span<const float> harmonic, std::span<const float> raw,
                                       std::size_t k, float freq_hz, float bin_width_hz,
                                       float tuning_cents) {
  const std::size_t length = raw.size();
  if (k == 0 || k + 1 >= length || harmonic.size() != length) return std::nullopt;
  const float peak = raw[k];
  // Negated comparisons here and below make a NaN fail the test.
  if (!(peak > kEps)) return std::nullopt;
  if (!(harmonic[k] >= 0.1f * peak)) return std::nullopt;
  const float midi = tuned_midi(freq_hz, tuning_cents);
  if (!(std::fabs(midi - std::round(midi)) <= 0.3f)) return std::nullopt;

  std::array<float, 9> around{};
  const std::size_t lo = saturating_sub(k, 4);
  const std::size_t hi = std::min(k + 5, length);
  std::copy(raw.begin() + static_cast<std::ptrdiff_t>(lo),
            raw.begin() + static_cast<std::ptrdiff_t>(hi), around.begin());
  // The peak must reach four times the median of up to nine bins around it, itself included, and
  // then 1.6 times the geometric mean of its two neighbours, which turns down broad humps.
  const float median = detail::median_at_half(std::span(around.data(), hi - lo));
  if (!(4.0f * median <= peak)) return std::nullopt;
  if (!(std::sqrt(raw[k - 1] * raw[k + 1]) * 1.6f <= peak)) return std::nullopt;

  // Half an octave either side; min(ceil + 1, L) written so it cannot wrap.
  const std::size_t band_hi =
      std::min(saturating_cast<std::size_t>(std::ceil(freq_hz * 1.4142135f / bin_width_hz)),
               length - 1) + 1;
  // At 100 Hz with 10 Hz bins the span is bins 7 to 15. Capping at band_hi stops the length below
  // from wrapping.
  const std::size_t band_lo =
      std::min(saturating_cast<std::size_t>(std::floor(freq_hz / 1.4142135f / bin_width_hz)), band_hi);
  const float loudest = detail::largest_from_zero(harmonic.subspan(band_lo, band_hi - band_lo));
  if (!(0.035f * loudest <= harmonic[k])) return std::nullopt;

  return pitch_class_of(midi);
}

void retain_strong_peaks(std::vector<SpectralPeak>& peaks, float largest_weight) {
  const float floor = kPeakFloor * largest_weight;
  std::erase_if(peaks, [floor](const SpectralPeak& p) { return p.weight < floor; });
}

float decay_exponent(const HarmonicHistogram& histogram, float largest_magnitude, float exponent) {
  if (!(histogram[3] >= kPeakFloor * largest_magnitude)) return exponent;
  // Solves h1 / h3 = 3^e for e: 9 against 1 gives 2. Taking the smaller exponent means slower
  // decay, so single_note expects stronger overtones and flags fewer as extra.
  return detail::total_min(exponent, std::log(histogram[1] / histogram[3]) / std::log(3.0f));
}

bool single_note(std::span<const SpectralPeak> peaks, float largest_magnitude) {
  if (peaks.empty()) return false;
  float total = 0.0f;
  for (const SpectralPeak& p : peaks) total += p.energy;
  if (!(total > kEps)) return false;

  const float threshold = kPeakFloor * largest_magnitude;
  // peak_evidence passes peaks in ascending frequency, so these are the eight lowest, tried in
  // turn as the fundamental.
  const std::size_t candidates = std::min<std::size_t>(peaks.size(), 8);
  for (std::size_t c = 0; c < candidates; ++c) {
    const float f0 = peaks[c].freq_hz;
    if (peaks[c].energy < 0.08f * largest_magnitude) continue;

    HarmonicHistogram h{};
    for (const SpectralPeak& p : peaks) {
      const float ratio = p.freq_hz / f0;
      const float r = std::round(ratio);
      if (r >= 1.0f && r <= 16.0f && std::fabs(cents(ratio, r)) < kCentsTolerance) {
        // r is limited to 1 to 16 and doubles as the slot, so h[3] is the energy at three times
        // f0.
        h[static_cast<std::size_t>(r)] += p.energy;
      }
    }
    float covered = 0.0f;
    for (float v : h) covered += v;
    if (!(covered / total > 0.88f)) continue;

    std::optional<float> exponent;
    // The decay comes from the second harmonic, capped by the third, or from the third alone. With
    // neither, the expected overtones are 0 and whatever exceeds twice the threshold counts as
    // extra.
    if (h[2] >= threshold) {
      exponent = decay_exponent(h, largest_magnitude, std::log(h[1] / h[2]) / std::log(2.0f));
    } else if (h[3] >= threshold) {
      exponent = std::log(h[1] / h[3]) / std::log(3.0f);
    }
    if (exponent) *exponent = detail::clamp_low(*exponent, 0.0f, 3.0f);

    float extra = 0.0f;
    std::array<bool, kPitchClasses> marked{};
    for (int n = 4; n <= 16; ++n) {
      const float expected =
          exponent ? 1.35f * h[1] / std::pow(static_cast<float>(n), *exponent) : 0.0f;
      const float residual = detail::max0(h[static_cast<std::size_t>(n)] - expected - threshold);
      if (residual > threshold) {
        extra += residual;
        // Harmonics 5 and 10 share class 4 and mark one entry, while 5 and 7 mark two (4 and 10).
        // Classes are counted from f0, not from C.
        marked[pitch_class_of(12.0f * std::log2(static_cast<float>(n)))] = true;
      }
    }
    if (extra <= 0.06f * total) return true;
    // Strong extras still pass as one note when they fall in a single class; two or more suggest
    // other notes.
    if (std::count(marked.begin(), marked.end(), true) < 2) return true;
  }
  return false;
}

PeakEvidence peak_evidence(std::span<const float> harmonic, std::span<const float> raw,
                           std::uint32_t sample_rate, float tuning_cents, std::uint64_t frame_size) {
  PeakEvidence out;
  const std::size_t length = raw.size();
  if (length < 3 || harmonic.size() != length || sample_rate == 0 || frame_size == 0) return out;

  const float max_raw = detail::largest_from_zero(raw);
  const float max_harmonic = detail::largest_from_zero(harmonic);
  const float bin_width = static_cast<float>(sample_rate) / static_cast<float>(frame_size);

  std::vector<SpectralPeak> raw_peaks;
  std::vector<SpectralPeak> harmonic_peaks;
  std::vector<SpectralPeak> tonal_peaks;
  bool bass_found = false;
  for (std::size_t k = 1; k + 1 < length; ++k) {
    // The strict left side makes a flat top count once, at its first bin.
    if (!(raw[k - 1] < raw[k] && raw[k + 1] <= raw[k])) continue;
    // Parabolic interpolation of the log magnitudes.
    const float ln_l = std::log(detail::at_least(raw[k - 1], 1e-12f));
    const float ln_c = std::log(detail::at_least(raw[k], 1e-12f));
    const float ln_r = std::log(detail::at_least(raw[k + 1], 1e-12f));
    const float curvature = ln_l - 2.0f * ln_c + ln_r;
    // Log levels -1, 0, -2 give 0.5 x 1 / -3 = -0.17, towards the stronger left side; near-zero
    // curvature would blow up the division.
    const float delta = std::fabs(curvature) > 1e-8f
                            ? detail::clamp_low(0.5f * (ln_l - ln_r) / curvature, -0.5f, 0.5f)
                            : 0.0f;
    const float f = (static_cast<float>(k) + delta) * bin_width;
    if (!(f >= 40.0f && f <= 5500.0f)) continue;

    // Local maxima lie at least two bins apart and move by at most half a bin, so the lists grow
    // in ascending frequency, as harmonic_support's binary search needs before order_peaks runs.
    if (raw[k] >= kPeakFloor * max_raw && raw[k] > kEps) raw_peaks.push_back({f, raw[k], raw[k]});
    const float h = harmonic[k];
    if (h > kEps) {
      if (h >= kPeakFloor * max_harmonic) harmonic_peaks.push_back({f, h, h});
      // A peak twice as high as both neighbours has curvature -2 ln 2 = -1.386 and full sharpness;
      // half that curvature gives shaped = 0.7 x 0.25 + 0.3 = 0.475.
      const float sharpness = detail::clamp_low(curvature / -1.3862944f, 0.0f, 1.0f);
      const float shaped = 0.7f * (sharpness * sharpness) + 0.3f;
      tonal_peaks.push_back({f, tuning_weight(f, tuning_cents) * shaped * h, h});
    }
    // The lowest qualifying peak is the bass.
    if (!bass_found && raw[k] >= 0.003f * max_raw && f <= 350.0f) {
      if (auto pc = bass_pitch(harmonic, raw, k, f, bin_width, tuning_cents)) {
        out.bass_chroma[*pc] = 1.0f;
        bass_found = true;
      }
    }
  }

  // Peaks whose second and third harmonics are present keep more weight.
  for (SpectralPeak& peak : tonal_peaks) {
    const std::size_t bin = std::min(
        saturating_cast<std::size_t>(std::round(peak.freq_hz / bin_width)), length - 1);
    const float reference = detail::at_least(raw[bin], kEps);
    float support = 0.0f;
    if (!raw_peaks.empty()) {
      const float second = harmonic_support(raw_peaks, peak.freq_hz, 2.0f, 4.0f, reference);
      const float third = harmonic_support(raw_peaks, peak.freq_hz, 3.0f, 9.0f, reference);
      // Taking the smaller asks for both harmonics; with either missing the factor below is 0.3
      // instead of up to 1.
      support = std::min(second, third);
    }
    const float weight =
        (0.3f + 0.7f * support) * tuning_weight(peak.freq_hz, tuning_cents) * peak.energy;
    // From here weight stays fixed while energy is used up by lower peaks, so their ratio tells
    // how much is left.
    peak.weight = peak.energy = weight > peak.weight ? weight : peak.weight;
  }

  float max_weight = 0.0f;
  for (const SpectralPeak& p : tonal_peaks) max_weight = p.weight > max_weight ? p.weight : max_weight;
  retain_strong_peaks(tonal_peaks, max_weight);

  order_peaks(raw_peaks);
  order_peaks(harmonic_peaks);
  order_peaks(tonal_peaks);

  out.monophonic = single_note(raw_peaks, max_raw) || single_note(harmonic_peaks, max_harmonic);

  // Each counted peak takes its overtones' share off the peaks above it.
  const float ref_hz = 440.0f * std::exp2(tuning_cents / 1200.0f);
  for (std::size_t k = 0; k < tonal_peaks.size(); ++k) {
    const SpectralPeak& base = tonal_peaks[k];
    const float z = base.energy;
    // Skips a peak that lower ones have explained to below 12% of its weight; it then takes
    // nothing off higher peaks either.
    if (z < kPeakFloor * max_weight || z < 0.12f * base.weight) continue;
    out.chroma[pitch_class_of(12.0f * std::log2(base.freq_hz / ref_hz) + 69.0f)] += z;
    for (std::size_t l = k + 1; l < tonal_peaks.size(); ++l) {
      SpectralPeak& upper = tonal_peaks[l];
      const float ratio = upper.freq_hz / base.freq_hz;
      const float r = std::round(ratio);
      if (r >= 2.0f && r <= 7.0f && std::fabs(cents(ratio, r)) < kCentsTolerance) {
        // A base of 0.9 takes 0.1 off a peak at three times its frequency, as if overtones fell by
        // 1 / r^2.
        upper.energy = detail::max0(upper.energy - z / (r * r));
      }
    }
  }

  for (PitchProfile* profile : {&out.chroma, &out.bass_chroma}) {
    float sum = 0.0f;
    for (float v : *profile) sum += v;
    if (sum > kEps) {
      for (float& v : *profile) v /= sum;
    }
  }
  return out;
}

}  // namespace mln::tonality
