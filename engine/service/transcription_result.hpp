#pragma once
// What a transcription hands the editor: the harmony stage's analysis and the
// pipeline's final result. The least records the worker's events carry; the
// transcription pipeline fills them.

#include <optional>
#include <vector>

#include "core/harmony/chord_region.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "core/pcm/shared_audio.hpp"
#include "core/waveform/waveform_overview.hpp"
#include "engine/domain/audio_metadata.hpp"
#include "engine/domain/note.hpp"

namespace mln::service {

// Chord regions (normalised, in time order), the key (mode "unknown" when
// none was found), the tempo (positive and finite, within 20..300 BPM), the
// beat grid (seconds, ascending) and where bar 1 starts (set once the notes
// are known, see domain::bar_origin_from_music).
struct HarmonyAnalysis {
  std::vector<harmony::ChordRegion> chord_regions{};
  std::optional<harmony::KeySignature> key_signature{};
  std::optional<float> tempo_bpm{};
  std::vector<float> beat_times_s{};
  std::uint64_t bar_origin_ms = 0;
  // The low band's accent (kick, bass) at each beat, 0..1: evidence for bar 1.
  std::vector<float> beat_accents{};

  friend bool operator==(const HarmonyAnalysis&, const HarmonyAnalysis&) = default;
};

// Why a transcription ran on the recording instead of a separated stem.
enum class SeparationSkipped : std::uint8_t {
  TurnedOff = 0,     // the settings ask for no separation
  ModelMissing = 1,  // no bass separation model was found
};

struct TranscriptionResult {
  std::optional<pcm::SharedAudio> source{};  // the recording, shared with the job's
  // Absent when separation did not run; the Transcribe job moves both into
  // its event's playback session.
  std::optional<pcm::AudioBuffer> bass{};
  std::optional<pcm::AudioBuffer> accompaniment{};  // present exactly when bass is
  domain::AudioMetadata metadata{};
  std::vector<waveform::WaveformColumn> waveform_columns{};
  std::vector<std::vector<waveform::WaveformColumn>> waveform_levels{};
  HarmonyAnalysis harmony{};
  std::vector<domain::Note> notes{};  // placed on strings and frets
  // Notes found below the chosen tuning's lowest open string, left out; a
  // lone one counts as noise. A tuning reaching down to note_below_to_keep
  // (their median MIDI pitch; 0 when none) keeps most of them.
  std::uint32_t notes_below_tuning = 0;
  std::uint8_t note_below_to_keep = 0;
  // None when the notes came from a bass stem: separated now, or the one the
  // job kept from the project.
  std::optional<SeparationSkipped> separation_skipped{};

  friend bool operator==(const TranscriptionResult&, const TranscriptionResult&) = default;
};

}  // namespace mln::service
