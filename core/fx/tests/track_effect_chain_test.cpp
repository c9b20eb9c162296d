/*
 * Tests the per-track chain of equaliser, compressor and bypass mix, and the slots that hold such
 * chains. Most tests build a chain from a preset, update it to another and process frames, reading
 * the smoothers in between to see how far the glide has come. An update only moves targets,
 * processing carries the values towards them, and a reset jumps straight there. Refused presets,
 * rates and slot indices are checked by the exact name or message returned and by what is left
 * untouched.
 */
#include "core/fx/track_effect_chain.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/counting_allocator.hpp"

namespace mln::fx {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kRate = 48000.0f;

// Differs from the default in every band, turns the compressor on and the bypass off, so a chain
// built from it does work on each frame.
MasteringPreset shaped() {
  MasteringPreset p;
  p.low_shelf_gain = 4.0f;
  p.middle_gain = -3.0f;
  p.high_shelf_gain = 2.0f;
  p.compressor.enabled = true;
  p.compressor.threshold = -24.0f;
  p.bypass = false;
  return p;
}

// value() throws if the preset is refused, so this is only for presets known to be valid.
TrackEffectChain chain_of(const MasteringPreset& p) { return new_track_chain(p, kRate).value(); }

TEST(TrackEffectChain, DefaultPresetIsIdleAndHandsEveryFrameBackBitForBit) {
  TrackEffectChain chain = chain_of(MasteringPreset{});
  EXPECT_TRUE(chain.idle);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
  // Values that ordinary processing would alter or lose: NaN, both infinities, negative zero and a
  // subnormal.
  const float odd[] = {kNaN, -kInf, kInf, -0.0f, 1e-40f};
  for (int i = 0; i < 2000; ++i) {
    const float l = i < 5 ? odd[i] : noise(rng);
    const float r = noise(rng);
    const StereoFrame out = process_track_chain(chain, l, r);
    // Compares bits because NaN is unequal to itself and -0.0 equals 0.0, so a plain comparison
    // would fail on the one and miss a change in the other.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(out.left), std::bit_cast<std::uint32_t>(l)) << i;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(out.right), std::bit_cast<std::uint32_t>(r)) << i;
  }
}

TEST(TrackEffectChain, ValidationNamesTheFirstBadFieldInOrder) {
  struct Case {
    const char* name;
    MasteringPreset preset;
    std::string_view error;  // empty: accepted
  };
  // Starts from the valid default, so a case fails only through the fields it changes.
  auto with = [](auto change) {
    MasteringPreset p;
    change(p);
    return p;
  };
  // Cases with several bad fields fix the order of the checks; the others push one field past its
  // range. Negative zero is accepted because it compares equal to the upper end of the threshold
  // and the lower end of the knee.
  const Case cases[] = {
      {"schema_first_even_when_all_is_wrong", with([](MasteringPreset& p) {
         p.schema_version = 2;
         p.low_shelf_gain = kNaN;
         p.middle_gain = 99;
         p.compressor.threshold = 5;
         p.compressor.ratio = 0;
       }),
       "schema version"},
      {"nan_middle_before_bad_threshold", with([](MasteringPreset& p) {
         p.middle_gain = kNaN;
         p.compressor.threshold = 3;
       }),
       "middle gain"},
      {"infinite_low_shelf", with([](MasteringPreset& p) { p.low_shelf_gain = kInf; }), "low shelf gain"},
      {"high_shelf_13", with([](MasteringPreset& p) { p.high_shelf_gain = 13; }), "high shelf gain"},
      {"negative_zero_threshold_and_knee", with([](MasteringPreset& p) {
         p.compressor.threshold = -0.0f;
         p.compressor.knee = -0.0f;
       }),
       ""},
      {"threshold_half", with([](MasteringPreset& p) { p.compressor.threshold = 0.5f; }), "compressor threshold"},
      {"ratio_point_nine", with([](MasteringPreset& p) { p.compressor.ratio = 0.9f; }), "compressor ratio"},
      {"attack_tiny", with([](MasteringPreset& p) { p.compressor.attack = 0.05f; }), "compressor attack"},
      {"release_long", with([](MasteringPreset& p) { p.compressor.release = 2001; }), "compressor release"},
      {"knee_25", with([](MasteringPreset& p) { p.compressor.knee = 25; }), "compressor knee"},
      {"makeup_nan", with([](MasteringPreset& p) { p.compressor.makeup_gain = kNaN; }), "compressor makeup gain"},
  };
  for (const Case& c : cases) {
    const auto result = validate_preset(c.preset);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << c.name;
      // These are the bits of -0.0f, so the accepted preset comes back with its sign kept. Only
      // the negative zero case reaches this branch.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(result->compressor.threshold), 0x80000000u) << "unchanged";
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
      // The builder must refuse the same preset with the same name.
      EXPECT_EQ(new_track_chain(c.preset, kRate).error(), c.error) << c.name;
    }
  }
}

