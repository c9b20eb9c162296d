/*
 * Runs stereo frames through three equaliser bands in series, a compressor whose gain is shared by
 * both channels, and a mix between the input and the processed sound. A preset is validated first,
 * then building a chain sets every value at once, while an update only moves the targets of the
 * smoothers. Processing takes the smoothers towards those targets and passes the new values on to
 * the filters and the compressor. All state lives in the chain the caller passes in and nothing
 * here locks, so calls on one chain must not overlap.
 */
#include "core/fx/track_effect_chain.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace mln::fx {
namespace {

// Filter and compressor settings are renewed once per this many frames, not on each one. The same
// constant is the exponent in step_parameter, so changing it leaves the glide time as it is.
constexpr std::uint64_t kStepFrames = 16;

// Both ends are included, and negative zero passes a lower limit of zero.
bool within(float v, float lo, float hi) noexcept { return std::isfinite(v) && v >= lo && v <= hi; }

// The remaining compressor settings do not matter while it is disabled, so a preset with an
// unusual threshold can still be idle.
bool is_flat_bypassed_and_uncompressed(const MasteringPreset& p) noexcept {
  return p.low_shelf_gain == 0.0f && p.middle_gain == 0.0f && p.high_shelf_gain == 0.0f && p.bypass &&
         !p.compressor.enabled;
}

// The order low, middle, high is shared with kBands and bands_of; all three are indexed together.
std::array<float, 3> eq_gains(const MasteringPreset& p) noexcept {
  return {p.low_shelf_gain, p.middle_gain, p.high_shelf_gain};
}

// The positions must match those read back from the smoothers in parameters_of, or settings would
// be swapped without an error.
std::array<float, 6> compressor_values(const CompressorPreset& c) noexcept {
  return {c.threshold, c.ratio, c.attack, c.release, c.knee, c.makeup_gain};
}

CompressorParameters parameters_of(const CompressorPreset& c) noexcept {
  return {c.threshold, c.ratio, c.attack, c.release, c.knee, c.makeup_gain};
}

CompressorParameters parameters_of(const std::array<Smoother, 6>& s) noexcept {
  return {s[0].current, s[1].current, s[2].current, s[3].current, s[4].current, s[5].current};
}

// The gains here are placeholders that band_spec replaces; frequency, q and kind stay fixed for
// the life of a chain.
constexpr std::array<fft::BiquadSpec, 3> kBands = {{
    {.frequency = 120.0, .gain_db = 0.0, .q = 0.707, .kind = fft::BiquadKind::LowShelf},
    {.frequency = 1000.0, .gain_db = 0.0, .q = 0.8, .kind = fft::BiquadKind::Peaking},
    {.frequency = 8000.0, .gain_db = 0.0, .q = 0.707, .kind = fft::BiquadKind::HighShelf},
}};

fft::BiquadSpec band_spec(std::size_t band, float gain_db) noexcept {
  fft::BiquadSpec spec = kBands[band];
  spec.gain_db = gain_db;
  return spec;
}

// The pointers lead into this very chain, so they are fetched anew in each function and must not
// outlive a move of it.
std::array<fft::BiquadFilter*, 3> bands_of(TrackEffectChain& chain) noexcept {
  return {&chain.low_shelf, &chain.middle, &chain.high_shelf};
}

// 1 - exp(-1 / (seconds x rate)), or 1 where that product vanishes.
float glide_coefficient(float seconds, float rate) noexcept {
  // For 8 ms at 48 kHz the product is 384 frames and the coefficient about 0.0026. The other
  // branch avoids dividing by zero and makes the smoother jump in one step.
  const float product = seconds * std::max(rate, 1.0f);
  return product <= 1.1920929e-7f ? 1.0f : 1.0f - std::exp(-1.0f / product);
}

// Sixteen frames of glide at once; true when the value moved.
bool step_parameter(Smoother& s) noexcept {
  if (s.current == s.target) return false;
  const float before = s.current;
  // Raising the remaining share to the sixteenth power equals sixteen single steps. With 12 ms at
  // 48 kHz the factor is about 0.973, so 4 on its way to 10 becomes 4.16.
  s.current = s.target + (s.current - s.target) * std::pow(1.0f - s.coefficient, static_cast<float>(kStepFrames));
  // The tolerance grows with targets above 1, where floats are coarser: a target of 2000 is taken
  // as reached within 0.002.
  if (std::isfinite(s.target) && std::fabs(s.current - s.target) <= 1e-6f * std::max(std::fabs(s.target), 1.0f)) {
    s.current = s.target;
  }
  // A step can be too small to change the float, and then the caller need not recompute anything.
  return s.current != before;
}

float step_switch(Smoother& s) noexcept {
  s.current += (s.target - s.current) * s.coefficient;
  // Lets a fading mix land on exactly zero, the value at which process_track_chain hands back the
  // raw input.
  if (std::isfinite(s.target) && std::fabs(s.target - s.current) <= 1e-6f) s.current = s.target;
  return s.current;
}

double run_band(const fft::BiquadCoefficients& c, fft::BiquadState& s, double x) noexcept {
  return fft::run_biquad(c, s, x);
}

float finite_or_zero(float v) noexcept { return std::isfinite(v) ? v : 0.0f; }

// Sets current and target together, so no glide follows. The callers must load the filters and the
// compressor themselves, because step_parameter reports no movement for equal values and would
// never pass them on.
void jump_to_preset(TrackEffectChain& chain) noexcept {
  const MasteringPreset& p = chain.preset;
  const std::array<float, 3> gains = eq_gains(p);
  for (std::size_t i = 0; i < 3; ++i) chain.eq_smoothers[i].current = chain.eq_smoothers[i].target = gains[i];
  const std::array<float, 6> values = compressor_values(p.compressor);
  for (std::size_t i = 0; i < 6; ++i) {
    chain.compressor_smoothers[i].current = chain.compressor_smoothers[i].target = values[i];
  }
  chain.enable_smoother.current = chain.enable_smoother.target = p.compressor.enabled ? 1.0f : 0.0f;
  chain.mix_smoother.current = chain.mix_smoother.target = p.bypass ? 0.0f : 1.0f;
  chain.update_countdown = 0;
}

}  // namespace

