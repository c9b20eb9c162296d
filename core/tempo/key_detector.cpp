/*
 * Scores 24 keys against chroma vectors and turns the scores into a ranked list, a chosen key and
 * a confidence. detect_key is the base step: it validates the input, fills a tally with major keys
 * at 0 to 11 and minor ones at 12 to 23, evens out the two modes, boosts fifth neighbours and
 * sorts. The ensemble and mode-aware forms rework its ranked scores, and the multi-scale form runs
 * one of the detectors per segment and averages the results. No state outlives a call, and errors
 * travel up unchanged.
 */
#include "core/tempo/key_detector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/tempo/float_order.hpp"
#include "core/tempo/log_targets.hpp"

namespace mln::tempo {

namespace {

constexpr auto kTarget = log_target::kKeyDetector;

// Index 0 to 11 picks a major template and 12 to 23 a minor one. The tally must use the same
// order, because detect_key stores a score under this index and reads its key back with
// KeyTally::key_at.
const KeyTemplate& template_of(const KeyTemplates& t, std::size_t index) {
  return index < 12 ? t.major[index] : t.minor[index - 12];
}

// Stability matters on ties: equal scores stay in the order they came in, which for a fresh tally
// puts major keys before minor ones.
void sort_ranked(std::vector<KeyScore>& scores) {
  std::stable_sort(scores.begin(), scores.end(), [](const KeyScore& a, const KeyScore& b) {
    return greater_nan_last(a.score, b.score);
  });
}

std::vector<KeyScore> tally_to_list(const KeyTally& tally) {
  std::vector<KeyScore> out;
  out.reserve(24);
  for (std::size_t i = 0; i < 24; ++i) out.push_back({KeyTally::key_at(i), tally.scores[i]});
  return out;
}

// Looks the key up instead of taking the first entry, because the mode-aware form may choose a key
// that isn't on top. Scores of 1.2 for the key and 0.9 for the best other give (1.2 - 0.9) / 1.2 =
// 0.25.
float confidence_of(std::span<const KeyScore> ranked, MusicalKey key) {
  float s0 = 0.0f;
  float s1 = -std::numeric_limits<float>::infinity();
  bool other = false;
  for (const KeyScore& s : ranked) {
    if (s.key == key) {
      s0 = s.score;
    } else if (!other || s.score > s1) {
      s1 = s.score;
      other = true;
    }
  }
  if (!(s0 > 0.0f) || !other) return 0.0f;
  const float c = (s0 - s1) / s0;
  // A key that trails its rival gives a negative ratio and ends at 0, and a negative rival gives
  // one above 1 and ends at 1.
  return std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
}

std::vector<KeyScore> first_three(std::span<const KeyScore> ranked) {
  return {ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, ranked.size()))};
}

// A ranked list whose first entry is the key, scored against the second.
KeyDetection from_ranked(std::vector<KeyScore> ranked) {
  KeyDetection d;
  d.key = ranked.front().key;
  d.confidence = confidence_of(ranked, d.key);
  d.top = first_three(ranked);
  d.ranked = std::move(ranked);
  return d;
}

Result<void, DspError> check_chroma(std::span<const std::vector<float>> chroma, FrameWeights weights) {
  if (chroma.empty()) return invalid_input("Empty chroma vectors");
  if (chroma[0].size() != 12) {
    return invalid_input(fmt::format("Chroma vectors must have 12 elements, got {}", chroma[0].size()));
  }
  for (std::size_t i = 1; i < chroma.size(); ++i) {
    if (chroma[i].size() != 12) {
      return invalid_input(
          fmt::format("Chroma vector at index {} has {} elements, expected 12", i, chroma[i].size()));
    }
  }
  if (weights && weights->size() != chroma.size()) {
    return invalid_input(fmt::format("frame_weights length mismatch: got {}, expected {}",
                                     weights->size(), chroma.size()));
  }
  return {};
}

// The best key of one mode in the tally; on equal scores the later tonic.
std::size_t best_of_mode(const KeyTally& tally, std::size_t offset) {
  std::size_t best = offset;
  for (std::size_t i = offset + 1; i < offset + 12; ++i) {
    if (!(tally.scores[best] > tally.scores[i])) best = i;
  }
  return best;
}

// Multiplying by 7 modulo 12 turns semitones into places on the circle of fifths. Tonics 0 and 5
// land on 0 and 11, and the shorter way round is min(11, 1) = 1.
std::size_t fifths_distance(std::size_t a, std::size_t b) {
  const std::size_t pa = 7 * a % 12;
  const std::size_t pb = 7 * b % 12;
  const std::size_t d = pa > pb ? pa - pb : pb - pa;
  return std::min(d, 12 - d);
}

