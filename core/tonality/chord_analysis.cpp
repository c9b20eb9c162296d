/*
 * Runs the chord detection from signal to merged segments. analyze_chords gets evidence per frame,
 * builds a candidate list for each, adjusts the lists in place, decodes one index per list and
 * turns the path into segments. The order of the last steps matters: stabilize_bass precedes
 * merge_chord_segments, which compares basses, and drop_short_chords comes last, so that pieces of
 * one chord are joined before their length is judged.
 */
#include "core/tonality/chord_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/tonality/bass_and_degree.hpp"
#include "core/tonality/chord_viterbi.hpp"
#include "core/tonality/detail/float_order.hpp"
#include "core/tonality/spectral_front.hpp"

namespace mln::tonality {
namespace {

constexpr float kMergeGap = 0.15f;
constexpr std::size_t kLeadingPerFrame = 3;

// Clamped while still 64 bits wide, before the cast. The default top_k of 12 keeps 8 alternatives
// and 0 keeps one.
std::size_t alternatives_wanted(const ChordAnalysisConfig& config) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(config.top_k, 1, 8));
}

// The loudest bass bin replaces the root only when it is above 0.65 and more than twice the root's
// own bin: 0.7 against 0.3 wins, 0.7 against 0.36 does not.
std::uint8_t frame_bass(const FrameEvidence& frame, std::uint8_t root) {
  const std::size_t a = detail::argmax_last(frame.bass_chroma);
  const float m = frame.bass_chroma[a];
  if (a != root % 12u && m > 0.65f && m > 2.0f * frame.bass_chroma[root % 12u]) {
    return static_cast<std::uint8_t>(a);
  }
  return root;
}

void take_larger_confidence(float& into, float other) {
  if (std::isnan(into) || other > into) into = other;
}

}  // namespace

float chord_min_len(const ChordAnalysisConfig& config) noexcept {
  return detail::clamp_low(config.min_chord_s, 0.18f, 0.45f);
}

std::vector<ChordSegment> assemble_chord_segments(std::span<const FrameEvidence> frames,
                                                  std::span<const std::vector<ChordCandidate>> lists,
                                                  std::span<const std::uint64_t> path, float duration_s,
                                                  const ChordAnalysisConfig& config,
                                                  std::span<const KeySegment> key_segments,
                                                  std::string_view label) {
  std::vector<ChordSegment> segments;
  const std::size_t keep = alternatives_wanted(config);
  for (std::size_t p = 0; p < path.size(); ++p) {
    if (p >= frames.size() || p >= lists.size() || path[p] >= lists[p].size()) continue;
    const auto& list = lists[p];
    const ChordCandidate& chosen = list[path[p]];
    ChordSegment s;
    // Position 0 is stretched back to 0; the others run from their frame's time to that of the
    // next, so neighbours share an edge exactly. drop_short_chords compares such edges with ==.
    s.start_s = p == 0 ? 0.0f : frames[p].time_s;
    s.end_s = p + 1 < frames.size() ? frames[p + 1].time_s : duration_s;

    for (const auto& c : list) {
      if (c.is_chord()) s.alternatives.push_back(c);
    }
    // Bonus and fusion change scores without reordering the list, so the alternatives are ranked
    // afresh. The decoded chord gets no special place and may be cut off.
    std::stable_sort(s.alternatives.begin(), s.alternatives.end(),
                     [](const ChordCandidate& a, const ChordCandidate& b) {
                       return detail::total_greater(effective_score(a), effective_score(b));
                     });
    if (s.alternatives.size() > keep) s.alternatives.resize(keep);

    s.root = chosen.root;
    s.kind = chosen.kind;
    s.confidence = chosen.confidence;
    s.bass = chosen.is_chord() ? frame_bass(frames[p], chosen.root) : kNoBass;

    // Taken from the frame's time, not from start_s, so stretching the first segment does not move
    // its midpoint. On a shared key border the key listed first wins.
    const float mid = (frames[p].time_s + s.end_s) / 2.0f;
    for (const auto& key : key_segments) {
      if (key.start_s <= mid && mid <= key.end_s) {
        s.degree = degree_label(s.root, s.kind, key);
        break;
      }
    }
    s.label = std::string(label);
    segments.push_back(std::move(s));
  }
  return segments;
}

