/*
 * Builds unit-length templates for the 12 major and 12 minor keys by rotating one profile per
 * mode, and measures how far the best key score stands out. The functions share no state.
 */
#include "core/tempo/key_templates.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/tempo/log_targets.hpp"

namespace mln::tempo {

namespace {

// Entry 0 is the tonic, and the index counts semitones above it; rotations relies on that.
constexpr KeyTemplate kKrumhanslMajor = {6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                         2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f};
constexpr KeyTemplate kKrumhanslMinor = {6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f,
                                         2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f};
constexpr KeyTemplate kTemperleyMajor = {5.0f, 2.0f, 3.5f, 2.0f, 4.5f, 4.0f,
                                         2.0f, 4.5f, 2.0f, 3.5f, 1.5f, 4.0f};
constexpr KeyTemplate kTemperleyMinor = {5.0f, 2.0f, 3.5f, 5.0f, 2.0f, 3.5f,
                                         2.0f, 4.5f, 3.5f, 2.0f, 4.0f, 3.5f};

std::array<KeyTemplate, 12> rotations(const KeyTemplate& profile) {
  std::array<KeyTemplate, 12> out{};
  for (std::size_t k = 0; k < 12; ++k) {
    double sum = 0.0;
    for (std::size_t i = 0; i < 12; ++i) {
      // Puts the tonic of key k at pitch class k: for k = 2, class 2 gets entry 0 and class 0 gets
      // entry 10. Adding 12 first keeps the unsigned subtraction from wrapping.
      out[k][i] = profile[(i + 12 - k) % 12];
      sum += static_cast<double>(out[k][i]) * out[k][i];
    }
    const double norm = std::sqrt(sum);
    if (norm > 1e-12) {
      // Equal lengths keep a profile with larger numbers from scoring higher for that alone.
      for (float& v : out[k]) v = static_cast<float>(v / norm);
    }
  }
  return out;
}

}  // namespace

KeyTemplates key_profile_templates(bool use_alternative_profiles) {
  KeyTemplates t;
  t.major = rotations(use_alternative_profiles ? kTemperleyMajor : kKrumhanslMajor);
  t.minor = rotations(use_alternative_profiles ? kTemperleyMinor : kKrumhanslMinor);
  return t;
}

// Expects the best score first. Scores 0.9, 0.5 and 0.1 give (0.9 - 0.5) / 0.8 = 0.5.
float key_clarity(std::span<const KeyScore> scores) {
  log_debug(log_target::kKeyClarity,
            [&] { return fmt::format("Computing key clarity from {} scores", scores.size()); });
  if (scores.size() < 2) return 0.0f;
  float sum = 0.0f;
  float lo = scores[0].score;
  float hi = scores[0].score;
  for (const KeyScore& s : scores) {
    sum += s.score;
    lo = std::min(lo, s.score);
    hi = std::max(hi, s.score);
  }
  const float mean = sum / static_cast<float>(scores.size());
  const float spread = hi - lo;
  if (!(spread > 1e-10f)) return 0.0f;
  const float clarity = (scores[0].score - mean) / spread;
  // A score that is not a number leaves nothing to compare against.
  if (std::isnan(clarity)) return 0.0f;
  return std::clamp(clarity, 0.0f, 1.0f);
}

}  // namespace mln::tempo
