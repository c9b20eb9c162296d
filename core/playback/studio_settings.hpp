#pragma once
// The settings of the renderer's studio stage and of the per-track mix
// strips, as the controller sends them, and their application on the audio
// thread at a block boundary: every value that is not finite takes its
// default, every other is clamped, and the result becomes filter coefficients
// and processor settings. New coefficients replace the old at once; filter
// states carry over.

#include <cstdint>

#include "core/fx/compressor_core.hpp"
#include "core/fx/float_biquad.hpp"
#include "core/fx/plate_reverb.hpp"
#include "core/fx/stereo_frame.hpp"

namespace mln::playback {

struct StudioSettings {
  float reverb_mix = 0.16f;           // 0 ..= 0.6; the reverb runs only above 0.001
  float reverb_decay = 0.54f;         // 0.15 ..= 0.92
  float reverb_damping = 0.48f;       // 0.1 ..= 0.95
  float low_shelf_gain = 0.0f;        // dB, -6 ..= 6, shelf at 85 Hz
  float mid_gain = 0.0f;              // dB, -6 ..= 4, peak at 320 Hz
  float high_shelf_gain = 0.0f;       // dB, -6 ..= 6, shelf at 9500 Hz
  float saturation = 0.0f;            // 0 ..= 1
  float stereo_width = 1.0f;          // 0.5 ..= 1.6
  float mono_below_hz = 0.0f;         // 0 = off, else 60 ..= 220
  float compressor_threshold = -15.5f;  // dB, -30 ..= -4
  float compressor_ratio = 2.2f;        // 1.2 ..= 6
  float compressor_makeup = 1.2f;       // dB, -3 ..= 6
  float output_ceiling = 0.94f;         // linear, 0.5 ..= 0.99
  std::uint8_t flag = 0;                // carried along, never read here
  std::uint8_t enabled = 0;             // studio stage on
  std::uint8_t compressor_enabled = 0;  // studio compressor on

  friend bool operator==(const StudioSettings&, const StudioSettings&) = default;
};

struct StripSettings {
  float pan = 0.0f;          // -1 (left) ..= 1 (right)
  float low_cut_hz = 0.0f;   // 0 = off, else 20 ..= 260
  float reverb_send = 0.0f;  // 0 ..= 1

  friend bool operator==(const StripSettings&, const StripSettings&) = default;
};

// The parts of the studio stage's state that the settings write.
struct StudioState {
  fx::CompressorCore compressor;
  fx::PlateReverb reverb;
  float sample_rate = 48000.0f;
  fx::FloatBiquadCoefficients low_shelf;
  fx::FloatBiquadCoefficients mid_peak;
  fx::FloatBiquadCoefficients high_shelf;
  fx::FloatBiquadCoefficients side_high_pass;  // kept while mono bass is off
  StudioSettings settings;                     // sanitised, in force
};

struct MixStrip {
  fx::FloatBiquadState left_state;
  fx::FloatBiquadState right_state;
  float sample_rate = 48000.0f;
  float pan = 0.0f;
  float low_cut_hz = 0.0f;
  float reverb_send = 0.0f;
  float cutoff_in_use = 0.0f;  // frequency of high_pass; 0 = none designed
  fx::FloatBiquadCoefficients high_pass;
  float left_gain = 1.0f;
  float right_gain = 1.0f;
  float peak_left = 0.0f;
  float peak_right = 0.0f;
  float mean_square_left = 0.0f;
  float mean_square_right = 0.0f;
  float meter_coefficient = 0.0f;  // per-frame meter decay
};

// One frame of a strip: what goes to the mix and what to the reverb send.
struct StripOutput {
  fx::StereoFrame mix;
  fx::StereoFrame send;
};

// Thread: any. Realtime-safe: yes.
StudioSettings sanitise_studio_settings(const StudioSettings& raw) noexcept;
StripSettings sanitise_strip_settings(const StripSettings& raw) noexcept;

// clamp(frequency, 20, 0.44 x sample_rate). Every rate the renderer accepts
// leaves that range non-empty.
// Thread: any. Realtime-safe: yes.
float clamp_studio_frequency(float frequency, float sample_rate) noexcept;

// A studio state at `sample_rate` with the default settings applied: the
// reverb of new_plate_reverb and a compressor at the default settings.
// Thread: any. Realtime-safe: no (allocates the reverb).
StudioState new_studio_state(float sample_rate);

// Sanitises and takes the settings into the tone filters, the side high-pass
// (only while mono bass is on), the reverb's decay and damping and the
// compressor (whose gain state is kept).
// Thread: audio. Realtime-safe: yes.
void apply_studio_settings(StudioState& state, const StudioSettings& raw) noexcept;

// A centred strip at `sample_rate` with no low cut and no send; its meters
// fall by 300 ms time constant.
// Thread: any. Realtime-safe: yes.
MixStrip new_mix_strip(float sample_rate) noexcept;

// Sanitises and takes the settings into the strip. The high-pass is designed
// again only when the cutoff moves by more than 0.25 Hz.
// Thread: audio. Realtime-safe: yes.
void apply_strip_settings(MixStrip& strip, const StripSettings& raw) noexcept;

// Low cut (single precision, while on), pan gains, meters, and the send.
// Thread: audio. Realtime-safe: yes.
StripOutput process_mix_strip(MixStrip& strip, float left, float right) noexcept;

}  // namespace mln::playback