TEST(TrackEffectChain, SampleRateMustLieInTheSupportedRange) {
  // 7999 and 384001 lie one step outside the range, whose two ends are accepted below.
  for (float bad : {7999.0f, kNaN, 384001.0f, kInf}) {
    EXPECT_EQ(new_track_chain(MasteringPreset{}, bad).error(), "sample rate") << bad;
  }
  for (float good : {8000.0f, 384000.0f}) EXPECT_TRUE(new_track_chain(MasteringPreset{}, good).has_value());
}

TEST(TrackEffectChain, SamePresetTwiceChangesNothing) {
  TrackEffectChain once = chain_of(MasteringPreset{});
  TrackEffectChain twice = chain_of(MasteringPreset{});
  ASSERT_TRUE(update_track_chain(once, shaped()).has_value());
  ASSERT_TRUE(update_track_chain(twice, shaped()).has_value());
  // Stops in the middle of a glide, and 100 = 6 * 16 + 4 leaves the countdown at 12. If the
  // repeated update restarted either one, the two chains would part.
  for (int i = 0; i < 100; ++i) {
    process_track_chain(once, 0.3f, 0.2f);
    process_track_chain(twice, 0.3f, 0.2f);
  }
  ASSERT_TRUE(update_track_chain(twice, shaped()).has_value());
  for (int i = 0; i < 4800; ++i) {
    const float x = 0.6f * std::sin(0.02f * i);
    const StereoFrame a = process_track_chain(once, x, -x);
    const StereoFrame b = process_track_chain(twice, x, -x);
    ASSERT_EQ(a, b) << i;
  }
  MasteringPreset bad = shaped();
  bad.compressor.ratio = kNaN;
  EXPECT_EQ(update_track_chain(twice, bad).error(), "compressor ratio");
  // The refused update must leave the stored preset as it was.
  EXPECT_EQ(twice.preset, shaped());
}

TEST(TrackEffectChain, BackToTheDefaultIsNotIdleButPassesTheInputOnceTheMixReachesZero) {
  TrackEffectChain chain = chain_of(MasteringPreset{});
  ASSERT_TRUE(update_track_chain(chain, shaped()).has_value());
  EXPECT_FALSE(chain.idle);
  bool changed = false;
  for (int i = 0; i < 9600; ++i) {
    const float x = 0.5f * std::sin(0.03f * i);
    // Some samples may come out equal by chance, so one difference over the run is enough.
    changed |= process_track_chain(chain, x, x).left != x;
  }
  EXPECT_TRUE(changed);
  ASSERT_TRUE(update_track_chain(chain, MasteringPreset{}).has_value());
  // The chain must keep processing here, since the mix still has to glide down from the shaped
  // sound.
  EXPECT_FALSE(chain.idle);
  int frames = 0;
  // The mix falls with a time constant of 8 ms, or 384 frames, so it gets within 1e-6 of zero
  // after about 5300 frames. The bound only keeps a failure from looping forever.
  while (chain.mix_smoother.current != 0.0f && frames < 48000) {
    process_track_chain(chain, 0.1f, 0.1f);
    ++frames;
  }
  ASSERT_EQ(chain.mix_smoother.current, 0.0f);
  // 3.0 and NaN show that the untouched input is returned, not the copy cleaned for the filters.
  const float probes[] = {0.25f, -0.9f, 3.0f, kNaN};
  for (float x : probes) {
    const StereoFrame out = process_track_chain(chain, x, 0.5f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out.left), std::bit_cast<std::uint32_t>(x)) << x;
  }
}

TEST(TrackEffectChain, NonFiniteInputCountsAsSilenceWhileTheChainWorks) {
  TrackEffectChain chain = chain_of(shaped());
  // Gives the filters and the compressor some history, which a NaN let through would spoil.
  for (int i = 0; i < 100; ++i) process_track_chain(chain, 0.2f, 0.2f);
  const StereoFrame out = process_track_chain(chain, kNaN, kInf);
  EXPECT_TRUE(std::isfinite(out.left));
  EXPECT_TRUE(std::isfinite(out.right));
  // A finite sample that the low shelf's boost carries past the f32 range.
  const StereoFrame huge = process_track_chain(chain, 3e38f, -3e38f);
  EXPECT_TRUE(std::isfinite(huge.left));
  EXPECT_TRUE(std::isfinite(huge.right));
}