std::string TrackEffectsError::message() const {
  switch (kind) {
    case Kind::SlotOutOfRange:
      return fmt::format("track effects index {} is outside the {} prepared slots", index, slots);
    case Kind::UnsupportedSampleRate:
      return fmt::format("track effects require a sample rate in 8000..=384000 Hz, received {}", rate);
    case Kind::InvalidSetting:
      return fmt::format("invalid track effects setting: {}", field);
  }
  return {};
}

// Reports the first failing field in this fixed order and never clamps. The names are string
// literals, so the returned view stays valid.
std::expected<MasteringPreset, std::string_view> validate_preset(const MasteringPreset& p) noexcept {
  const CompressorPreset& c = p.compressor;
  if (p.schema_version != 1) return std::unexpected("schema version");
  if (!within(p.low_shelf_gain, -12.0f, 12.0f)) return std::unexpected("low shelf gain");
  if (!within(p.middle_gain, -12.0f, 12.0f)) return std::unexpected("middle gain");
  if (!within(p.high_shelf_gain, -12.0f, 12.0f)) return std::unexpected("high shelf gain");
  if (!within(c.threshold, -60.0f, 0.0f)) return std::unexpected("compressor threshold");
  if (!within(c.ratio, 1.0f, 20.0f)) return std::unexpected("compressor ratio");
  if (!within(c.attack, 0.1f, 200.0f)) return std::unexpected("compressor attack");
  if (!within(c.release, 1.0f, 2000.0f)) return std::unexpected("compressor release");
  if (!within(c.knee, 0.0f, 24.0f)) return std::unexpected("compressor knee");
  if (!within(c.makeup_gain, -12.0f, 12.0f)) return std::unexpected("compressor makeup gain");
  return p;
}

