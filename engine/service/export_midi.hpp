#pragma once
// The Standard MIDI File export: format 1, 480 ticks per quarter note, a
// conductor track (title, tempo, meter, key, chord-name markers) and, when
// there are notes, a bass track on the first channel with the finger-bass
// program. The bytes are built in memory, then published whole.
//
//   midi_export_bpm       the tempo the file is written at
//   midi_key_signature    a key as sharps/flats and mode, when it maps
//   midi_file_bytes       document in, file bytes out (pure)
//   export_midi_file      the bytes published at a path

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/base/result.hpp"
#include "core/harmony/chord_region.hpp"
#include "engine/domain/session_document.hpp"

namespace mln::service {

inline constexpr std::uint16_t kMidiTicksPerQuarter = 480;

// 120 for a tempo that is not a finite number above 0, else clamped to 20..300.
float midi_export_bpm(float tempo_bpm) noexcept;

struct MidiKeySignature {
  std::int8_t sharps_flats = 0;  // negative: flats
  bool minor = false;

  friend bool operator==(const MidiKeySignature&, const MidiKeySignature&) = default;
};

// Mode "major" or "minor" (trimmed, ASCII case ignored) and a tonic of one
// uppercase letter A..G with an optional "#" or "b" (trimmed, case kept);
// enharmonic keys map to the spelling of seven or fewer accidentals.
std::optional<MidiKeySignature> midi_key_signature(const harmony::KeySignature& key);

// The whole file. Its bars are the tab's: a first measure shortened to what
// comes before bar 1, then 4/4, and with a beat grid a tempo per beat (the
// tempo given serves a document without one). One channel sounds one note a
// pitch at a time: an earlier same-pitch note still sounding ends where the
// next one starts, and of two starting on one tick only the longer is
// written. A time past the file's last tick is held to it here.
std::vector<std::uint8_t> midi_file_bytes(const domain::ExportDocument& document, float tempo_bpm);

// Publishes midi_file_bytes at `target` (see publish_export_file). Fails
// instead when a note cannot be placed at its time (past the file's last
// tick, or with a bar 1 beyond it), naming the earliest such note's time and
// bar.
Result<void, TextError> export_midi_file(const domain::ExportDocument& document, const std::filesystem::path& target,
                                         float tempo_bpm);

}  // namespace mln::service
