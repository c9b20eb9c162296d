#pragma once
// Every chord a frame could hold, scored against its evidence: 12 roots x 21
// kinds by weighted templates, a small prior from the key in force, ranked,
// with confidences and a closing no-chord candidate. These lists are the
// states the chord decoder chooses from.
//
//   ChordCandidate, ChordTemplate, chord_template
//   frame_candidates      the frame's list (253 entries, or no-chord alone)
//   candidate_score       one chord's template score
//   candidate_confidence  score and runner-up to 0 ..= 1
//   key_prior             the key's nudge for a root
//   effective_score       score + 0.18 x confidence for a chord
//
// Thread: any. Realtime-safe: no.

#include <cstdint>
#include <span>
#include <vector>

#include "core/harmony/chord.hpp"
#include "core/tonality/chord_analysis_config.hpp"
#include "core/tonality/frame_evidence.hpp"
#include "core/tonality/key_segment.hpp"

namespace mln::tonality {

using harmony::ChordKind;

inline constexpr std::uint8_t kChordKindCount = 21;  // ChordKind values below NoChord
inline constexpr std::size_t kCandidatesPerFrame = 12 * kChordKindCount + 1;

struct ChordCandidate {
  float score = 0.0f;
  float confidence = 0.0f;  // 0 ..= 1
  ChordKind kind = ChordKind::NoChord;
  std::uint8_t root = 0;    // pitch class, C = 0; 0 for NoChord

  bool is_chord() const noexcept { return static_cast<std::uint8_t>(kind) < kChordKindCount; }
  friend bool operator==(const ChordCandidate&, const ChordCandidate&) = default;
};
static_assert(sizeof(ChordCandidate) == 12);

struct TemplateTone {
  std::uint8_t interval = 0;  // semitones above the root
  float weight = 0.0f;
};

struct ChordTemplate {
  std::span<const TemplateTone> tones;  // root first; empty for NoChord
  float kind_penalty = 0.0f;            // extension penalty of the kind itself
};

// Kinds outside the table read as NoChord.
ChordTemplate chord_template(ChordKind kind) noexcept;

// Sum of the chroma over the chord's tones.
float template_chroma_sum(std::span<const float, kPitchClasses> chroma, std::uint8_t root,
                          ChordKind kind) noexcept;

float candidate_score(const FrameEvidence& frame, std::uint8_t root, ChordKind kind,
                      const ChordAnalysisConfig& config) noexcept;

float candidate_confidence(float score, float runner_up, float margin) noexcept;

// +0.018 x confidence for a root on the key's scale, -0.004 x confidence
// otherwise; 0 for NoChord or a segment without key.
float key_prior(std::uint8_t root, ChordKind kind, const KeySegment& segment) noexcept;

float effective_score(const ChordCandidate& candidate) noexcept;

// Monophonic, quiet (rms < min_rms) or sparse frames (no bass and fewer than
// three chroma values at 18 % of the largest) get the no-chord candidate
// alone. Otherwise the 252 chords by score, best first (equal scores keep
// root-then-kind order), then the no-chord candidate.
std::vector<ChordCandidate> frame_candidates(const FrameEvidence& frame,
                                             const ChordAnalysisConfig& config,
                                             std::span<const KeySegment> key_segments);

}  // namespace mln::tonality
