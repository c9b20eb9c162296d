/*
 * Adjusts the ranked candidate lists in place, ahead of the decoding. recurrence_bonus first
 * counts confident top chords over the frames and only then raises scores, so its own bonus cannot
 * feed the count. fuse_chord_model works on one list: it averages the model posteriors over a time
 * span and turns them into log terms for the scores and a factor for the confidences. Neither
 * re-sorts, so afterwards the front of a list need not have the highest score.
 */
#include "core/tonality/candidate_reinforcement.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/tonality/detail/float_order.hpp"

namespace mln::tonality {

namespace {

using detail::kEps;
// Lowest posterior that enters a logarithm; log(1e-4) is about -9.2, so a class the model rules
// out costs a finite amount.
constexpr float kLogFloor = 1e-4f;



// The model quality that scores a kind; none for the kinds the model lacks.
std::optional<std::size_t> model_quality(ChordKind kind) noexcept {
  // The numbers are offsets into a root's block of 14 classes, so they must follow the model's
  // class order, not that of ChordKind.
  switch (kind) {
    case ChordKind::Minor: return 0;
    case ChordKind::Major: return 1;
    case ChordKind::Diminished: return 2;
    case ChordKind::Augmented: return 3;
    case ChordKind::Minor6: return 4;
    case ChordKind::Six: return 5;
    case ChordKind::Minor7: return 6;
    case ChordKind::MinorMajor7: return 7;
    case ChordKind::Major7: return 8;
    case ChordKind::Dominant7: return 9;
    case ChordKind::Diminished7: return 10;
    case ChordKind::HalfDiminished7: return 11;
    case ChordKind::Sus2: return 12;
    case ChordKind::Sus4: return 13;
    default: return std::nullopt;
  }
}

bool has_third(ChordKind kind) noexcept {
  for (const TemplateTone& tone : chord_template(kind).tones) {
    if (tone.interval == 3 || tone.interval == 4) return true;
  }
  return false;
}

bool tones_reach(std::span<const float, kPitchClasses> chroma, const ChordCandidate& c,
                 float threshold, bool strictly) noexcept {
  for (const TemplateTone& tone : chord_template(c.kind).tones) {
    const float v = chroma[(c.root + tone.interval) % kPitchClasses];
    // Both tests are negated so that a NaN bin counts as missing. A kind without tones would pass,
    // so the callers check for a chord first.
    if (strictly ? !(v > threshold) : !(v >= threshold)) return false;
  }
  return true;
}

}  // namespace

void recurrence_bonus(std::span<const FrameEvidence> frames,
                      std::span<std::vector<ChordCandidate>> lists) {
  std::array<std::array<float, kChordKindCount>, kPitchClasses> count{};
  const std::size_t n = std::min(frames.size(), lists.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (lists[i].empty()) continue;
    const ChordCandidate& top = lists[i].front();
    if (!(top.confidence > 0.82f) || !top.is_chord()) continue;
    const auto& chroma = frames[i].chroma;
    const float held = template_chroma_sum(chroma, top.root, top.kind);
    const float floor = 0.04f * detail::largest_from_zero(chroma);
    if (held > 0.8f && tones_reach(chroma, top, floor, true)) {
      count[top.root % kPitchClasses][static_cast<std::size_t>(top.kind)] += 1.0f;
    }
  }

  std::array<float, kPitchClasses> most{};
  for (std::size_t r = 0; r < kPitchClasses; ++r) {
    for (float c : count[r]) most[r] = c > most[r] ? c : most[r];
  }
  for (std::vector<ChordCandidate>& list : lists) {
    for (ChordCandidate& c : list) {
      if (!c.is_chord()) continue;
      const std::size_t r = c.root % kPitchClasses;
      // Below five sightings of its commonest kind a root gets nothing. With 16 major and 4 minor
      // frames on a root, major gains 0.08, minor 0.04 and its other kinds 0.
      if (most[r] >= 5.0f) {
        c.score += 0.08f * std::sqrt(count[r][static_cast<std::size_t>(c.kind)] / most[r]);
      }
    }
  }
}

void fuse_chord_model(std::span<ChordCandidate> candidates,
                      std::span<const ChordModelFrame> model_frames, float t0, float t1,
                      std::span<const float, kPitchClasses> chroma) {
  if (model_frames.empty()) return;
  if (std::none_of(candidates.begin(), candidates.end(),
                   [](const ChordCandidate& c) { return c.is_chord(); })) {
    return;
  }
  // A NaN edge counts as the frame's own edge.
  auto end_of = [t1](const ChordModelFrame& m) { return std::isnan(m.end_s) ? t1 : m.end_s; };
  auto start_of = [t0](const ChordModelFrame& m) { return std::isnan(m.start_s) ? t0 : m.start_s; };

  // First frame ending after t0; a plain bisection stays in range on any order.
  std::size_t lo = 0;
  std::size_t hi = model_frames.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (end_of(model_frames[mid]) > t0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }

  std::array<float, kChordModelClasses> acc{};
  float total = 0.0f;
  for (std::size_t j = lo; j < model_frames.size() && start_of(model_frames[j]) < t1; ++j) {
    const ChordModelFrame& m = model_frames[j];
    // Frames out of order may miss the span altogether; max0 keeps them from subtracting weight.
    const float overlap = detail::max0(std::min(end_of(m), t1) - std::max(start_of(m), t0));
    for (std::size_t c = 0; c < kChordModelClasses; ++c) {
      const float p = std::isnan(m.probabilities[c]) ? 0.0f : m.probabilities[c];
      acc[c] += p * overlap;
    }
    total += overlap;
  }
  if (!(total > 0.0f)) return;
  for (float& v : acc) v /= total;

  // The unrecognisable share is taken out and the rest rescaled by harmonic: with 0.2 unknown, a
  // root holding 0.4 in total gets a posterior of 0.5.
  const float harmonic = detail::clamp_low(1.0f - acc[kChordModelUnknown], 0.0f, 1.0f);
  if (!(harmonic > 0.01f)) return;

  std::array<float, kPitchClasses> root_posterior{};
  std::array<float, kPitchClasses> best_quality{};
  for (std::size_t r = 0; r < kPitchClasses; ++r) {
    float sum = 0.0f;
    float best = 0.0f;
    for (std::size_t q = 0; q < kChordModelQualities; ++q) {
      const float v = acc[r * kChordModelQualities + q];
      sum += v;
      best = v > best ? v : best;
    }
    root_posterior[r] = sum / harmonic;
    best_quality[r] = best;
  }

  // Trust in the model: frames filling half the span with harmonic 0.8 give coverage 0.4, hence
  // weights of 0.12 for the root and 0.048 for the quality.
  const float coverage = std::min(total / detail::at_least(t1 - t0, kEps), 1.0f) * harmonic;
  const float w1 = 0.3f * coverage;
  const float w2 = 0.12f * coverage;
  const float loudest = detail::largest_from_zero(chroma);
  const float threshold = 0.15f * loudest;
  const float no_chord_term = w1 * std::log(detail::at_least(acc[kChordModelNoChord] / harmonic, kLogFloor));

  for (ChordCandidate& c : candidates) {
    if (!c.is_chord()) {
      c.score += no_chord_term;
      continue;
    }
    const std::size_t r = c.root % kPitchClasses;
    const float base = c.score + w1 * std::log(detail::at_least(root_posterior[r], kLogFloor));
    // Kinds the model lacks, such as the ninths, keep this value, the worst a known quality can
    // get after the clamp below.
    float quality = -3.0f;
    if (auto m = model_quality(c.kind)) {
      const float ratio = detail::at_least(acc[r * kChordModelQualities + *m], kLogFloor) /
                          detail::at_least(best_quality[r], kLogFloor);
      quality = detail::clamp_low(std::log(ratio), -3.0f, 0.0f);
    }
    // A full triad in the chroma leans on the model's quality much less.
    float influence = 1.0f;
    if (loudest > kEps && has_third(c.kind) && tones_reach(chroma, c, threshold, false)) {
      const float held = template_chroma_sum(chroma, c.root, c.kind);
      // Influence falls from 1 at a held sum of 0.8 to 0.05 at 0.95; 0.875 gives 0.525. The
      // has_third test leaves the sus kinds at full influence.
      influence = 1.0f - 0.95f * detail::clamp_low((held - 0.8f) / 0.15f, 0.0f, 1.0f);
    }
    c.score = base + quality * w2 * influence;
    // Without coverage the factor is 1; with full coverage a root posterior of 0.25 halves the
    // confidence.
    c.confidence = std::sqrt(root_posterior[r] * coverage + (1.0f - coverage)) * c.confidence;
  }
}

}  // namespace mln::tonality