struct ModeProfile {
  std::array<float, 12> profile{};
  float total_weight = 0.0f;
};

// Picks frames just as template_score does, then scales the twelve sums to add up to 1, so that
// degrees can be compared as shares. The raw weight sum stays in total_weight, where 0 tells the
// caller that no frame counted.
ModeProfile weighted_profile(std::span<const std::vector<float>> chroma, FrameWeights weights) {
  ModeProfile p;
  const std::size_t used = weights ? std::min(weights->size(), chroma.size()) : chroma.size();
  for (std::size_t i = 0; i < used; ++i) {
    const float w = weights ? (*weights)[i] : 1.0f;
    if (!(w > 0.0f)) continue;
    for (std::size_t k = 0; k < 12 && k < chroma[i].size(); ++k) p.profile[k] += w * chroma[i][k];
    p.total_weight += w;
  }
  float sum = 0.0f;
  for (const float v : p.profile) sum += v;
  if (sum > 1e-9f) {
    for (float& v : p.profile) v /= sum;
  }
  return p;
}

float score_in(std::span<const KeyScore> scores, MusicalKey key) {
  for (const KeyScore& s : scores) {
    if (s.key == key) return s.score;
  }
  return 0.0f;
}

}  // namespace

float template_score(std::span<const std::vector<float>> chroma, FrameWeights weights,
                     const KeyTemplate& key_template) {
  const std::size_t used = weights ? std::min(weights->size(), chroma.size()) : chroma.size();
  float total = 0.0f;
  for (std::size_t i = 0; i < used; ++i) {
    const float w = weights ? (*weights)[i] : 1.0f;
    // Written as a negation so that a NaN weight is skipped too.
    if (!(w > 0.0f)) continue;
    float dot = 0.0f;
    for (std::size_t k = 0; k < 12 && k < chroma[i].size(); ++k) dot += chroma[i][k] * key_template[k];
    total += w * dot;
  }
  return total;
}

Result<KeyDetection, DspError> detect_key(std::span<const std::vector<float>> chroma,
                                          const KeyTemplates& templates, FrameWeights weights) {
  log_debug(kTarget, [&] {
    return fmt::format("Detecting key from {} chroma vectors (weighted={})", chroma.size(),
                       weights.has_value());
  });
  if (auto ok = check_chroma(chroma, weights); !ok) return std::unexpected(ok.error());

  KeyTally tally;
  for (std::size_t i = 0; i < 24; ++i) {
    tally.scores[i] = template_score(chroma, weights, template_of(templates, i));
  }

  const std::size_t best_major = best_of_mode(tally, 0);
  const std::size_t best_minor = best_of_mode(tally, 12);
  const float top_major = tally.scores[best_major];
  const float top_minor = tally.scores[best_minor];
  // Each mode is scaled by its own best, so both leaders stand at 1 and the modes compete on equal
  // terms. If either best is not above 1e-9, as with all-zero chroma, the raw scores stay.
  if (top_major > 1e-9f && top_minor > 1e-9f) {
    for (std::size_t i = 0; i < 12; ++i) tally.scores[i] /= top_major;
    for (std::size_t i = 12; i < 24; ++i) tally.scores[i] /= top_minor;
  }

  // The fifth-neighbour boost: the best key of each mode and its neighbours
  // on the circle of fifths.
  for (const std::size_t offset : {std::size_t{0}, std::size_t{12}}) {
    const std::size_t best = offset == 0 ? best_major : best_minor;
    // Taken before the loop raises the best key itself. With s = 1 the best gains 0.2, a neighbour
    // one fifth away 0.1 and one two fifths away 0.
    const float s = tally.scores[best];
    if (!(s > 1e-9f)) continue;
    for (std::size_t i = offset; i < offset + 12; ++i) {
      const std::size_t d = fifths_distance(i - offset, best - offset);
      if (d <= 2) tally.scores[i] += s * 0.2f * (1.0f - 0.5f * static_cast<float>(d));
    }
  }

  std::vector<KeyScore> ranked = tally_to_list(tally);
  sort_ranked(ranked);

  // Close runners-up put the key to a vote among the three best. On equal
  // votes the first of the ranked list wins, so the vote names the key that
  // would win without it (on the 1.2 tie of the best major and minor keys,
  // the major one).
  const float s0 = ranked[0].score;
  const bool vote = ranked[1].score >= 0.95f * s0 && ranked[2].score >= 0.9f * 0.95f * s0;
  std::size_t chosen = 0;
  if (vote && s0 > 0.0f) {
    float best_vote = ranked[0].score / s0;
    for (std::size_t i = 1; i < 3; ++i) {
      const float v = ranked[i].score / s0;
      if (v > best_vote) {
        best_vote = v;
        chosen = i;
      }
    }
  }

  KeyDetection d;
  d.key = ranked[chosen].key;
  d.confidence = confidence_of(ranked, d.key);
  d.top = first_three(ranked);
  const float score = ranked[chosen].score;
  d.ranked = std::move(ranked);
  log_debug(kTarget, [&] {
    return fmt::format("Detected key: {}, score: {}, confidence: {} (weighted voting: {})",
                       key_diagnostic_text(d.key), plain_text(score), plain_text(d.confidence),
                       vote);
  });
  return d;
}

