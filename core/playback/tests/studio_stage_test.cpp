/*
 * Runs the studio stage, both inside a renderer and by calling its master chain directly. Settings
 * and inserts are published through mailboxes and take effect at the next render. Audio then
 * passes through the track insert, the strip gains, the master insert and the master gain, with a
 * final clamp. When the stage is enabled, the master chain adds width, saturation and a limiter,
 * whose filter states and gain carry over from frame to frame, so the order of calls within a test
 * matters.
 */
#include "core/playback/studio_stage.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/playback/playback_renderer.hpp"
#include "core/playback/tests/renderer_fixtures.hpp"

namespace mln::playback {
namespace {

using namespace test;

// Multiplies by a factor and records the slice lengths it saw.
class ScaleInsert final : public StudioInsert {
 public:
  // The vector is borrowed, so it must outlive the insert's last block.
  explicit ScaleInsert(float factor, std::vector<std::size_t>* sizes = nullptr) : factor_(factor), sizes_(sizes) {}
  void process_block(std::span<float> left, std::span<float> right) noexcept override {
    // Records only while there is spare capacity, so the push never allocates in the middle of a
    // render. The caller has to reserve room first; a vector without capacity stays empty, and
    // slices beyond it are dropped.
    if (sizes_ != nullptr && sizes_->size() < sizes_->capacity()) sizes_->push_back(left.size());
    for (float& v : left) v *= factor_;
    for (float& v : right) v *= factor_;
  }
  void reset() noexcept override { ++resets; }
  int resets = 0;

