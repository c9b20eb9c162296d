#pragma once
// A key over a time span, as key tracking hands it to the chord analysis
// (key prior of the candidates, degree labels of the segments).

#include <cstdint>
#include <string>

namespace mln::tonality {

enum class KeyMode : std::uint8_t { Major = 0, Minor = 1, NoKey = 2 };

// Also the record of one window key candidate, with start_s = end_s = 0.
struct KeySegment {
  std::string label;        // algorithm label handed in by the caller
  float start_s = 0.0f;
  float end_s = 0.0f;
  float confidence = 0.0f;  // 0 ..= 1
  KeyMode mode = KeyMode::NoKey;
  std::uint8_t tonic = 0;   // pitch class, C = 0; 0 for NoKey

  friend bool operator==(const KeySegment&, const KeySegment&) = default;
};

}  // namespace mln::tonality