Result<KeyDetection, DspError> detect_key_ensemble(std::span<const std::vector<float>> chroma,
                                                   FrameWeights weights, float kk_weight,
                                                   float temp_weight) {
  const float sum = kk_weight + temp_weight;
  const float w_kk = sum > 1e-9f ? kk_weight / sum : 0.5f;
  const float w_temp = sum > 1e-9f ? temp_weight / sum : 0.5f;
  auto kk = detect_key(chroma, key_profile_templates(false), weights);
  if (!kk) return std::unexpected(kk.error());
  auto temp = detect_key(chroma, key_profile_templates(true), weights);
  if (!temp) return std::unexpected(temp.error());

  KeyTally tally;
  for (std::size_t i = 0; i < 24; ++i) {
    const MusicalKey key = KeyTally::key_at(i);
    // Looked up by key, since each detector sorted its own list and equal positions no longer mean
    // equal keys.
    tally.scores[i] = w_temp * score_in(temp->ranked, key) + w_kk * score_in(kk->ranked, key);
  }
  std::vector<KeyScore> ranked = tally_to_list(tally);
  sort_ranked(ranked);
  KeyDetection d = from_ranked(std::move(ranked));
  log_debug(kTarget, [&] {
    return fmt::format("Ensemble detected key: {}, score: {}, confidence: {} (KK: {}, Temp: {})",
                       key_diagnostic_text(d.key), plain_text(d.ranked.front().score),
                       plain_text(d.confidence), plain_text(kk->confidence),
                       plain_text(temp->confidence));
  });
  return d;
}

Result<KeyDetection, DspError> detect_key_mode_aware(std::span<const std::vector<float>> chroma,
                                                     const KeyTemplates& templates,
                                                     FrameWeights weights, float margin,
                                                     float switch_ratio, float leading_weight,
                                                     bool leading_tone) {
  auto r = detect_key(chroma, templates, weights);
  if (!r) return r;
  const float f = std::clamp(switch_ratio, 0.0f, 1.0f);
  // With no leading-tone step and a ratio of 0, nothing below could change the result.
  if (!leading_tone && f == 0.0f) return r;
  const ModeProfile mp = weighted_profile(chroma, weights);
  if (mp.total_weight <= 1e-9f) return r;
  const auto& p = mp.profile;
  const auto at = [&](std::uint32_t i) { return p[i % 12]; };

  std::vector<KeyScore> ranked = r->ranked;
  if (leading_tone && leading_weight > 0.0f) {
    for (KeyScore& s : ranked) {
      if (s.key.mode != KeyMode::Minor) continue;
      // For tonic 9 these are entries 8 and 7. The difference is negative when the flat seventh is
      // stronger, so a minor key can lose score here too. The profile holds shares, so
      // total_weight sets the scale: leading_weight 0.1, 100 frames of weight 1 and a difference
      // of 0.02 add 0.2.
      s.score += leading_weight * mp.total_weight * (at(s.key.tonic + 11) - at(s.key.tonic + 10));
    }
    sort_ranked(ranked);
  }

  const std::uint32_t t = ranked.front().key.tonic % 12;
  const KeyMode m = ranked.front().key.mode;
  const float margin_pos = std::max(margin, 0.0f);
  const float w = 1.0f + margin_pos;
  float minor_evidence = 0.0f;
  float major_evidence = 0.0f;
  // Each degree's minor form against its major one; the third counts double.
  const auto weigh = [&](std::uint32_t minor_degree, std::uint32_t major_degree, float factor) {
    const float lo = at(t + minor_degree);
    const float hi = at(t + major_degree);
    // A degree within the margin counts for neither side. With margin 0.1, shares of 0.12 and 0.10
    // pass, as 0.12 exceeds 0.11, and add 0.02 times the factor; 0.105 against 0.10 adds nothing.
    if (lo > w * hi) {
      minor_evidence += factor * std::abs(lo - hi);
    } else if (hi > w * lo) {
      major_evidence += factor * std::abs(lo - hi);
    }
  };
  weigh(3, 4, 2.0f);
  weigh(8, 9, 1.0f);
  weigh(10, 11, 1.0f);

  KeyMode chosen_mode = m;
  // Only the parallel key, on the same tonic, can take over. With a minor best at 1.2 and a ratio
  // of 0.8, its major needs at least 0.96 as well as the stronger evidence. A ratio of 0 turns the
  // switch off instead of dropping the score limit.
  if (minor_evidence + major_evidence > 1e-9f && f > 0.0f) {
    const float k = 1.0f + 0.5f * margin_pos;
    const float major_t = score_in(ranked, MusicalKey::major(t));
    const float minor_t = score_in(ranked, MusicalKey::minor(t));
    if (m == KeyMode::Minor && major_evidence > k * minor_evidence && minor_t > 0.0f &&
        major_t >= f * minor_t) {
      chosen_mode = KeyMode::Major;
    } else if (m == KeyMode::Major && minor_evidence > k * major_evidence && major_t > 0.0f &&
               minor_t >= f * major_t) {
      chosen_mode = KeyMode::Minor;
    }
  }

  KeyDetection d;
  d.key = {chosen_mode, t};
  // After a turn this is 0, because the key left behind still tops the list and scores at least as
  // much.
  d.confidence = confidence_of(ranked, d.key);
  d.top = first_three(ranked);
  const auto in_top = std::find_if(d.top.begin(), d.top.end(),
                                   [&](const KeyScore& s) { return s.key == d.key; });
  // The chosen key may rank below third. It then takes the last place, which keeps the top list in
  // descending order.
  if (in_top == d.top.end()) {
    const KeyScore chosen{d.key, score_in(ranked, d.key)};
    if (d.top.size() < 3) {
      d.top.push_back(chosen);
    } else {
      d.top[2] = chosen;
    }
  }
  d.ranked = std::move(ranked);
  return d;
}

