/*
 * Scores the 24 keys against a pitch-class profile and judges how clearly one stands out.
 * key_score mixes a weighted sum over scale degrees with a cosine similarity to a rotated key
 * shape. window_key_candidates and key_from_profile run it over the keys, track the two highest
 * scores and take confidence from the gap between them. key_windows supplies the time spans on its
 * own.
 */
#include "core/tonality/key_scores.hpp"

#include <algorithm>
#include <cmath>

#include "core/tonality/detail/float_order.hpp"

namespace mln::tonality {
namespace {

struct DegreeWeight {
  std::uint8_t degree;
  float weight;
};

constexpr std::array<DegreeWeight, 7> kMajorWeights{
    {{0, 1.0f}, {2, 0.2f}, {4, 0.9f}, {5, 0.18f}, {7, 0.95f}, {9, 0.16f}, {11, 0.14f}}};
constexpr std::array<DegreeWeight, 7> kMinorWeights{
    {{0, 1.0f}, {2, 0.18f}, {3, 0.9f}, {5, 0.18f}, {7, 0.95f}, {8, 0.14f}, {10, 0.16f}}};

constexpr KeyMode kModes[2] = {KeyMode::Major, KeyMode::Minor};

}  // namespace

KeyScore key_score(KeyProfile p, std::uint8_t tonic, KeyMode mode) noexcept {
  if (mode != KeyMode::Major && mode != KeyMode::Minor) return {};
  const bool major = mode == KeyMode::Major;
  const auto& weights = major ? kMajorWeights : kMinorWeights;
  const auto& shape = major ? kMajorKeyProfile : kMinorKeyProfile;
  const unsigned t = tonic % 12u;

  float weighted = 0.0f;
  // For tonic 7, degree 7 reads p[2]. This part grows with the size of the profile, while the
  // cosine below does not.
  for (const auto& w : weights) weighted += w.weight * p[(t + w.degree) % 12];
  weighted *= 0.65f;

  std::array<float, 12> rotated{};
  for (unsigned i = 0; i < 12; ++i) rotated[(t + i) % 12] = shape[i];
  float dot = 0.0f;
  float pp = 0.0f;
  float rr = 0.0f;
  for (unsigned i = 0; i < 12; ++i) {
    dot += rotated[i] * p[i];
    pp += p[i] * p[i];
    rr += rotated[i] * rotated[i];
  }
  float part = 0.0f;
  // An all-zero profile would divide 0 by 0, so it keeps a share of 0.
  if (pp > detail::kEps && rr > detail::kEps) part = 0.35f * dot / (std::sqrt(rr) * std::sqrt(pp));
  return {weighted + part, part};
}

std::vector<KeyWindow> key_windows(const KeyTrackingConfig& config, float duration_s) {
  // +inf would never end, NaN never starts.
  if (!std::isfinite(duration_s) || duration_s <= 0.0f) return {};
  const float len = detail::clamp_low(config.window_s, 4.0f, 12.0f);
  if (len >= duration_s) return {{0.0f, duration_s}};
  const float step = std::max(0.5f * len, 1.0f);
  std::vector<KeyWindow> windows;
  float t = 0.0f;
  // For 10 s and 4 s windows this gives 0-4, 2-6, 4-8, 6-10 and a short 8-10.
  while (true) {
    windows.push_back({t, std::min(t + len, duration_s)});
    const float next = t + step;
    // Past 2^25 s the step no longer moves t in f32.
    if (!(next > t)) break;
    t = next;
    if (!(duration_s > t)) break;
  }
  return windows;
}

std::vector<KeySegment> window_key_candidates(KeyProfile profile, const KeyTrackingConfig& config,
                                              std::string_view label, float strength, float energy) {
  KeySegment blank;
  blank.label = std::string(label);
  if (strength < 0.03f || energy < config.min_energy) return {blank};

  const float scale = std::max(strength, 0.15f);
  float best = 0.0f;
  float second = 0.0f;
  std::array<float, 24> scores{};
  for (std::uint8_t t = 0; t < 12; ++t) {
    for (int m = 0; m < 2; ++m) {
      const float s = key_score(profile, t, kModes[m]).score * scale;
      if (s > best) {
        second = best;
        best = s;
      } else if (s > second) {
        second = s;
      }
      scores[t * 2u + m] = s;
    }
  }
  const float certainty = detail::clamp_low(strength, 0.0f, 1.0f);
  std::vector<KeySegment> out;
  out.reserve(25);
  for (std::uint8_t t = 0; t < 12; ++t) {
    for (int m = 0; m < 2; ++m) {
      const float s = scores[t * 2u + m];
      KeySegment c = blank;
      c.mode = kModes[m];
      c.tonic = t;
      // Subtracting the runner-up leaves just a clear winner above 0: scores 0.5 and 0.4 at
      // certainty 1 give it 0.2 and the rest 0, and a tie at the top gives 0 to both.
      c.confidence = (s > detail::kEps ? std::min(detail::max0(s - second) / s, 1.0f) : 0.0f) * certainty;
      out.push_back(std::move(c));
    }
  }
  // The strength scale cancels in the ratio above but counts here: at strength 0.15 or less, an
  // unscaled best below about 0.53 gives the no-key candidate 0.5.
  blank.confidence = best < 0.08f ? 0.5f : 0.0f;
  out.push_back(std::move(blank));
  return out;
}

KeyEstimate key_from_profile(KeyProfile profile, std::string_view label) {
  float best = 0.0f;
  float second = 0.0f;
  KeyMode mode = KeyMode::NoKey;
  std::uint8_t tonic = 0;
  for (std::uint8_t t = 0; t < 12; ++t) {
    for (KeyMode m : kModes) {
      const float s = key_score(profile, t, m).score;
      // The strict test keeps the first of equal scores, in tonic order with Major before Minor; a
      // tie at the top then shows as confidence 0.
      if (s > best) {
        second = best;
        best = s;
        mode = m;
        tonic = t;
      } else if (s > second) {
        second = s;
      }
    }
  }
  if (!(best > detail::kEps)) return no_key(label);
  return {std::string(label), std::min(detail::max0(best - second) / best, 1.0f), mode, tonic};
}

KeyEstimate no_key(std::string_view label) { return {std::string(label), 0.0f, KeyMode::NoKey, 0}; }

}  // namespace mln::tonality