std::expected<TrackEffectChain, std::string_view> new_track_chain(const MasteringPreset& preset,
                                                                  float sample_rate) noexcept {
  // The preset is checked before the rate, so if both are bad the preset's field is named.
  if (auto valid = validate_preset(preset); !valid) return std::unexpected(valid.error());
  if (!within(sample_rate, 8000.0f, 384000.0f)) return std::unexpected("sample rate");

  TrackEffectChain chain;
  chain.sample_rate = sample_rate;
  chain.preset = preset;
  const std::array<float, 3> gains = eq_gains(preset);
  std::array<fft::BiquadFilter*, 3> bands = bands_of(chain);
  for (std::size_t i = 0; i < 3; ++i) *bands[i] = fft::new_biquad_filter(band_spec(i, gains[i]), sample_rate);
  chain.compressor = new_compressor_core(parameters_of(preset.compressor), sample_rate);

  // The coefficients depend on the sample rate and are set only here; updates and resets keep
  // them. At 48 kHz the time constants are 576 and 384 frames.
  const float c12 = glide_coefficient(0.012f, sample_rate);
  const float c8 = glide_coefficient(0.008f, sample_rate);
  for (Smoother& s : chain.compressor_smoothers) s.coefficient = c12;
  for (Smoother& s : chain.eq_smoothers) s.coefficient = c12;
  chain.enable_smoother.coefficient = c8;
  chain.mix_smoother.coefficient = c8;
  jump_to_preset(chain);
  chain.idle = is_flat_bypassed_and_uncompressed(preset);
  return chain;
}

StereoFrame process_track_chain(TrackEffectChain& chain, float left, float right) noexcept {
  // Returns before any arithmetic, so even NaN and negative zero pass with their bits unchanged.
  if (chain.idle) return {left, right};

  // Zero at the start means frames 1, 17, 33 and so on take a step. An update made in between
  // waits for the next of these.
  if (chain.update_countdown == 0) {
    std::array<fft::BiquadFilter*, 3> bands = bands_of(chain);
    for (std::size_t i = 0; i < 3; ++i) {
      if (step_parameter(chain.eq_smoothers[i])) {
        fft::update_biquad_filter(*bands[i], band_spec(i, chain.eq_smoothers[i].current));
      }
    }
    bool compressor_moved = false;
    // The compound form runs step_parameter on each smoother; a short-circuiting || would leave
    // the rest behind once one had moved.
    for (Smoother& s : chain.compressor_smoothers) compressor_moved |= step_parameter(s);
    if (compressor_moved) set_compressor_parameters(chain.compressor, parameters_of(chain.compressor_smoothers));
    chain.update_countdown = kStepFrames;
  }
  --chain.update_countdown;

  // The filters feed back their own state, so a single NaN let in would stay there until a reset.
  const float x_left = finite_or_zero(left);
  const float x_right = finite_or_zero(right);
  float eq_left = x_left;
  float eq_right = x_right;
  // Both channels share the coefficients of a band but keep separate states.
  for (fft::BiquadFilter* band : bands_of(chain)) {
    eq_left = static_cast<float>(run_band(band->coefficients, band->left, eq_left));
    eq_right = static_cast<float>(run_band(band->coefficients, band->right, eq_right));
  }

  // The bands can round a huge finite sample up to infinity; the detector
  // takes such a frame as silence, as the processed pair will be.
  const float g = compress_frame(chain.compressor, finite_or_zero(eq_left), finite_or_zero(eq_right));
  // Fades the compressor in and out: a gain of 0.5 with the switch at 0.25 gives 1 - 0.5 * 0.25 =
  // 0.875. The compressor runs even with the switch at zero, so its state follows the signal.
  const float k = 1.0f + (g - 1.0f) * step_switch(chain.enable_smoother);
  const float processed_left = finite_or_zero(eq_left * k);
  const float processed_right = finite_or_zero(eq_right * k);

  const float m = step_switch(chain.mix_smoother);
  // Tested only after the processing, so the filters stay current while bypassed and the sound can
  // fade back in from a live state. The raw input is returned, including any NaN.
  if (m == 0.0f) return {left, right};
  if (m == 1.0f) return {processed_left, processed_right};
  // Blends from the cleaned input, so a NaN cannot enter the sum. With 0.4 in, 0.8 processed and m
  // at 0.25 the result is 0.5.
  return {x_left + (processed_left - x_left) * m, x_right + (processed_right - x_right) * m};
}