Result<KeyDetection, DspError> detect_key_multi_scale(std::span<const std::vector<float>> chroma,
                                                      const KeyTemplates& templates,
                                                      FrameWeights weights,
                                                      const MultiScaleKeyParams& params) {
  if (chroma.empty()) return invalid_input("Empty chroma vectors");
  if (params.segment_lengths.empty()) {
    return invalid_input("No segment lengths provided for multi-scale detection");
  }
  const bool mode_aware = params.mode_check || params.leading_tone;
  const float leading_weight = params.mode_check ? params.leading_weight : 0.0f;
  const auto detect = [&](std::span<const std::vector<float>> part, FrameWeights part_weights) {
    if (mode_aware) {
      return detect_key_mode_aware(part, templates, part_weights, params.margin,
                                   params.switch_ratio, leading_weight, params.leading_tone);
    }
    return detect_key(part, templates, part_weights);
  };

  KeyTally accumulator;
  std::size_t counted = 0;
  float total = 0.0f;
  // A hop of 0 would keep the segment loop on the same start for ever.
  const std::size_t step = std::max<std::size_t>(params.segment_hop, 1);
  const std::size_t count = chroma.size();
  for (std::size_t g_index = 0; g_index < params.segment_lengths.size(); ++g_index) {
    const std::size_t g = params.segment_lengths[g_index];
    if (g == 0 || g > count) continue;
    float segment_weight = 1.0f;
    if (params.segment_weights) {
      const auto& sw = *params.segment_weights;
      segment_weight = g_index < sw.size() ? sw[g_index] : 1.0f;
      if (!(segment_weight > 0.0f)) continue;
    }
    // Only full segments run. With 10 vectors, length 4 and hop 4 the starts are 0 and 4, and the
    // last two vectors have no vote at this length.
    for (std::size_t start = 0; start + g <= count; start += step) {
      FrameWeights part_weights;
      if (weights && weights->size() >= start + g) part_weights = weights->subspan(start, g);
      auto r = detect(chroma.subspan(start, g), part_weights);
      if (!r) return r;
      const float e = key_clarity(r->ranked);
      if (!(e >= params.min_clarity)) continue;
      ++counted;
      total += e * segment_weight;
      // The whole ranked list votes, not only the segment's best key. Dividing by total later
      // makes this a weighted mean: scores 1.2 and 1.0 at clarities 0.6 and 0.2 and weight 1 give
      // (0.72 + 0.2) / 0.8 = 1.15.
      for (const KeyScore& s : r->ranked) accumulator[s.key] += s.score * e * segment_weight;
    }
  }

  if (counted > 0 && total > 1e-12f) {
    for (float& s : accumulator.scores) s /= total;
    std::vector<KeyScore> ranked = tally_to_list(accumulator);
    sort_ranked(ranked);
    return from_ranked(std::move(ranked));
  }
  // Also reached when every length was skipped, in which case the input checks in detect_key run
  // here for the first time.
  return detect(chroma, weights);
}

}  // namespace mln::tempo
