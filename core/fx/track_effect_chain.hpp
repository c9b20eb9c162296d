#pragma once
// The channel strip of every playback track: a three-band equaliser (low
// shelf at 120 Hz, peak at 1 kHz, high shelf at 8 kHz) and a soft-knee
// downward compressor, with every parameter change gliding and a bypass that
// cross-fades. A chain built from the flat, bypassed default is idle and
// hands frames back untouched.
//
// Lifecycle: new_track_chain prepares; process_track_chain, update_track_chain
// and reset_track_chain never allocate, lock or block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/fft/biquad.hpp"
#include "core/fx/compressor_core.hpp"
#include "core/fx/smoother.hpp"
#include "core/fx/stereo_frame.hpp"

namespace mln::fx {

struct CompressorPreset {
  float threshold = -18.0f;  // dB, -60 ..= 0
  float ratio = 4.0f;        // 1 ..= 20
  float attack = 10.0f;      // ms, 0.1 ..= 200
  float release = 120.0f;    // ms, 1 ..= 2000
  float knee = 6.0f;         // dB, 0 ..= 24
  float makeup_gain = 0.0f;  // dB, -12 ..= 12
  bool enabled = false;

  friend bool operator==(const CompressorPreset&, const CompressorPreset&) = default;
};

// The default is flat, bypassed and without compressor.
struct MasteringPreset {
  std::uint32_t schema_version = 1;  // exactly 1
  float low_shelf_gain = 0.0f;       // dB, -12 ..= 12
  float middle_gain = 0.0f;          // dB, -12 ..= 12
  float high_shelf_gain = 0.0f;      // dB, -12 ..= 12
  CompressorPreset compressor;
  bool bypass = true;

  friend bool operator==(const MasteringPreset&, const MasteringPreset&) = default;
};

struct TrackEffectChain {
  fft::BiquadFilter low_shelf;
  fft::BiquadFilter middle;
  fft::BiquadFilter high_shelf;
  CompressorCore compressor;
  std::array<Smoother, 6> compressor_smoothers;  // in CompressorPreset order
  std::uint64_t update_countdown = 0;            // frames to the next parameter step
  float sample_rate = 48000.0f;
  std::array<Smoother, 3> eq_smoothers;  // low shelf, middle, high shelf
  Smoother enable_smoother;              // compressor on (1) / off (0)
  Smoother mix_smoother;                 // processed (1) / bypassed (0)
  MasteringPreset preset;                // in force
  bool idle = true;
};

// A slot of the renderer: empty when its chain failed to build.
using TrackEffectSlot = std::optional<TrackEffectChain>;

struct TrackEffectsError {
  enum class Kind : std::uint8_t {
    SlotOutOfRange,         // "track effects index {} is outside the {} prepared slots"
    UnsupportedSampleRate,  // "track effects require a sample rate in 8000..=384000 Hz, received {}"
    InvalidSetting,         // "invalid track effects setting: {}"
  };

  Kind kind = Kind::InvalidSetting;
  std::uint64_t index = 0;  // SlotOutOfRange
  std::uint64_t slots = 0;  // SlotOutOfRange
  std::uint64_t rate = 0;   // UnsupportedSampleRate
  std::string_view field;   // InvalidSetting: the first bad field's text

  static TrackEffectsError slot_out_of_range(std::uint64_t index, std::uint64_t slots) {
    return {Kind::SlotOutOfRange, index, slots, 0, {}};
  }
  static TrackEffectsError unsupported_sample_rate(std::uint64_t rate) {
    return {Kind::UnsupportedSampleRate, 0, 0, rate, {}};
  }
  static TrackEffectsError invalid_setting(std::string_view field) {
    return {Kind::InvalidSetting, 0, 0, 0, field};
  }

  std::string message() const;

  friend bool operator==(const TrackEffectsError&, const TrackEffectsError&) = default;
};

// Checks the fields in order and names the first bad one ("schema version",
// "low shelf gain", "middle gain", "high shelf gain", "compressor threshold",
// "compressor ratio", "compressor attack", "compressor release", "compressor
// knee", "compressor makeup gain"). -0 counts as 0.
// Thread: any. Realtime-safe: yes.
std::expected<MasteringPreset, std::string_view> validate_preset(const MasteringPreset& preset) noexcept;

// A chain at `sample_rate` (8000 ..= 384000 Hz, else "sample rate") with its
// values at the preset's, no glide pending.
// Thread: any. Realtime-safe: yes.
std::expected<TrackEffectChain, std::string_view> new_track_chain(const MasteringPreset& preset,
                                                                  float sample_rate) noexcept;

// One frame. Non-finite samples count as 0, except on an idle chain or at a
// mix of exactly 0, where the frame comes back as it came in.
// Thread: audio. Realtime-safe: yes.
StereoFrame process_track_chain(TrackEffectChain& chain, float left, float right) noexcept;

// New settings while running: the values glide (12 ms for the parameters,
// evaluated every 16 frames; 8 ms for the compressor switch and the bypass).
// An invalid preset changes nothing and names its first bad field.
// Thread: audio. Realtime-safe: yes.
std::expected<void, std::string_view> update_track_chain(TrackEffectChain& chain,
                                                         const MasteringPreset& preset) noexcept;

// Clears every state and jumps to the preset in force (a seek cuts every
// glide short). Idleness is kept.
// Thread: audio. Realtime-safe: yes.
void reset_track_chain(TrackEffectChain& chain) noexcept;

// Builds the chain of slot `index` at the renderer's output rate. Checks the
// rate, then the index, then the preset.
// Thread: any. Realtime-safe: yes.
std::expected<void, TrackEffectsError> prepare_track_effect_slot(std::span<TrackEffectSlot> slots,
                                                                 std::size_t index,
                                                                 const MasteringPreset& preset,
                                                                 std::uint32_t output_rate) noexcept;

}  // namespace mln::fx
