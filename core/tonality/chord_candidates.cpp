/*
 * Scores every root and chord kind against one frame's pitch classes and bass. The tables give
 * each kind its tones, weights and penalty, and candidate_score compares them with the frame.
 * frame_candidates drives the rest: it stops at unsuitable frames, scores all pairs, adds the key
 * prior, sorts, derives confidences and appends the no-chord candidate. That order counts, since a
 * confidence needs the runner-up from sorted scores that already hold the prior.
 */
#include "core/tonality/chord_candidates.hpp"

// Index
//   templates         tones, weights and extension penalties per kind
//   candidate_score, candidate_confidence, key_prior
//   frame_candidates  gate, scores, key prior, ranking, no-chord candidate

#include <algorithm>
#include <array>

#include "core/tonality/detail/float_order.hpp"

namespace mln::tonality {

namespace {

using detail::kEps;

using Tones = std::span<const TemplateTone>;

// Each entry is an interval in semitones above the root and a weight. candidate_score divides by
// the sum of the weights, so only their ratios within a kind matter.
constexpr TemplateTone kMajor[] = {{0, 1.0f}, {4, 0.9f}, {7, 0.95f}};
constexpr TemplateTone kMinor[] = {{0, 1.0f}, {3, 0.9f}, {7, 0.95f}};
constexpr TemplateTone kDiminished[] = {{0, 1.0f}, {3, 0.9f}, {6, 0.9f}};
constexpr TemplateTone kDiminished7[] = {{0, 1.0f}, {3, 0.9f}, {6, 0.9f}, {9, 0.76f}};
constexpr TemplateTone kHalfDiminished7[] = {{0, 1.0f}, {3, 0.9f}, {6, 0.9f}, {10, 0.76f}};
constexpr TemplateTone kAugmented[] = {{0, 1.0f}, {4, 0.9f}, {8, 0.9f}};
constexpr TemplateTone kSus2[] = {{0, 1.0f}, {2, 0.86f}, {7, 0.95f}};
constexpr TemplateTone kSus4[] = {{0, 1.0f}, {5, 0.86f}, {7, 0.95f}};
constexpr TemplateTone kSevenSus4[] = {{0, 1.0f}, {5, 0.86f}, {7, 0.95f}, {10, 0.78f}};
constexpr TemplateTone kDominant7[] = {{0, 1.0f}, {4, 0.9f}, {7, 0.95f}, {10, 0.78f}};
constexpr TemplateTone kMajor7[] = {{0, 1.0f}, {4, 0.9f}, {7, 0.95f}, {11, 0.78f}};
constexpr TemplateTone kMinor7[] = {{0, 1.0f}, {3, 0.9f}, {7, 0.95f}, {10, 0.78f}};
constexpr TemplateTone kMinorMajor7[] = {{0, 1.0f}, {3, 0.9f}, {7, 0.95f}, {11, 0.74f}};
// The ninth is stored as 2, not 14, since pitch classes carry no octave; likewise 5 is the
// eleventh and 9 the thirteenth in the tables below.
constexpr TemplateTone kAdd9[] = {{0, 1.0f}, {4, 0.9f}, {7, 0.95f}, {2, 0.55f}};
constexpr TemplateTone kSixth[] = {{0, 1.0f}, {4, 0.9f}, {7, 0.95f}, {9, 0.68f}};
constexpr TemplateTone kMinor6[] = {{0, 1.0f}, {3, 0.9f}, {7, 0.95f}, {9, 0.68f}};
constexpr TemplateTone kNinth[] = {{0, 1.0f}, {4, 0.9f}, {7, 0.95f}, {10, 0.78f}, {2, 0.55f}};
constexpr TemplateTone kMajor9[] = {{0, 1.0f}, {4, 0.9f}, {7, 0.95f}, {11, 0.78f}, {2, 0.55f}};
constexpr TemplateTone kMinor9[] = {{0, 1.0f}, {3, 0.9f}, {7, 0.95f}, {10, 0.78f}, {2, 0.55f}};
constexpr TemplateTone kEleventh[] = {{0, 1.0f},  {4, 0.86f}, {7, 0.92f}, {10, 0.76f},
                                      {2, 0.45f}, {5, 0.52f}};
constexpr TemplateTone kThirteenth[] = {{0, 1.0f},  {4, 0.86f}, {7, 0.92f}, {10, 0.76f},
                                        {2, 0.42f}, {5, 0.46f}, {9, 0.52f}};

// In ChordKind order.
constexpr std::array<ChordTemplate, kChordKindCount> kTemplates = {{
    {kMajor, 0.0f},         {kMinor, 0.0f},       {kDiminished, 0.0f}, {kDiminished7, 0.0f},
    {kHalfDiminished7, 0.0f}, {kAugmented, 0.0f}, {kSus2, 0.0f},       {kSus4, 0.0f},
    {kSevenSus4, 0.0f},     {kDominant7, 0.0f},   {kMajor7, 0.0f},     {kMinor7, 0.0f},
    {kMinorMajor7, 0.0f},   {kAdd9, 0.014f},      {kSixth, 0.0f},      {kMinor6, 0.0f},
    {kNinth, 0.026f},       {kMajor9, 0.026f},    {kMinor9, 0.026f},   {kEleventh, 0.042f},
    {kThirteenth, 0.058f},
}};


std::size_t tone_bin(std::uint8_t root, const TemplateTone& tone) noexcept {
  return (root + tone.interval) % kPitchClasses;
}

}  // namespace

ChordTemplate chord_template(ChordKind kind) noexcept {
  const auto k = static_cast<std::uint8_t>(kind);
  // Kinds outside the table get a template without tones, so loops over it do nothing and
  // template_chroma_sum gives 0.
  if (k >= kChordKindCount) return ChordTemplate{};
  return kTemplates[k];
}

float template_chroma_sum(std::span<const float, kPitchClasses> chroma, std::uint8_t root,
                          ChordKind kind) noexcept {
  float sum = 0.0f;
  for (const TemplateTone& tone : chord_template(kind).tones) sum += chroma[tone_bin(root, tone)];
  return sum;
}

float candidate_score(const FrameEvidence& frame, std::uint8_t root, ChordKind kind,
                      const ChordAnalysisConfig& config) noexcept {
  const ChordTemplate chord = chord_template(kind);
  if (chord.tones.empty()) return 0.0f;
  root %= kPitchClasses;
  const auto& chroma = frame.chroma;

  std::array<bool, kPitchClasses> marked{};
  float tone_sum = 0.0f;
  float weighted_sum = 0.0f;
  float weights = 0.0f;
  int present = 0;
  for (const TemplateTone& tone : chord.tones) {
    const std::size_t bin = tone_bin(root, tone);
    marked[bin] = true;
    tone_sum += chroma[bin];
    weighted_sum += chroma[bin] * tone.weight;
    weights += tone.weight;
    if (chroma[bin] > 0.035f) ++present;
  }
  float outside = 0.0f;
  for (std::size_t b = 0; b < kPitchClasses; ++b) {
    if (!marked[b]) outside += chroma[b];
  }

  const float n = static_cast<float>(chord.tones.size());
  // A triad pays nothing here. With the default penalty of 0.012 a Ninth pays 0.017 * 2 + 0.026 =
  // 0.06 and a Thirteenth 0.126.
  const float extension =
      (config.extension_penalty + 0.005f) * (n - 3.0f) + chord.kind_penalty;
  // Example: C, E and G at 1/3 each with a bass of 1 on C give C Major 0.08 + 0.09 + 0.027 + 0.3 +
  // 0.273 = 0.77. For C Dominant7 the missing seventh lowers the first term to 0.06 and the
  // weighted mean to 0.215, and 0.017 is taken off, which leaves 0.674.
  const float score = 0.08f * static_cast<float>(present) / n + 0.09f * frame.bass_chroma[root] +
                      0.08f * chroma[root] + 0.3f * tone_sum +
                      0.82f * weighted_sum / (weights > kEps ? weights : kEps) - 0.3f * outside -
                      extension - (chroma[root] < 0.025f ? 0.035f : 0.0f);
  return detail::max0(score);
}

float candidate_confidence(float score, float runner_up, float margin) noexcept {
  if (score <= 0.0f) return 0.0f;
  // The lead gives at most 0.28 and the score itself at most 0.72. In a sorted list only the first
  // entry can have a lead, so only it can pass the 0.82 that recurrence_bonus asks for.
  const float lead = detail::max0(score - runner_up) / (margin > 0.001f ? margin : 0.001f);
  const float value = 0.28f * std::min(lead, 1.0f) +
                      0.72f * detail::clamp_low(score / (4.5f * margin), 0.0f, 1.0f);
  return detail::clamp_low(value, 0.0f, 1.0f);
}

float key_prior(std::uint8_t root, ChordKind kind, const KeySegment& segment) noexcept {
  if (kind == ChordKind::NoChord || segment.mode == KeyMode::NoKey) return 0.0f;
  constexpr std::array<bool, 12> kMajorScale = {true, false, true, false, true, true,
                                                false, true, false, true, false, true};
  constexpr std::array<bool, 12> kMinorScale = {true, false, true, true, false, true,
                                                false, true, true, false, true, false};
  // Adding 12 keeps the value positive: root 2 over tonic 9 gives 5. Only the root is tested, so D
  // Major in the key of C Major still counts as diatonic.
  const std::size_t degree = (root % 12 + 12 - segment.tonic % 12) % 12;
  const bool diatonic =
      segment.mode == KeyMode::Major ? kMajorScale[degree] : kMinorScale[degree];
  return (diatonic ? 0.018f : -0.004f) * segment.confidence;
}

float effective_score(const ChordCandidate& candidate) noexcept {
  // No-chord gets no confidence share; frame_candidates builds the top chord's share into its
  // score instead.
  return candidate.is_chord() ? candidate.score + 0.18f * candidate.confidence : candidate.score;
}

std::vector<ChordCandidate> frame_candidates(const FrameEvidence& frame,
                                             const ChordAnalysisConfig& config,
                                             std::span<const KeySegment> key_segments) {
  const ChordCandidate no_chord{};
  const float loudest = detail::largest_from_zero(frame.chroma);
  float bass_mass = 0.0f;
  for (float v : frame.bass_chroma) bass_mass += v;
  const auto audible = std::count_if(frame.chroma.begin(), frame.chroma.end(),
                                     [&](float v) { return v >= 0.18f * loudest; });
  // The last test needs both an empty bass and fewer than three pitch classes near the loudest. A
  // list with no-chord alone is one that fuse_chord_model leaves unchanged.
  if (frame.monophonic != 0 || frame.rms < config.min_rms || (bass_mass == 0.0f && audible < 3)) {
    return {no_chord};
  }

  std::vector<ChordCandidate> candidates;
  candidates.reserve(kCandidatesPerFrame);
  for (std::uint8_t root = 0; root < 12; ++root) {
    for (std::uint8_t k = 0; k < kChordKindCount; ++k) {
      const auto kind = static_cast<ChordKind>(k);
      candidates.push_back({candidate_score(frame, root, kind, config), 0.0f, kind, root});
    }
  }

  const float mid = (frame.time_s + frame.end_s) / 2.0f;
  const auto key = std::find_if(key_segments.begin(), key_segments.end(), [&](const KeySegment& s) {
    return s.start_s <= mid && mid <= s.end_s;
  });
  if (key != key_segments.end()) {
    for (ChordCandidate& c : candidates) c.score += key_prior(c.root, c.kind, *key);
  }

  // Stable, so equal scores stay in order of root, then kind.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ChordCandidate& a, const ChordCandidate& b) {
                     return detail::total_greater(a.score, b.score);
                   });

  // A top chord whose tones hold nearly all the chroma is trusted threefold.
  const ChordCandidate& top = candidates.front();
  const float held = template_chroma_sum(frame.chroma, top.root, top.kind);
  bool all_tones_present = true;
  for (const TemplateTone& tone : chord_template(top.kind).tones) {
    if (frame.chroma[tone_bin(top.root, tone)] < 0.15f * loudest) all_tones_present = false;
  }
  // The factor is 1 up to a held sum of 0.8, 2 at 0.875 and 3 from 0.95 on.
  const float factor =
      all_tones_present ? 1.0f + 2.0f * detail::clamp_low((held - 0.8f) / 0.15f, 0.0f, 1.0f) : 1.0f;

  const float runner_up = candidates.size() > 1 ? candidates[1].score : 0.0f;
  // The default of 0.12 gives 0.0504, so a score from about 0.227 on earns the full 0.72 share.
  const float margin = detail::clamp_low(config.confidence_margin * 0.42f, 0.035f, 0.16f);
  for (ChordCandidate& c : candidates) {
    // Confidence is taken before the scaling because runner_up and margin belong to the unscaled
    // scores. One factor for all entries leaves their order as it is.
    c.confidence = candidate_confidence(c.score, runner_up, margin);
    c.score *= factor;
  }

  ChordCandidate closing = no_chord;
  // No-chord is placed relative to the top chord. With loudest below 0.8 and clarity 0.5 only held
  // counts: 0.9 puts it 0.204 below, 0.4 puts it 0.096 above.
  closing.score = effective_score(candidates.front()) + 0.5f * detail::max0(loudest - 0.8f) +
                  0.2f * (0.5f - frame.clarity) + 0.6f * (0.56f - held);
  // Appended after the sort, so it stands last whatever its score and front() remains the best
  // chord, which recurrence_bonus reads.
  candidates.push_back(closing);
  return candidates;
}

}  // namespace mln::tonality
