#pragma once
// Checking and completing Basic Pitch's note candidates with CREPE: which
// 10 ms frames CREPE should evaluate, the pitch track read from its output,
// notes CREPE hears clearly that Basic Pitch missed ("crepe-ghost-rescue"),
// and the candidates CREPE confirms, at CREPE's pitch ("basic-pitch+crepe").
//
//   mask = crepe_frame_mask(duration_ms, fused, candidates, low, high);
//   ... run_crepe(session, enhanced, mask, 0.001f, ...) ...
//   track = build_crepe_track(activations, gated, low, high);
//   candidates = rescue_ghost_notes(candidates, fused, track, low, high);
//   candidates = confirm_with_crepe(candidates, track);
//
// Pure computation; a non-finite activation reads as 0.

#include <cstdint>
#include <span>
#include <vector>

#include "core/pcm/audio_buffer.hpp"
#include "core/pitch/basic_pitch.hpp"
#include "core/pitch/crepe.hpp"
#include "core/pitch/note_decoding.hpp"

namespace mln::pitch {

// One 10 ms frame of the CREPE pitch track.
struct CrepeTrackFrame {
  std::uint64_t time_ms = 0;
  float pitch = 0.0f;       // fractional MIDI
  float confidence = 0.0f;  // 0..1
  float rms = 0.0f;         // linear level of the audio around the frame
  bool voiced = false;      // rms > 1e-7

  friend bool operator==(const CrepeTrackFrame&, const CrepeTrackFrame&) = default;
};

// A stretch of stable CREPE pitch.
struct CrepeSegment {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  float confidence = 0.0f;  // mean over its stable frames
  std::uint8_t pitch = 0;   // MIDI

  friend bool operator==(const CrepeSegment&, const CrepeSegment&) = default;
};

// MIDI pitch of CREPE bin b (0..359): 20 b + 1997.379408437619 cents above 10 Hz.
float crepe_bin_midi(std::uint64_t bin) noexcept;

// One byte per 10 ms slot (1 = evaluate), duration_ms / 10 + 4 slots: 30 ms
// around every candidate and 20 ms around every Basic Pitch frame with a
// note activation of at least 0.16 in low..high.
std::vector<std::uint8_t> crepe_frame_mask(std::uint64_t duration_ms, const BasicPitchActivations& activations,
                                           std::span<const NoteCandidate> candidates, std::uint8_t low,
                                           std::uint8_t high);

// One frame per CREPE row: the strongest bin within low - 0.5 .. high + 0.5
// (ties to the higher bin) gives the confidence, the squared-activation
// weighted mean of its neighbours within 4 bins the pitch, and the level
// audio within 5 ms of the frame the RMS.
std::vector<CrepeTrackFrame> build_crepe_track(const CrepeActivations& activations, const pcm::AudioBuffer& level_audio,
                                               std::uint8_t low, std::uint8_t high);

// The stretches of stable pitch of at least 60 ms; up to two unstable frames
// in a row do not end one, a jump of more than a semitone does.
std::vector<CrepeSegment> crepe_segments(std::span<const CrepeTrackFrame> track, std::uint8_t low,
                                         std::uint8_t high);

// Adds a candidate for every segment that no candidate starts near (80 ms)
// or already sounds (same pitch, a semitone off or an octave off) and that
// Basic Pitch shows onset and note evidence for; all sorted by start, then
// pitch, stably.
std::vector<NoteCandidate> rescue_ghost_notes(std::vector<NoteCandidate> candidates,
                                              const BasicPitchActivations& activations,
                                              std::span<const CrepeTrackFrame> track, std::uint8_t low,
                                              std::uint8_t high);

// Keeps the candidates with at least two confident voiced CREPE frames in
// their span, at the pitch those frames favour.
std::vector<NoteCandidate> confirm_with_crepe(std::span<const NoteCandidate> candidates,
                                              std::span<const CrepeTrackFrame> track);

}  // namespace mln::pitch
