/*
 * Works out display levels in two independent ways. One derives seven levels from the document
 * alone: the note and the waveform point under the playhead, scaled by the strip gains, with a
 * small sway whose phase the caller keeps between calls. The other is a peak meter stepped with
 * measured peaks and a time; its state lives in the caller's OutputMeter, so the fall at each step
 * depends on the time since the step before.
 */
#include "engine/infra/playback_meters.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/numeric.hpp"

namespace mln::infra {

using domain::SessionDocument;

MeterLevels meter_levels_at_playhead(const SessionDocument& document, float& phase) noexcept {
  const std::uint64_t p = document.transport_status.position_ms;
  const std::uint64_t length = domain::session_length_ms(document);

  const domain::Note* sounding = nullptr;
  // Where notes overlap, the last match in list order wins; a note that ends exactly at p no
  // longer sounds.
  for (const domain::Note& note : document.notes) {
    if (note.start_ms <= p && p < note.end_ms) sounding = &note;
  }
  const float v = sounding ? static_cast<float>(sounding->velocity) / 127.0f : 0.0f;

  float a = 0.0f;
  float b_level = 0.0f;
  if (const std::size_t n = document.waveform.size(); n > 0) {
    // Maps the playhead onto the points: 101 points and 500 of 1000 ms give index 50. A playhead
    // past the end stays on the last point.
    const double at = static_cast<double>(n - 1) * static_cast<double>(p) /
                      static_cast<double>(std::max<std::uint64_t>(length, 1));
    const std::size_t i = std::min<std::size_t>(round_saturating<std::size_t>(at), n - 1);
    a = document.waveform[i].peak;
    b_level = document.waveform[i].rms;
  } else {
    a = 0.78f * v;
    b_level = 0.65f * a;
  }

  const domain::TrackGains g = domain::effective_track_gains(document);
  const float s = g.synth * v;
  float m = 0.0f;
  if (document.meter_blend) {
    m = std::clamp(0.14f * (g.bass + g.backing + 0.5f * g.synth) + 0.74f * std::max(std::max(g.bass, g.backing), s),
                   0.0f, 1.5f);
  } else {
    m = std::isfinite(document.master_gain) ? std::clamp(document.master_gain, 0.0f, 2.0f) : 0.0f;
  }

  const float two_pi = 2.0f * std::numbers::pi_v<float>;
  // A non-finite phase restarts from zero; fmod keeps the sum within one turn, about 17 calls.
  phase = std::fmod((std::isfinite(phase) ? phase : 0.0f) + 0.37f, two_pi);
  const float w = 0.04f * std::sin(phase);

  auto level = [](float x) { return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f; };
  return MeterLevels{
      level(b_level * m),
      level((1.0f + w) * a * m),
      level(0.97f * b_level * m),
      level((1.0f - w) * a * m),
      level(g.bass * a * (sounding ? 1.12f : 0.48f)),
      level(0.85f * g.backing * a),
      level(0.92f * s),
  };
}

void advance_output_meter(OutputMeter& meter, std::array<float, 2> peaks,
                          std::chrono::steady_clock::time_point now) noexcept {
  // 20 dB in 1.7 s, the usual return of a peak programme meter.
  const double elapsed =
      meter.last ? std::max(std::chrono::duration<double>(now - *meter.last).count(), 0.0) : 0.0;
  // After 0.85 s the factor is about 0.316, which is 10 dB down. The first call has no earlier
  // time, so its factor is 1.
  const float fall = static_cast<float>(std::pow(10.0, -elapsed / 1.7));
  meter.last = now;
  for (std::size_t side = 0; side < 2; ++side) {
    const float peak = std::isfinite(peaks[side]) ? std::max(peaks[side], 0.0f) : 0.0f;
    meter.level[side] = std::max(peak, meter.level[side] * fall);
    // An equal peak renews the hold time too.
    if (peak >= meter.hold[side]) {
      meter.hold[side] = peak;
      meter.held_at[side] = now;
    } else if (now - meter.held_at[side] > kOutputPeakHold) {
      meter.hold[side] = std::max(meter.hold[side] * fall, meter.level[side]);
    }
  }
}

}  // namespace mln::infra
