#pragma once
// Two adjustments of the candidate lists before decoding.
//
//   recurrence_bonus  raises chord kinds heard clearly and often on a root
//   ChordModelFrame   the posteriors of a 170-class chord recognition model
//   fuse_chord_model  blends such posteriors into one frame's list
//
// Thread: any. Realtime-safe: no.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "core/tonality/chord_candidates.hpp"
#include "core/tonality/frame_evidence.hpp"

namespace mln::tonality {

// Classes 0 ..= 167: root c / 14 (C = 0) with model quality c % 14; 168 an
// unrecognisable chord; 169 no chord. Lists are ordered by time, end_s
// ascending.
inline constexpr std::size_t kChordModelClasses = 170;
inline constexpr std::size_t kChordModelQualities = 14;
inline constexpr std::size_t kChordModelUnknown = 168;
inline constexpr std::size_t kChordModelNoChord = 169;

struct ChordModelFrame {
  std::array<float, kChordModelClasses> probabilities{};
  float start_s = 0.0f;
  float end_s = 0.0f;
};

// Counts, per root and kind, the frames whose top chord is confident
// (> 0.82) and holds more than 0.8 of the chroma with every tone present;
// then every chord on a root counted at least five times for some kind gains
// 0.08 x sqrt(count / most frequent count on that root).
void recurrence_bonus(std::span<const FrameEvidence> frames,
                      std::span<std::vector<ChordCandidate>> lists);

// Overlap-weighted mean posterior of the model frames over [t0, t1], blended
// into scores (log root and quality posteriors) and confidences. Nothing
// changes without model frames, without chords in the list, without overlap,
// or when the model calls the span unrecognisable (> 0.99). A NaN posterior
// counts as 0; the frames need not be ordered for the reads to stay in range.
void fuse_chord_model(std::span<ChordCandidate> candidates,
                      std::span<const ChordModelFrame> model_frames, float t0, float t1,
                      std::span<const float, kPitchClasses> chroma);

}  // namespace mln::tonality
