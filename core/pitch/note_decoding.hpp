#pragma once
// Turning Basic Pitch's note and onset planes into note candidates: every
// strong enough onset peak starts a note that lasts while the note plane
// stays above a threshold; optionally the strongest energy left over is then
// traced into further notes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/cancel/cancellation_token.hpp"
#include "core/pitch/basic_pitch.hpp"
#include "core/pitch/pitch_error.hpp"

namespace mln::pitch {

struct NoteDecodeConfig {
  std::uint64_t min_melodia_frames = 11;  // a traced note must be longer than this
  std::uint64_t min_onset_frames = 11;    // an onset note must be longer than this
  float onset_threshold = 0.5f;           // least onset activation of a peak
  float frame_threshold = 0.3f;           // below: silence; tracing stops at or below it
  std::uint8_t min_pitch = 21;            // MIDI
  std::uint8_t max_pitch = 108;           // MIDI
  bool infer_onsets = true;               // raise onsets where the note plane rises
  bool melodia = true;                    // trace left-over energy
};

// One decoded note before post-processing.
struct NoteCandidate {
  std::optional<std::string> source;  // "basic-pitch" here
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;  // at least start_ms + 30
  float confidence = 0.0f;   // mean note activation, 0..1
  std::uint8_t pitch = 0;    // MIDI
  std::uint8_t velocity = 0;

  friend bool operator==(const NoteCandidate&, const NoteCandidate&) = default;
};

// The two configurations of the transcription: one run on the recording,
// and fused runs on the raw and the enhanced bass stem.
NoteDecodeConfig one_run_decode_config(std::uint8_t min_pitch, std::uint8_t max_pitch) noexcept;
NoteDecodeConfig fused_stem_decode_config(std::uint8_t min_pitch, std::uint8_t max_pitch) noexcept;

// Candidates sorted by start, then pitch, equal keys in the order they were
// made (onset notes first, then traced ones). Too small planes or an empty
// pitch range give none; the only failure is Cancelled. A non-finite
// activation reads as 0.
Result<std::vector<NoteCandidate>, PitchError> decode_note_candidates(
    const NoteDecodeConfig& config, const std::optional<cancel::CancellationToken>& cancellation,
    const BasicPitchActivations& activations);

}  // namespace mln::pitch
