/*
 * Renders a bass note as a sum of up to five sine partials driven by one running phase. Each frame
 * multiplies the partials by an attack ramp, a two-part exponential decay and a cosine release,
 * then sends the result through a one-pole low-pass and a tanh. The technique selects the
 * constants for this, and slide and slap also take branches of their own in the loop. Phase and
 * filter state are local to the call, so equal arguments give equal samples.
 */
#include "core/playback/bass_synth.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/numeric.hpp"

namespace mln::playback {
namespace {

// Codes outside this list, 0 included, get the default voice.
enum : std::uint8_t { ghost = 1, hammer_on = 2, pull_off = 3, slide = 4, slap = 5 };

// In each voice body_a and body_b add up to 1, so the decay starts at full level. tone scales
// partials 2 to 4; smoothing is the low-pass weight, where a larger value lets more treble
// through.
struct Voice {
  float attack_seconds;
  float body_a, body_a_rate, body_b, body_b_rate;  // e(t) = a exp(-ra t) + b exp(-rb t)
  float tone;
  float smoothing;
};

Voice voice_for(std::uint8_t technique) {
  switch (technique) {
    case ghost: return {0.004f, 1.0f, 22.0f, 0.0f, 0.0f, 0.35f, 0.34f};
    case hammer_on: return {0.01f, 0.72f, 0.42f, 0.28f, 4.2f, 0.8f, 0.34f};
    case pull_off: return {0.01f, 0.72f, 0.42f, 0.28f, 4.2f, 0.8f, 0.34f};
    case slide: return {0.0045f, 0.72f, 0.42f, 0.28f, 4.2f, 1.05f, 0.34f};
    case slap: return {0.0022f, 0.58f, 0.62f, 0.42f, 5.6f, 1.5f, 0.52f};
    default: return {0.0045f, 0.72f, 0.42f, 0.28f, 4.2f, 1.05f, 0.34f};
  }
}

}  // namespace

pcm::AudioBuffer synthesize_bass_note(std::int32_t pitch, std::uint8_t velocity,
                                      std::uint8_t technique, std::uint64_t duration_ms,
                                      std::uint32_t sample_rate) {
  const std::uint32_t rate = std::max<std::uint32_t>(sample_rate, 8000);
  const bool is_ghost = technique == ghost;
  // A 10 ms request for a normal note becomes 120 ms plus the 140 ms tail: 12480 frames at 48 kHz,
  // with the release starting after 5760.
  const std::uint64_t body_ms = is_ghost ? std::clamp<std::uint64_t>(duration_ms, 65, 140)
                                         : std::clamp<std::uint64_t>(duration_ms, 120, 8000);
  const std::uint64_t tail_ms = is_ghost ? 30 : 140;
  // Frame counts in double precision; everything else in single precision.
  const auto total_frames = round_saturating<std::uint64_t>(
      static_cast<double>(body_ms + tail_ms) / 1000.0 * rate);
  const auto body_frames =
      round_saturating<std::uint64_t>(static_cast<double>(body_ms) / 1000.0 * rate);

  const float frate = static_cast<float>(rate);
  const float midi = static_cast<float>(std::clamp<std::int32_t>(pitch, 0, 127));
  const float frequency = 440.0f * std::exp2((midi - 69.0f) / 12.0f);
  // Velocity 20 gives 0.157, so the lower bound of 0.18 holds up to velocity 22; values above 127
  // count as 1.
  const float v = std::clamp(static_cast<float>(std::max<std::uint8_t>(velocity, 20)) / 127.0f, 0.18f, 1.0f);
  const float drive = 0.44f + 0.56f * v;
  const float release_frames = std::max(static_cast<float>(tail_ms) / 1000.0f * frate, 1.0f);
  const Voice voice = voice_for(technique);
  constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
  const float base_step = two_pi * frequency / frate;

  pcm::AudioBuffer out;
  out.layout = pcm::ChannelLayout::mono();
  out.sample_rate = rate;
  out.planar = false;
  out.samples.resize(static_cast<std::size_t>(total_frames));

  float phase = 0.0f;
  float y = 0.0f;
  for (std::uint64_t i = 0; i < total_frames; ++i) {
    const float t = static_cast<float>(i) / frate;
    float step = base_step;
    if (technique == slide) {
      // A slide starts at 0.89 of the pitch, about two semitones flat, and eases into it over 85
      // ms; halfway through it is at 0.9725.
      const float glide = 1.0f - std::min(t / 0.085f, 1.0f);
      step = base_step * (0.89f + 0.11f * (1.0f - glide * glide));
    }
    // Adding up steps keeps the wave continuous while the slide changes the frequency; computing
    // the phase as step times i would make it jump.
    phase += step;

    const float attack = std::min(t / voice.attack_seconds, 1.0f);
    const float envelope = voice.body_a * std::exp(-voice.body_a_rate * t) +
                           voice.body_b * std::exp(-voice.body_b_rate * t);
    float release = 1.0f;
    if (i > body_frames) {
      const float into = static_cast<float>(i - body_frames) / release_frames;
      // Half a cosine period, from 1 at the end of the body through 0.5 to 0 at the end of the
      // tail, without a corner at either end.
      release = (1.0f + std::cos(std::numbers::pi_v<float> * std::min(into, 1.0f))) / 2.0f;
    }

    const float tone = voice.tone;
    const float p1 = std::sin(phase);
    // The upper partials fade faster than the fundamental, so the note grows duller as it rings:
    // this one falls from 0.6 towards 0.24.
    const float p2 = (0.24f + 0.36f * std::exp(-2.4f * t)) * std::sin(2.0f * phase) * tone;
    const float p3 = (0.11f + 0.19f * std::exp(-4.2f * t)) * std::sin(3.0f * phase) * tone;
    const float p4 = 0.12f * tone * std::exp(-9.0f * t) * std::sin(4.0f * phase);
    const float p5 = technique == slap ? 0.34f * std::exp(-28.0f * t) * std::sin(5.0f * phase) : 0.0f;

    const float x = release * envelope * attack * (p1 + p2 + p3 + p4 + p5);
    // Moves y by the fraction smoothing of its distance to x, so y has to survive from one frame
    // to the next.
    y = y + (x - y) * voice.smoothing;
    // drive grows with velocity, so a harder note is both louder and more saturated.
    out.samples[static_cast<std::size_t>(i)] = 0.96f * std::tanh(2.15f * drive * y);
  }
  return out;
}

}  // namespace mln::playback