std::vector<ChordSegment> merge_chord_segments(std::span<const ChordSegment> segments, float duration_s) {
  std::vector<ChordSegment> out;
  for (const auto& in : segments) {
    ChordSegment s = in;
    s.start_s = std::clamp(s.start_s, 0.0f, duration_s);
    // The clamped start is the lower limit here, so a segment beyond the song collapses to zero
    // length instead of ending before it starts.
    s.end_s = std::clamp(s.end_s, s.start_s, duration_s);
    if (!out.empty()) {
      auto& last = out.back();
      if (last.root == s.root && last.kind == s.kind && last.bass == s.bass &&
          s.start_s - last.end_s <= kMergeGap) {
        // The joined segment keeps the alternatives, degree and label of its first part.
        last.end_s = s.end_s;
        take_larger_confidence(last.confidence, s.confidence);
        continue;
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<ChordSegment> drop_short_chords(std::span<const ChordSegment> segments, float min_len) {
  std::vector<ChordSegment> out;
  for (const auto& in : segments) {
    ChordSegment s = in;
    // A length equal to min_len survives. The segment keeps its times, so no gap opens, and the
    // chords around it are not joined: A, a brief B, A stays three segments.
    if (s.is_chord() && min_len > s.end_s - s.start_s && !out.empty()) {
      s.root = 0;
      s.bass = kNoBass;
      s.kind = ChordKind::NoChord;
      s.alternatives.clear();
      s.degree.reset();
      s.confidence = 0.0f;
    }
    if (!s.is_chord() && !out.empty()) {
      auto& last = out.back();
      if (!last.is_chord() && last.root == s.root && last.bass == s.bass && last.end_s == s.start_s) {
        last.end_s = s.end_s;
        continue;
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

Result<ChordAnalysis, fft::StftError> analyze_chords(const TonalSpectralInput& input,
                                                     const ChordAnalysisConfig& config,
                                                     std::span<const KeySegment> key_segments,
                                                     std::span<const ChordModelFrame> model_frames) {
  ChordAnalysis result;
  const float duration = input.duration_s();
  if (!(duration > 0.0f) || input.mono().empty()) return result;

  auto analysed = analyze_spectral_frames(input, config);
  if (!analysed) return std::unexpected(analysed.error());
  const std::vector<FrameEvidence>& frames = *analysed;
  if (frames.empty()) return result;

  std::vector<std::vector<ChordCandidate>> lists;
  lists.reserve(frames.size());
  for (const auto& frame : frames) lists.push_back(frame_candidates(frame, config, key_segments));
  // The bonus must run before the fusion: it picks frames by the front candidate's confidence,
  // which the fusion scales.
  recurrence_bonus(frames, lists);
  for (std::size_t i = 0; i < std::min(frames.size(), lists.size()); ++i) {
    fuse_chord_model(lists[i], model_frames, frames[i].time_s, frames[i].end_s, frames[i].chroma);
  }

  const auto path = decode_chord_path(lists);
  const std::string_view label = model_frames.empty() ? kChordLabel : kChordModelLabel;
  auto segments = assemble_chord_segments(frames, lists, path, duration, config, key_segments, label);
  const float min_len = chord_min_len(config);
  stabilize_bass(segments, min_len);
  result.segments = drop_short_chords(merge_chord_segments(segments, duration), min_len);

  // Not capped at 8 as the alternatives are: with top_k 12 and full lists, the first four frames
  // give three each.
  const std::size_t leading = static_cast<std::size_t>(std::max<std::uint64_t>(config.top_k, 1));
  for (const auto& list : lists) {
    for (std::size_t j = 0; j < std::min(kLeadingPerFrame, list.size()); ++j) {
      if (result.leading_candidates.size() >= leading) break;
      result.leading_candidates.push_back(list[j]);
    }
    if (result.leading_candidates.size() >= leading) break;
  }
  return result;
}

}  // namespace mln::tonality