 private:
  float factor_;
  std::vector<std::size_t>* sizes_;
};

BuiltRenderer studio_renderer(float value, const TransportSettings& s = playing_settings()) {
  RendererOptions options;
  // Without this option the tests could not count on controls.studio and renderer.studio, which
  // they dereference.
  options.studio_stage = true;
  return build_renderer(tracks_of(constant_track(48000, value)), kRate, s, 0, options);
}

TEST(StudioStage, ADisabledStageRunsStripsInsertsAndMasterGainThenClamps) {
  TransportSettings s = playing_settings();
  s.master_gain = 0.5f;
  BuiltRenderer b = studio_renderer(0.2f, s);
  StudioControls& c = *b.controls.studio;
  sync::mailbox_publish(c.strips[0], StripSettings{0.5f, 0.0f, 0.0f});
  ASSERT_TRUE(sync::lease_mailbox_publish(c.track_inserts[0], StudioInsertBox(std::make_unique<ScaleInsert>(3.0f))));
  ASSERT_TRUE(sync::lease_mailbox_publish(c.master_insert, StudioInsertBox(std::make_unique<ScaleInsert>(4.0f))));
  const Block out = render(b.renderer, 64);
  const MixStrip& strip = b.renderer.studio->strips[0];
  // On the left 0.2 x 3 = 0.6, x 0.541 = 0.325, x 4 x 0.5 = 0.649, which stays under the clamp. On
  // the right 0.6 x 1.18 x 4 x 0.5 = 1.416, which does not.
  EXPECT_FLOAT_EQ(out.left[10], 0.2f * 3.0f * strip.left_gain * 4.0f * 0.5f);
  EXPECT_EQ(out.right[10], 1.0f);  // the panned right side clamps
  EXPECT_GT(strip.peak_right, 0.0f);
  // The limiter belongs to the enabled chain, so here the overload is handled by the clamp alone
  // and the gain stays at 1.
  EXPECT_EQ(b.renderer.studio->limiter_gain, 1.0f);
  EXPECT_GT(b.renderer.studio->output_meters[0], 0.0f);
}

TEST(StudioStage, MasterChainSkipsWidthAndAppliesSaturation) {
  auto [stage, controls] = build_studio_stage(1, kRate);
  stage.pre_filter = {};  // identity, so the chain's own steps show
  StudioSettings on;
  on.enabled = 1;
  on.reverb_mix = 0.0f;
  // Close enough to 1 to count as no width change. Scaling the side by 1.004 would turn 0.3 into
  // 0.3008 and fail the exact comparison.
  on.stereo_width = 1.004f;
  apply_studio_settings(stage.studio, on);
  fx::StereoFrame f = studio_master_chain(stage, 0.3f, -0.1f, 0.0f, 0.0f);
  EXPECT_EQ(f, (fx::StereoFrame{0.3f, -0.1f}));

  // Mono bass at width 1 still rebuilds both sides from M and the high-passed S.
  on.stereo_width = 1.0f;
  on.mono_below_hz = 60.0f;
  apply_studio_settings(stage.studio, on);
  fx::FloatBiquadState side{};
  // M is 0.2 and S is 0.1. The local filter state starts at rest and matches the stage's because
  // the call above, with mono bass off, did not run that filter.
  const float s_hp = fx::process_float_biquad(stage.studio.side_high_pass, side, 0.1f);
  f = studio_master_chain(stage, 0.3f, 0.1f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(f.left, 0.2f + s_hp);
  EXPECT_FLOAT_EQ(f.right, 0.2f - s_hp);
  EXPECT_LT(s_hp, 0.1f);

  on.mono_below_hz = 0.0f;
  on.saturation = 1.0f;
  apply_studio_settings(stage.studio, on);
  f = studio_master_chain(stage, 0.5f, 0.0f, 0.0f, 0.0f);
  // Full saturation mixes 45% dry with 55% driven signal. Dividing by tanh(2.15) keeps an input of
  // 1 at 1, and 0.5 comes out near 0.672.
  const float expected = 0.5f * 0.45f + std::tanh(0.5f * 2.15f) / std::tanh(2.15f) * 0.55f;
  EXPECT_FLOAT_EQ(f.left, expected);
  EXPECT_EQ(f.right, 0.0f);
}

TEST(StudioStage, TheLimiterDropsAtOnceAndSnapsBackToOne) {
  auto [stage, controls] = build_studio_stage(1, kRate);
  stage.pre_filter = {};
  StudioSettings on;
  on.enabled = 1;
  on.reverb_mix = 0.0f;
  on.output_ceiling = 0.94f;
  apply_studio_settings(stage.studio, on);
  const fx::StereoFrame f = studio_master_chain(stage, 1.5f, 0.2f, 0.0f, 0.0f);
  // The gain falls to 0.627 on the very frame that exceeds the ceiling, so that frame is already
  // held to 0.94.
  EXPECT_FLOAT_EQ(stage.limiter_gain, 0.94f / 1.5f);
  EXPECT_LE(f.left, 0.94f);
  const float dropped = stage.limiter_gain;
  studio_master_chain(stage, 0.1f, 0.1f, 0.0f, 0.0f);
  // On a quiet frame the gain covers a fixed fraction of its remaining distance to 1.
  EXPECT_FLOAT_EQ(stage.limiter_gain, dropped + (1.0f - dropped) * stage.limiter_release_coefficient);
  // In f32 an 80 ms release comes to rest near 0.99989, short of the snap;
  // from just below 1 the snap takes it the rest of the way.
  stage.limiter_gain = 0.9999995f;
  studio_master_chain(stage, 0.1f, 0.1f, 0.0f, 0.0f);
  EXPECT_EQ(stage.limiter_gain, 1.0f);
  // A frame over the ceiling holds it below 1.
  studio_master_chain(stage, 0.99f, 0.0f, 0.0f, 0.0f);
  EXPECT_LT(stage.limiter_gain, 1.0f);
}

TEST(StudioStage, PausedWritesZerosAndTouchesNoState) {
  TransportSettings paused;
  BuiltRenderer b = studio_renderer(0.2f, paused);
  StudioSettings on;
  on.enabled = 1;
  sync::mailbox_publish(b.controls.studio->settings, on);
  render(b.renderer, 1);  // takes the settings in
  const auto states = b.renderer.studio->chain_states;
  const auto meters = b.renderer.studio->output_meters;
  // 600 frames is more than one 512-frame sub-block, so the later ones are covered too. With the
  // chain enabled, processing even silence could move its states or meters.
  const Block out = render(b.renderer, 600);
  for (float v : out.left) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(b.renderer.studio->chain_states, states);
  EXPECT_EQ(b.renderer.studio->output_meters, meters);
  EXPECT_EQ(b.renderer.studio->strips[0].peak_left, 0.0f);
  EXPECT_EQ(b.renderer.transport.track_ramps[0].current, 1.0f);
}

TEST(StudioStage, LongBlocksAreCutInto512FrameSubBlocks) {
  BuiltRenderer b = studio_renderer(0.2f);
  std::vector<std::size_t> sizes;
  // The insert records into reserved space only; without this the list would stay empty.
  sizes.reserve(8);
  ASSERT_TRUE(sync::lease_mailbox_publish(b.controls.studio->track_inserts[0],
                                          StudioInsertBox(std::make_unique<ScaleInsert>(1.0f, &sizes))));
  render(b.renderer, 1000);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{512, 488}));
  EXPECT_EQ(played(b), 1000u);
}

TEST(StudioStage, ASeekResetsInsertsAndChainStates) {
  BuiltRenderer b = studio_renderer(0.2f);
  auto insert = std::make_unique<ScaleInsert>(1.0f);
  // Ownership moves into the mailbox below, so this pointer is valid only while the renderer or
  // its mailbox still holds the insert.
  ScaleInsert* seen = insert.get();
  ASSERT_TRUE(sync::lease_mailbox_publish(b.controls.studio->track_inserts[0], StudioInsertBox(std::move(insert))));
  StudioSettings on;
  on.enabled = 1;
  sync::mailbox_publish(b.controls.studio->settings, on);
  render(b.renderer, 64);
  // Shows that the state really is dirty before the seek; otherwise the check for a cleared state
  // would prove nothing.
  EXPECT_NE(b.renderer.studio->chain_states[pre_filter_left], fx::FloatBiquadState{});
  sync::request_seek(*b.controls.report, 0);
  // Rendering zero frames carries out the seek without any audio that would fill the states and
  // meters again.
  render(b.renderer, 0);
  // Exactly one reset in total, so taking the insert in during the first render did not count as
  // one.
  EXPECT_EQ(seen->resets, 1);
  EXPECT_EQ(b.renderer.studio->chain_states[pre_filter_left], fx::FloatBiquadState{});
  EXPECT_EQ(b.renderer.studio->output_meters, (std::array<float, 4>{}));
}

}  // namespace
}  // namespace mln::playback