std::expected<void, std::string_view> update_track_chain(TrackEffectChain& chain,
                                                         const MasteringPreset& p) noexcept {
  // Nothing has been written yet, so a refused preset leaves the chain as it was.
  if (auto valid = validate_preset(p); !valid) return std::unexpected(valid.error());
  const MasteringPreset& old = chain.preset;
  // Validation has ruled out NaN, so equality can be relied on here. Negative and positive zero
  // count as the same setting.
  if (p.schema_version == old.schema_version && p.bypass == old.bypass && eq_gains(p) == eq_gains(old) &&
      p.compressor.enabled == old.compressor.enabled &&
      compressor_values(p.compressor) == compressor_values(old.compressor)) {
    return {};
  }
  // Idle can only be lost here, never regained: once the chain has run, its mix may still be
  // gliding. While it stays idle the targets move but the current values wait.
  chain.idle = chain.idle && is_flat_bypassed_and_uncompressed(p);
  const std::array<float, 3> gains = eq_gains(p);
  for (std::size_t i = 0; i < 3; ++i) chain.eq_smoothers[i].target = gains[i];
  const std::array<float, 6> values = compressor_values(p.compressor);
  for (std::size_t i = 0; i < 6; ++i) chain.compressor_smoothers[i].target = values[i];
  chain.enable_smoother.target = p.compressor.enabled ? 1.0f : 0.0f;
  chain.mix_smoother.target = p.bypass ? 0.0f : 1.0f;
  chain.preset = p;
  return {};
}

void reset_track_chain(TrackEffectChain& chain) noexcept {
  const std::array<float, 3> gains = eq_gains(chain.preset);
  std::array<fft::BiquadFilter*, 3> bands = bands_of(chain);
  for (std::size_t i = 0; i < 3; ++i) {
    bands[i]->left = {};
    bands[i]->right = {};
    // Loaded straight from the preset, because jump_to_preset leaves the smoothers with no
    // movement to pass on.
    fft::update_biquad_filter(*bands[i], band_spec(i, gains[i]));
  }
  // Clears the gain reduction and the detector's memory, so the level before the reset has no
  // effect on the next frames. The idle flag is left as it is.
  chain.compressor.gain_db = 0.0f;
  chain.compressor.adaptive_envelope = 0.0f;
  chain.compressor.hold_counter = 0;
  set_compressor_parameters(chain.compressor, parameters_of(chain.preset.compressor));
  jump_to_preset(chain);
}

std::expected<void, TrackEffectsError> prepare_track_effect_slot(std::span<TrackEffectSlot> slots,
                                                                 std::size_t index,
                                                                 const MasteringPreset& preset,
                                                                 std::uint32_t output_rate) noexcept {
  // The rate comes first, then the index, then the preset. With the rate already in range, an
  // error from new_track_chain can only name a preset field.
  if (output_rate < 8000 || output_rate > 384000) {
    return std::unexpected(TrackEffectsError::unsupported_sample_rate(output_rate));
  }
  if (index >= slots.size()) {
    return std::unexpected(TrackEffectsError::slot_out_of_range(index, slots.size()));
  }
  auto chain = new_track_chain(preset, static_cast<float>(output_rate));
  if (!chain) return std::unexpected(TrackEffectsError::invalid_setting(chain.error()));
  // Reached only once the new chain is complete, so a failure keeps whatever the slot held. On
  // success the old chain goes, with its filter history and glides.
  slots[index] = std::move(*chain);
  return {};
}

}  // namespace mln::fx