TEST(TrackEffectChain, ParametersGlideEverySixteenFramesAndResetJumps) {
  TrackEffectChain chain = chain_of(shaped());
  MasteringPreset louder = shaped();
  louder.low_shelf_gain = 10.0f;
  louder.compressor.threshold = -40.0f;
  ASSERT_TRUE(update_track_chain(chain, louder).has_value());
  // The countdown starts at zero, so the very first frame takes a step. The low shelf goes from 4
  // to 10 + (4 - 10) * 0.973, about 4.16.
  process_track_chain(chain, 0.1f, 0.1f);
  const float after_one_step = chain.eq_smoothers[0].current;
  EXPECT_GT(after_one_step, 4.0f);
  EXPECT_LT(after_one_step, 10.0f);
  // Frames 2 to 16, during which the value must stand still; the frame after them takes the second
  // step.
  for (int i = 1; i < 16; ++i) process_track_chain(chain, 0.1f, 0.1f);
  EXPECT_EQ(chain.eq_smoothers[0].current, after_one_step) << "no step between the 16-frame marks";
  process_track_chain(chain, 0.1f, 0.1f);
  EXPECT_GT(chain.eq_smoothers[0].current, after_one_step);
  // The filter and the compressor must run on the gliding value, not on its target.
  EXPECT_EQ(chain.low_shelf.gain_db, chain.eq_smoothers[0].current);
  EXPECT_EQ(chain.compressor.parameters.threshold_db, chain.compressor_smoothers[0].current);

  // A level of 0.9 lies far above the -40 dB threshold, so the compressor is reducing gain when
  // the reset comes.
  for (int i = 0; i < 4800; ++i) process_track_chain(chain, 0.9f, 0.9f);
  ASSERT_LT(chain.compressor.gain_db, 0.0f);
  reset_track_chain(chain);
  // The glide is skipped: the value sits on the target without another frame being processed.
  EXPECT_EQ(chain.eq_smoothers[0].current, 10.0f);
  EXPECT_EQ(chain.low_shelf.gain_db, 10.0f);
  EXPECT_EQ(chain.low_shelf.left, fft::BiquadState{});
  EXPECT_EQ(chain.compressor.gain_db, 0.0f);
  EXPECT_EQ(chain.compressor.parameters.threshold_db, -40.0f);
  EXPECT_EQ(chain.update_countdown, 0u);
}

TEST(TrackEffectChain, ProcessingAndUpdatesNeverAllocate) {
  TrackEffectChain chain = chain_of(MasteringPreset{});
  // Created after the chain, so only the update, the frames and the reset are counted.
  test::AllocationCounter counter;
  ASSERT_TRUE(update_track_chain(chain, shaped()).has_value());
  for (int i = 0; i < 9600; ++i) process_track_chain(chain, 0.7f * std::sin(0.01f * i), 0.3f);
  reset_track_chain(chain);
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
}

TEST(TrackEffectSlot, PrepareChecksRateThenIndexThenPreset) {
  std::vector<TrackEffectSlot> slots(2);
  MasteringPreset bad;
  bad.middle_gain = kNaN;
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::size_t index;
    MasteringPreset preset;
    std::string message;
  };
  // Each case keeps the later faults in place: the first has all three, the second a bad index and
  // preset, the third only the preset. The message therefore proves the order.
  const Case cases[] = {
      {"rate_first", 7999, 9, bad, "track effects require a sample rate in 8000..=384000 Hz, received 7999"},
      {"index_second", 48000, 2, bad, "track effects index 2 is outside the 2 prepared slots"},
      {"preset_third", 48000, 1, bad, "invalid track effects setting: middle gain"},
  };
  for (const Case& c : cases) {
    const auto result = prepare_track_effect_slot(slots, c.index, c.preset, c.rate);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message(), c.message) << c.name;
  }
  // A refused preset must leave the slot empty rather than half built.
  EXPECT_FALSE(slots[1].has_value());
  ASSERT_TRUE(prepare_track_effect_slot(slots, 1, shaped(), 44100).has_value());
  ASSERT_TRUE(slots[1].has_value());
  EXPECT_EQ(slots[1]->preset, shaped());
  EXPECT_EQ(slots[1]->sample_rate, 44100.0f);
  EXPECT_FALSE(slots[0].has_value());
}

}  // namespace
}  // namespace mln::fx
