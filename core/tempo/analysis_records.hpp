#pragma once
// The plain records of a tempo analysis: the key, the beat grid, the
// tempogram candidates, and the result with its metadata. The analysis
// fills them; the confidence scorer and the callers read them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mln::tempo {

enum class KeyMode : std::uint32_t { Major = 0, Minor = 1 };

// A key: mode and tonic pitch class (0 = C, ascending by semitone). The
// tonic is meant to be 0..11; the text forms read it modulo 12.
struct MusicalKey {
  KeyMode mode = KeyMode::Major;
  std::uint32_t tonic = 0;

  static constexpr MusicalKey major(std::uint32_t tonic) noexcept { return {KeyMode::Major, tonic}; }
  static constexpr MusicalKey minor(std::uint32_t tonic) noexcept { return {KeyMode::Minor, tonic}; }
  friend bool operator==(const MusicalKey&, const MusicalKey&) = default;
};

// The short name with sharps only: "A" for A major, "F#m" for F sharp minor.
std::string key_name(MusicalKey key);

// The form every log line shows a key in: "Major(7)", "Minor(9)".
std::string key_diagnostic_text(MusicalKey key);

// Quality flags, one byte each. The confidence scorer adds all three; the
// analysis itself raises only WeakTonality, with its low-clarity warning.
enum class AnalysisFlag : std::uint8_t {
  LowTempoConfidence = 0,
  WeakTonality = 1,  // low key confidence or clarity
  UnstableBeatGrid = 2,
};

// Times in seconds on the trimmed signal's time axis; all empty when no
// grid was made.
struct BeatGrid {
  std::vector<float> downbeats;  // ascending
  std::vector<float> beats;      // ascending
  std::vector<float> bar_starts; // a copy of downbeats
  friend bool operator==(const BeatGrid&, const BeatGrid&) = default;
};

struct TempogramCandidate {
  float bpm = 0.0f;
  float score = 0.0f;          // used as a confidence
  float fft_norm = 0.0f;       // weighted, normalised support, 0..1
  float autocorr_norm = 0.0f;  // the same in the autocorrelation tempogram
  bool selected = false;       // within 0.75 BPM of the chosen tempo
  friend bool operator==(const TempogramCandidate&, const TempogramCandidate&) = default;
};

struct AnalysisMetadata {
  std::string algorithm_version;
  std::vector<std::string> methods;
  std::vector<AnalysisFlag> flags;
  std::vector<std::string> warnings;
  std::optional<std::vector<TempogramCandidate>> tempogram_candidates;
  float duration_seconds = 0.0f;  // of the trimmed signal
  // Samples cut from the start by silence trimming (0 without a cut). Beat
  // times count from the first kept sample; a caller that reads them on the
  // recording's own axis adds trim_start_samples / sample_rate.
  std::uint64_t trim_start_samples = 0;
  std::uint32_t sample_rate = 0;
  // The onsets the tempo and the beats were found from, seconds on the
  // trimmed signal's axis, ascending.
  std::vector<float> onset_times;
  float processing_time_ms = 0.0f;
  float onset_presence = 0.0f;  // 1 when the energy-flux detector found an onset
  std::optional<bool> multi_resolution_attempted;
  std::optional<bool> multi_resolution_used;
  std::optional<bool> low_trap_zone;
  std::optional<bool> percussive_fallback_used;
  friend bool operator==(const AnalysisMetadata&, const AnalysisMetadata&) = default;
};

struct AnalysisResult {
  BeatGrid beat_grid;
  AnalysisMetadata metadata;
  MusicalKey key;              // C major when none was found
  float bpm = 0.0f;            // 0 when no estimate
  float bpm_confidence = 0.0f;
  float key_confidence = 0.0f;
  float key_clarity = 0.0f;
  float grid_stability = 0.0f; // 0 when no grid
  friend bool operator==(const AnalysisResult&, const AnalysisResult&) = default;
};

}  // namespace mln::tempo
