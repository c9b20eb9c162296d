/*
 * Builds the studio stage with the control ends of its mailboxes, then serves its audio side.
 * drain_studio_mailboxes brings new settings and inserts into the stage, and studio_master_chain
 * turns one mixed frame and its reverb send into one output frame using what was drained. Filter
 * memory, limiter gain and meters live in the stage and carry over from frame to frame, so frames
 * must be processed in order. reset_studio_stage clears that history but keeps settings,
 * coefficients and inserts.
 */
#include "core/playback/studio_stage.hpp"

#include <algorithm>
#include <cmath>

#include "core/fft/biquad.hpp"
#include "core/fx/plate_reverb.hpp"

namespace mln::playback {

namespace {

// A NaN |x| keeps the decayed peak.
void meter(float x, float m, float& peak, float& mean_square) noexcept {
  const float a = std::fabs(x);
  const float decayed = peak * m;
  // The order of the comparison matters: it is false for a NaN, whereas std::max(a, decayed) would
  // return the NaN.
  peak = (a > decayed) ? a : decayed;
  mean_square = x * x * (1.0f - m) + mean_square * m;
}

// Used ahead of the recursive filters, whose state would otherwise hold on to a single NaN or
// infinity and spoil the frames after it.
float finite_or_zero(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

}  // namespace

std::pair<StudioStage, StudioControls> build_studio_stage(std::size_t track_count, std::uint32_t output_rate) {
  const float rate = static_cast<float>(std::max<std::uint32_t>(output_rate, 1));
  const double rate_d = rate;
  auto [master_owner, master_consumer] = sync::make_lease_mailbox<StudioInsertBox>(sync::lease_default_slots);
  auto [studio_producer, studio_consumer] = sync::make_mailbox<StudioSettings>();
  auto [replacement_owner, replacement_consumer] =
      sync::make_lease_mailbox<TrackSetReplacement>(sync::lease_default_slots);
  StudioStage stage(std::move(master_consumer), std::move(studio_consumer), std::move(replacement_consumer),
                    new_studio_state(rate));
  // The strip and track insert lists start empty and are filled in the loop below, so index i
  // means the same track in the controls and in the stage.
  StudioControls controls{std::move(studio_producer), {}, {}, std::move(master_owner), std::move(replacement_owner)};

  stage.strips.reserve(track_count);
  stage.strip_mailboxes.reserve(track_count);
  stage.track_inserts.reserve(track_count);
  stage.track_insert_mailboxes.reserve(track_count);
  for (std::size_t i = 0; i < track_count; ++i) {
    stage.strips.push_back(new_mix_strip(rate));
    auto [strip_producer, strip_consumer] = sync::make_mailbox<StripSettings>();
    stage.strip_mailboxes.push_back(std::move(strip_consumer));
    controls.strips.push_back(std::move(strip_producer));
    stage.track_inserts.emplace_back();
    auto [insert_owner, insert_consumer] = sync::make_lease_mailbox<StudioInsertBox>(sync::lease_default_slots);
    stage.track_insert_mailboxes.push_back(std::move(insert_consumer));
    controls.track_inserts.push_back(std::move(insert_owner));
    // Allocated here at full block size, so the audio thread has no need to grow them.
    stage.track_buffers_left.emplace_back(studio_block_frames, 0.0f);
    stage.track_buffers_right.emplace_back(studio_block_frames, 0.0f);
  }
  stage.send_left.assign(studio_block_frames, 0.0f);
  stage.send_right.assign(studio_block_frames, 0.0f);

  // Keeps filter corners below half the sample rate: at 8000 Hz the cap is 3600 Hz.
  const auto nyquist_safe = [&](double hz) { return std::min(hz, 0.45 * rate_d); };
  stage.pre_filter = fx::narrow_biquad(fft::design_high_pass(nyquist_safe(studio_pre_filter_hz), rate_d, 0.707));
  stage.send_filter_a =
      fx::narrow_biquad(fft::design_high_pass(nyquist_safe(studio_send_high_pass_hz), rate_d, 0.707));
  stage.send_filter_b = fx::narrow_biquad(fft::design_low_pass(nyquist_safe(studio_send_low_pass_hz), rate_d, 0.707));
  // This is the share of the remaining distance to unity gain recovered per frame; the meter
  // coefficient below is the opposite kind, the share kept per frame.
  stage.limiter_release_coefficient =
      static_cast<float>(1.0 - std::exp(-1.0 / (studio_limiter_release_ms / 1000.0 * rate_d)));
  stage.output_meter_coefficient = static_cast<float>(std::exp(-1.0 / (studio_output_meter_ms / 1000.0 * rate_d)));
  // At least one frame, so the fade length is never zero even at a very low rate.
  stage.fade_in_frames =
      static_cast<std::uint32_t>(std::max(1.0, std::round(studio_fade_in_ms / 1000.0 * rate_d)));
  return {std::move(stage), std::move(controls)};
}

// Applies what has arrived since the last call; an empty mailbox leaves its part of the stage as
// it was. The track set replacement is only claimed here and not applied: the lease passes to the
// caller, and is empty when none is waiting.
sync::Lease<TrackSetReplacement> drain_studio_mailboxes(StudioStage& stage) noexcept {
  if (StudioSettings* s = sync::take_latest(stage.studio_mailbox)) {
    apply_studio_settings(stage.studio, *s);
    // The slot goes back only after the settings have been applied, because s points into the
    // mailbox.
    sync::return_taken(stage.studio_mailbox, s);
  }
  const std::size_t strips = std::min(stage.strips.size(), stage.strip_mailboxes.size());
  for (std::size_t i = 0; i < strips; ++i) {
    if (StripSettings* s = sync::take_latest(stage.strip_mailboxes[i])) {
      apply_strip_settings(stage.strips[i], *s);
      sync::return_taken(stage.strip_mailboxes[i], s);
    }
  }
  const std::size_t inserts = std::min(stage.track_inserts.size(), stage.track_insert_mailboxes.size());
  for (std::size_t i = 0; i < inserts; ++i) {
    sync::Lease<StudioInsertBox> lease = sync::claim_lease(stage.track_insert_mailboxes[i]);
    if (!lease) continue;
    // The previous insert (or none) goes back to the owner in the lease.
    std::swap(*lease.value(), stage.track_inserts[i]);
    // Releasing after the swap hands the old insert back to the owner's side, so it is not
    // destroyed on this thread.
    sync::release_lease(lease);
  }
  if (sync::Lease<StudioInsertBox> lease = sync::claim_lease(stage.master_insert_mailbox)) {
    std::swap(*lease.value(), stage.master_insert);
    sync::release_lease(lease);
  }
  return sync::claim_lease(stage.replacement_mailbox);
}

void reset_studio_stage(StudioStage& stage) noexcept {
  for (MixStrip& strip : stage.strips) {
    strip.left_state = {};
    strip.right_state = {};
    strip.peak_left = strip.peak_right = 0.0f;
    strip.mean_square_left = strip.mean_square_right = 0.0f;
  }
  for (StudioInsertBox& insert : stage.track_inserts) {
    if (insert) insert->reset();
  }
  if (stage.master_insert) stage.master_insert->reset();
  stage.chain_states = {};
  fx::reset_reverb(stage.studio.reverb);
  stage.studio.compressor.gain_db = 0.0f;
  // Together with the gain and envelope this clears the compressor's memory, while its parameters
  // stay in force.
  stage.studio.compressor.hold_counter = 0;
  stage.studio.compressor.adaptive_envelope = 0.0f;
  stage.limiter_gain = 1.0f;
  stage.output_meters = {};
}

// With the stage on, the order is reverb return, pre-filter, tone filters, stereo width,
// saturation, compressor and limiter. The limiter comes last because the earlier steps can raise
// the level.
fx::StereoFrame studio_master_chain(StudioStage& stage, float left, float right, float send_left,
                                    float send_right) noexcept {
  float l = finite_or_zero(left);
  float r = finite_or_zero(right);
  float sl = finite_or_zero(send_left);
  float sr = finite_or_zero(send_right);
  const StudioSettings& s = stage.studio.settings;
  auto& st = stage.chain_states;
  // With the stage off, the frame is only clipped to full scale; filter states, reverb and limiter
  // gain stay frozen until it is turned on again.
  if (s.enabled == 0) {
    l = std::clamp(l, -1.0f, 1.0f);
    r = std::clamp(r, -1.0f, 1.0f);
  } else {
    // At or below this mix the reverb is not advanced, so a tail still inside it is held and
    // continues when the mix rises again.
    if (s.reverb_mix > 0.001f) {
      sl = fx::process_float_biquad(stage.send_filter_a, st[send_a_left], sl);
      sl = fx::process_float_biquad(stage.send_filter_b, st[send_b_left], sl);
      sr = fx::process_float_biquad(stage.send_filter_a, st[send_a_right], sr);
      sr = fx::process_float_biquad(stage.send_filter_b, st[send_b_right], sr);
      const fx::StereoFrame wet = fx::process_reverb(stage.studio.reverb, sl, sr);
      l += wet.left * s.reverb_mix;
      r += wet.right * s.reverb_mix;
    }
    // Checked a second time because adding the reverb return may have produced a non-finite value.
    l = fx::process_float_biquad(stage.pre_filter, st[pre_filter_left], finite_or_zero(l));
    r = fx::process_float_biquad(stage.pre_filter, st[pre_filter_right], finite_or_zero(r));
    const StudioState& ss = stage.studio;
    // Gains within 0.05 dB of flat skip their filter, here and in the two bands below.
    if (std::fabs(s.low_shelf_gain) > 0.05f) {
      l = fx::process_float_biquad(ss.low_shelf, st[low_shelf_left], l);
      r = fx::process_float_biquad(ss.low_shelf, st[low_shelf_right], r);
    }
    if (std::fabs(s.mid_gain) > 0.05f) {
      l = fx::process_float_biquad(ss.mid_peak, st[mid_peak_left], l);
      r = fx::process_float_biquad(ss.mid_peak, st[mid_peak_right], r);
    }
    if (std::fabs(s.high_shelf_gain) > 0.05f) {
      l = fx::process_float_biquad(ss.high_shelf, st[high_shelf_left], l);
      r = fx::process_float_biquad(ss.high_shelf, st[high_shelf_right], r);
    }
    float side = (l - r) * 0.5f;
    bool rebuild = true;
    // High-passing the side signal leaves the lows to mid alone, so they become equal in both
    // channels. This needs the rebuild below even at width 1.
    if (s.mono_below_hz >= 60.0f) {
      side = fx::process_float_biquad(ss.side_high_pass, st[side_high_pass_state], side);
    } else if (std::fabs(s.stereo_width - 1.0f) <= 0.005f) {
      rebuild = false;
    }
    if (rebuild) {
      const float mid = (l + r) * 0.5f;
      // With left 0.8 and right 0.2, mid is 0.5 and side 0.3; a width of 1.5 gives 0.95 and 0.05.
      l = mid + s.stereo_width * side;
      r = mid - s.stereo_width * side;
    }
    if (s.saturation > 0.005f) {
      const float drive = 1.0f + 1.15f * s.saturation;
      const float blend = 0.55f * s.saturation;
      // Dividing by tanh(drive) keeps an input of 1 at 1. At full saturation drive is 2.15 and
      // blend 0.55, so 0.5 comes out at about 0.67.
      const float norm = std::tanh(drive);
      l = l * (1.0f - blend) + std::tanh(l * drive) / norm * blend;
      r = r * (1.0f - blend) + std::tanh(r * drive) / norm * blend;
    }
    if (s.compressor_enabled != 0) {
      // One gain for both channels keeps the stereo balance.
      const float g = fx::compress_frame(stage.studio.compressor, l, r);
      l = finite_or_zero(l * g);
      r = finite_or_zero(r * g);
    }
    const float c = s.output_ceiling;
    const float al = std::fabs(l), ar = std::fabs(r);
    // A NaN on one side leaves the other side's level in charge; with both NaN, the peak is taken
    // as the ceiling, which asks for no reduction.
    float p = std::isnan(al) ? ar : (std::isnan(ar) ? al : std::max(al, ar));
    if (std::isnan(p)) p = c;
    // Exactly 1 while the peak is within the ceiling; a ceiling of 0.94 and a peak of 1.88 give
    // 0.5.
    const float t = c / std::max(c, p);
    // The minimum makes the gain drop at once to the target on a peak, but climb back only
    // gradually.
    float g = std::min(t, stage.limiter_gain + (1.0f - stage.limiter_gain) * stage.limiter_release_coefficient);
    if (std::isnan(g)) g = t;
    // The release approaches 1 in ever smaller steps, so it is snapped there to pass quiet signals
    // unchanged.
    if (t == 1.0f && g > 0.999999f) g = 1.0f;
    stage.limiter_gain = g;
    // Catches rounding in the product, so the output stays within the ceiling.
    l = std::clamp(l * g, -c, c);
    r = std::clamp(r * g, -c, c);
  }
  const float m = stage.output_meter_coefficient;
  // Slots 0 and 1 hold the left and right peaks, 2 and 3 the mean squares, measured on the final
  // output whether the stage is on or off.
  meter(l, m, stage.output_meters[0], stage.output_meters[2]);
  meter(r, m, stage.output_meters[1], stage.output_meters[3]);
  return {l, r};
}

}  // namespace mln::playback
