#pragma once
// The separator's result: one playable stem per target with its kind and
// its level relative to the loudest stem, and the facts of the run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/demix/separation_error.hpp"
#include "core/demix/separation_progress.hpp"
#include "core/pcm/audio_buffer.hpp"

namespace mln::demix {

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;

  friend bool operator==(const StereoFrame&, const StereoFrame&) = default;
};

struct StemKind {
  enum class Kind { Vocals, Drums, Bass, Other, Guitar, Piano, Custom };
  Kind kind = Kind::Other;
  std::string custom_name;  // Custom only, as the model named it

  friend bool operator==(const StemKind&, const StemKind&) = default;
};

// ASCII letter case ignored; "keys" and "keyboard" are piano; anything else,
// the empty name too, is custom with the name unchanged.
StemKind stem_kind_from_name(std::string_view name);

struct SeparatedStem {
  pcm::AudioBuffer audio;       // stereo, 44100 Hz, interleaved
  StemKind kind;
  std::optional<float> level;   // RMS over the loudest stem's, in [0, 1]
};

struct SeparationOutput {
  std::vector<SeparatedStem> stems;  // in target order
  std::string engine;                // "stem-splitter-ort"
  std::string model_name;
  std::string model_id;
  std::string model_digest;          // the expected digest of the run
  std::uint64_t elapsed_ms = 0;
  std::uint32_t input_sample_rate = 0;
  std::uint32_t output_sample_rate = 44100;
};

using NamedFrames = std::pair<std::string, std::vector<StereoFrame>>;

// Interleaves the first `frames` frames of each target (consumed) into a
// stem and sets the levels; Cancelled when the token is set meanwhile.
Result<std::vector<SeparatedStem>, SeparationError> build_separated_stems(std::vector<NamedFrames> targets,
                                                                          std::uint64_t frames,
                                                                          const SeparationContext& context);

}  // namespace mln::demix
