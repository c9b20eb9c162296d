#pragma once
// The chord detector: a mono (and optional side) signal to time-ordered
// chord segments with root, kind, bass, confidence, degree under the key in
// force and a few alternatives.
//
//   ChordAnalysis           the result
//   analyze_chords          front, candidates, reinforcement, model fusion,
//                           decoding, segments
//   assemble_chord_segments one segment per decoded frame
//   merge_chord_segments    clamps to the song and joins equal neighbours
//   drop_short_chords       chords shorter than min_len become no-chord
//   chord_min_len           the clamped shortest chord length
//
// Thread: any. Realtime-safe: no.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/fft/stft_spectrum.hpp"
#include "core/tonality/candidate_reinforcement.hpp"
#include "core/tonality/chord_analysis_config.hpp"
#include "core/tonality/chord_candidates.hpp"
#include "core/tonality/chord_segment.hpp"
#include "core/tonality/frame_evidence.hpp"
#include "core/tonality/key_segment.hpp"
#include "core/tonality/tonal_input.hpp"

namespace mln::tonality {

inline constexpr std::string_view kChordLabel = "chord-nnls-hmm-v3";
inline constexpr std::string_view kChordModelLabel = "chord-btc-170-hybrid-v1";

struct ChordAnalysis {
  std::vector<ChordSegment> segments;              // ascending in time
  std::vector<ChordCandidate> leading_candidates;  // first three of each frame, cut to max(top_k, 1)
};

// clamp(min_chord_s, 0.18, 0.45); NaN gives 0.18.
float chord_min_len(const ChordAnalysisConfig& config) noexcept;

// Empty for a non-positive duration, an empty mono signal or no frames; an
// STFT failure is passed on and nothing else survives.
Result<ChordAnalysis, fft::StftError> analyze_chords(const TonalSpectralInput& input,
                                                     const ChordAnalysisConfig& config,
                                                     std::span<const KeySegment> key_segments,
                                                     std::span<const ChordModelFrame> model_frames);

// The first segment starts at 0, the last ends at duration_s; positions the
// path cannot index are skipped.
std::vector<ChordSegment> assemble_chord_segments(std::span<const FrameEvidence> frames,
                                                  std::span<const std::vector<ChordCandidate>> lists,
                                                  std::span<const std::uint64_t> path, float duration_s,
                                                  const ChordAnalysisConfig& config,
                                                  std::span<const KeySegment> key_segments,
                                                  std::string_view label);

// Times clamped to [0, duration_s]; a segment of the same root, kind and bass
// that starts at most 0.15 s after the previous one ends extends it.
std::vector<ChordSegment> merge_chord_segments(std::span<const ChordSegment> segments, float duration_s);

// A chord shorter than min_len becomes no-chord (but not the first segment);
// a no-chord segment joins a no-chord one that ends exactly where it starts.
std::vector<ChordSegment> drop_short_chords(std::span<const ChordSegment> segments, float min_len);

}  // namespace mln::tonality
