#pragma once
// The progress texts of a transcription job, fixed in English and Chinese
// and written in the job's language byte (core/base/language_byte.hpp):
// Chinese for both Chinese languages, English for every other.

#include <cstdint>
#include <string>
#include <string_view>

namespace mln::service {

enum class StageText : std::uint8_t {
  LocatingModels,     // "Locating local AI models…"
  Decoding,           // "Decoding audio…"
  Waveform,           // "Building waveform…"
  LoadingSeparation,  // "Loading bass separation model…"
  Isolating,          // "Isolating bass stem (HTDemucs)…"
  Harmony,            // "Analyzing tempo, key & chords…"
  Detecting,          // "Detecting bass notes (Basic Pitch)…"
  Transients,         // "Refining bass transients…"
  Crepe,              // "Refining bass pitch (CREPE)…"
  Fingering,          // "Optimizing bass tablature fingering…"
};

std::string_view stage_text(StageText text, std::uint8_t language) noexcept;

// "Separating bass · {completed}/{total}".
std::string separation_segment_text(std::uint64_t completed, std::uint64_t total, std::uint8_t language);

}  // namespace mln::service
