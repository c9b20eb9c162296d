#pragma once
// What the chord analysis knows about one frame of audio.
//
//   FrameEvidence   one record per kept frame
//   tonal_clarity   how much of a chroma sits in its three strongest classes

#include <cstdint>
#include <span>

#include "core/tonality/peak_evidence.hpp"

namespace mln::tonality {

// Times in seconds. chroma, bass_chroma, clarity and monophonic are the
// smoothed values once the front returns.
struct FrameEvidence {
  float time_s = 0.0f;           // centre of the frame
  float end_s = 0.0f;            // min(time_s + 0.1, duration)
  PitchProfile chroma{};         // sums to 1 or is all zero; index 0 = C
  PitchProfile bass_chroma{};    // sums to 1 or is all zero
  float rms = 0.0f;              // of the mono samples around the centre
  float clarity = 0.0f;          // tonal_clarity(chroma, rms)
  std::uint8_t monophonic = 0;   // 1 when the frame holds a single note

  friend bool operator==(const FrameEvidence&, const FrameEvidence&) = default;
};

// 0 ..= 1: (top three - 0.45 x the other nine) / top three, floored at 0;
// 0 for a silent frame or an empty chroma.
float tonal_clarity(std::span<const float, kPitchClasses> chroma, float rms) noexcept;

}  // namespace mln::tonality
