#pragma once
// A time-domain pitch shifter: two read taps on a delay line sweep through a
// window while the write position moves on, cross-faded with raised-cosine
// weights. No FFT and no frames, so it adds no block latency; the delay a
// tap sees runs between 0 and one window (60 ms, at most 4096 samples).
//
// The renderer runs one shifter per channel. The controller publishes the
// amount through a shared PitchControl; the audio thread reads it once per
// block in shift_pitch_block.
//
// Lifecycle: new_pitch_shifter allocates the history; nothing afterwards
// allocates. Nothing resets a shifter: a seek keeps its history and phase.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace mln::fx {

struct PitchShifter {
  std::vector<float> history;        // circular delay line, 4 x window_length
  std::uint64_t window_length = 0;   // sweep window in samples, 256 ..= 4096
  std::uint64_t write_index = 0;     // slot of the next input sample
  float sample_rate = 48000.0f;      // the clamped output rate
  float phase = 0.0f;                // sweep phase in [0, 1)
  float semitones = 0.0f;            // the amount in force
  float ratio = 1.0f;                // 2^(semitones / 12)
  float phase_step = 0.0f;           // per-sample phase advance; 0 passes through
};

// The shift in semitones, written by the controller and read by the audio
// thread once per block. Shared by reference counting (std::shared_ptr).
class PitchControl {
 public:
  // Thread: any. Realtime-safe: yes.
  void store(float semitones) noexcept { semitones_.store(semitones, std::memory_order_relaxed); }
  // Thread: any. Realtime-safe: yes.
  float load() const noexcept { return semitones_.load(std::memory_order_relaxed); }

 private:
  // One word, relaxed: nothing else is published with it, and a block that
  // misses a change sees it at the next boundary.
  std::atomic<float> semitones_{0.0f};
  static_assert(std::atomic<float>::is_always_lock_free);
};

// A new cell holding 0 semitones.
// Thread: any. Realtime-safe: no (allocates).
std::shared_ptr<PitchControl> new_pitch_control();

// Rate clamped to 8000 ..= 384000 Hz (48000 when not finite); window =
// round(0.06 x rate) clamped to 256 ..= 4096; silent history; no shift.
// Thread: any. Realtime-safe: no (allocates the history).
PitchShifter new_pitch_shifter(float sample_rate);

// Sets the amount, clamped to -24 ..= 24 (0 when not finite). A move of less
// than 0.001 semitone (in f32) changes nothing and costs no power function,
// so it may be called every block.
// Thread: the shifter's owner. Realtime-safe: yes.
void set_pitch_semitones(PitchShifter& shifter, float semitones) noexcept;

// Consumes one input sample (clamped to -1 ..= 1 before it enters the
// history) and returns one output sample in -1 ..= 1. With no shift the
// output is the clamped input.
// Thread: the shifter's owner. Realtime-safe: yes.
float shift_pitch_sample(PitchShifter& shifter, float sample) noexcept;

// One block: reads the cell once, sets both shifters to that amount and
// shifts each channel's samples in place, in order.
// Thread: audio. Realtime-safe: yes.
void shift_pitch_block(const PitchControl& control, PitchShifter& left_shifter,
                       PitchShifter& right_shifter, std::span<float> left,
                       std::span<float> right) noexcept;

}  // namespace mln::fx
