/*
 * Checks clip resampling and audio conversion through their public calls, from error texts to
 * signal quality. Small hand-computed buffers pin frame counts, channel mixing and peak scaling,
 * while hashes of generated noise pin the resampled samples exactly. Impulses and sines then
 * measure timing, distortion, pass band and aliasing, which a hash cannot explain when it changes.
 * Each test builds its own input and shares no state with the others.
 */
#include "core/resample/convert.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/base/sha256.hpp"

namespace mln::resample {
namespace {

using pcm::AudioBuffer;
using pcm::ChannelLayout;

// Samples are taken as interleaved unless planar is set, in which case all of one channel comes
// before the next.
AudioBuffer buffer(ChannelLayout layout, std::vector<float> samples, std::uint32_t rate, bool planar = false) {
  return AudioBuffer{.layout = layout, .samples = std::move(samples), .sample_rate = rate, .planar = planar};
}

TEST(ResampleError, DisplayTexts) {
  EXPECT_EQ(ResampleError::unsupported_sample_rate(0).message(), "unsupported sample rate: 0");
  EXPECT_EQ(ResampleError::unsupported_channel_layout("x").message(), "unsupported channel layout: x");
  EXPECT_EQ(ResampleError::resample("y").message(), "resample failed: y");
  EXPECT_EQ(ResampleError::allocation_failed("left playback channel", 400).message(),
            "audio allocation failed for left playback channel (400 bytes requested)");
  // ResampleError has no named factory for this alternative, so the converting constructor takes
  // it directly.
  EXPECT_EQ(ResampleError(BackendUnavailable{"z"}).message(), "backend unavailable: z");
  // kind() is a cast of the variant index, so the enumerators and the variant's alternatives must
  // stay in the same order.
  EXPECT_EQ(ResampleError(BackendUnavailable{"z"}).kind(), ResampleErrorKind::BackendUnavailable);
}

// Two seconds of stereo noise from integer arithmetic only, so the input is
// the same bytes on every machine.
AudioBuffer noise_clip(std::uint32_t rate) {
  // Two seconds times two channels: 44100 Hz gives 176400 floats.
  std::vector<float> samples(static_cast<std::size_t>(rate) * 2 * 2);
  std::uint32_t state = 12345;
  for (float& s : samples) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence does not depend on the
    // platform.
    state = state * 1664525u + 1013904223u;
    // The shift leaves 24 bits, 0 to 2^24 - 1; subtracting 2^23 centres them and the division
    // gives values from -0.5 up to just below 0.5. Each one fits a float exactly, so no rounding
    // enters the input.
    s = static_cast<float>(static_cast<std::int32_t>(state >> 8) - (1 << 23)) / static_cast<float>(1 << 24);
  }
  return buffer(ChannelLayout::stereo(), std::move(samples), rate);
}

// The output bit for bit, in the plain and the AVX2 build alike: a faster
// kernel must not change a sample.
TEST(ResampleClip, OutputIsPinnedBitForBit) {
  const struct {
    std::uint32_t from, to;
    const char* sha256;
  } cases[] = {
      {44100, 22050, "1569ac8a3e2f06d7467a65ae50ef8fbe2137bcdd5a0af785fe5434a088cd3382"},
      {44100, 16000, "5bdc9c50297578ff3d59388753ac2d957a36daa75310167e6d62383ef08724c6"},
      {44100, 48000, "ef10e46a1b72b9df77a8f5918e5ed5a4324a509e9486586ada12b59df2bd1a49"},
      {48000, 44100, "fb1158e0f618d51c42cc558b105048a141f1e9345960d036bd3dc0027787f74c"},
  };
  for (const auto& c : cases) {
    auto out = resample_clip(noise_clip(c.from), c.to);
    ASSERT_TRUE(out) << out.error().message();
    // The hash runs over the raw float bytes, so even a change in the last bit of one sample, or
    // in the sign of a zero, fails the case.
    const auto bytes = std::as_bytes(std::span(out->samples));
    EXPECT_EQ(sha256_hex(bytes), c.sha256) << c.from << " -> " << c.to;
  }
}

TEST(ResampleClip, ZeroRateOnEitherSideIsRefusedFirst) {
  // Even a layout the resampler refuses reports the rate.
  const AudioBuffer six = buffer(ChannelLayout::multichannel(6), std::vector<float>(12), 0);
  // The first pair has its zero on the input side and the second on the target side; both must
  // report rate 0.
  for (const auto& [in, to] : {std::pair{six, 48000u}, std::pair{buffer(ChannelLayout::mono(), {1}, 44100), 0u}}) {
    auto r = resample_clip(in, to);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ResampleError::unsupported_sample_rate(0));
  }
}

TEST(ResampleClip, EqualRatesCopyAndKeepThePlanarFlag) {
  const AudioBuffer planar = buffer(ChannelLayout::stereo(), {1, 2, 3, 4}, 44100, true);
  EXPECT_EQ(resample_clip(planar, 44100).value(), planar);
  // Thirteen samples are not a whole number of six-channel frames, and six channels are refused
  // when the rates differ. Equal rates must return the clip as it is, stray sample included.
  const AudioBuffer six = buffer(ChannelLayout::multichannel(6), std::vector<float>(13, 0.5f), 48000);
  EXPECT_EQ(resample_clip(six, 48000).value(), six);
}

TEST(ResampleClip, OutputFrameCounts) {
  struct Case {
    ChannelLayout layout;
    std::size_t samples;
    std::uint32_t from, to;
    std::size_t frames_out;
  };
  // Expected frames are whole input frames x to / from, rounded to nearest. For example, 200
  // samples in two channels are 100 frames, and 100 x 44100 / 48000 = 91.875 gives 92. One frame
  // at a third of the rate rounds to 0, which is an empty result and not an error.
  for (const Case& c : {
           Case{ChannelLayout::mono(), 3, 44100, 22050, 2},  // 1.5 rounds up
           Case{ChannelLayout::mono(), 1, 48000, 16000, 0},
           Case{ChannelLayout::stereo(), 5, 44100, 22050, 1},  // 2 whole frames
           Case{ChannelLayout::stereo(), 5, 22050, 44100, 4},
           Case{ChannelLayout::mono(), 44100, 44100, 48000, 48000},
           Case{ChannelLayout::multichannel(2), 200, 48000, 44100, 92},
           Case{ChannelLayout::multichannel(1), 100, 16000, 48000, 300},
       }) {
    auto r = resample_clip(buffer(c.layout, std::vector<float>(c.samples, 0.1f), c.from), c.to);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->layout, c.layout);
    EXPECT_EQ(r->sample_rate, c.to);
    EXPECT_FALSE(r->planar);
    EXPECT_EQ(r->samples.size(), c.frames_out * c.layout.channel_count())
        << c.samples << " samples " << c.from << " -> " << c.to;
  }
}

TEST(ResampleClip, MoreThanTwoChannelsAreRefusedWhenTheRatesDiffer) {
  // Zero channels are refused in the same way as six, whereas multichannel layouts of one or two
  // channels pass in OutputFrameCounts.
  for (ChannelLayout layout : {ChannelLayout::multichannel(6), ChannelLayout::multichannel(0)}) {
    auto r = resample_clip(buffer(layout, std::vector<float>(12), 44100), 48000);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ResampleErrorKind::UnsupportedChannelLayout);
    // Only a fragment of the text is matched, so the rest of the wording may change.
    EXPECT_NE(r.error().message().find("mono and stereo"), std::string::npos);
  }
}

TEST(ResampleClip, PlanarInputGivesTheInterleavedResultOfTheSameSignal) {
  std::vector<float> left(500), right(500), interleaved;
  for (std::size_t i = 0; i < 500; ++i) {
    left[i] = std::sin(0.05f * static_cast<float>(i));
    right[i] = std::cos(0.11f * static_cast<float>(i));
    interleaved.push_back(left[i]);
    interleaved.push_back(right[i]);
  }
  // Planar order is the whole left channel followed by the whole right one.
  std::vector<float> planar = left;
  planar.insert(planar.end(), right.begin(), right.end());
  const auto a = resample_clip(buffer(ChannelLayout::stereo(), planar, 44100, true), 32000).value();
  const auto b = resample_clip(buffer(ChannelLayout::stereo(), interleaved, 44100), 32000).value();
  EXPECT_FALSE(a.planar);
  // The comparison has no tolerance: the input's sample order must not influence a single output
  // value.
  EXPECT_EQ(a, b);
}

// An impulse at input frame p peaks at p x to / from within one frame of the
// lower rate, with no leading delay.
TEST(ResampleClip, ImpulseKeepsItsPlace) {
  struct Case {
    std::uint32_t from, to;
  };
  for (const Case& c : {Case{44100, 48000}, Case{48000, 16000}, Case{44100, 22050}, Case{16000, 44100}}) {
    // Positions 0 and 5 lie where the filter reaches back before the clip. Position 2999 is the
    // last frame, whose output appears only if the frames the resampler holds back are flushed at
    // the end.
    for (std::size_t p : {0u, 5u, 1000u, 2999u}) {
      std::vector<float> in(3000, 0.0f);
      in[p] = 1.0f;
      const auto out = resample_clip(buffer(ChannelLayout::mono(), in, c.from), c.to).value();
      const auto peak = std::max_element(out.samples.begin(), out.samples.end()) - out.samples.begin();
      // The conversion to double comes first, so the product is not an integer one; p = 5 from
      // 44100 to 48000 gives about 5.44.
      const double expected = static_cast<double>(p) * c.to / c.from;
      // One frame of the lower rate, counted in output frames: 1 when downsampling, about 2.76
      // from 16000 to 44100.
      const double tolerance = std::max(1.0, static_cast<double>(c.to) / c.from);
      EXPECT_LE(std::abs(static_cast<double>(peak) - expected), tolerance) << c.from << " -> " << c.to << " at " << p;
    }
  }
}

TEST(ConvertAudio, ChannelTargets) {
  const AudioBuffer mono = buffer(ChannelLayout::mono(), {0.5f, -0.5f}, 44100);
  EXPECT_EQ(convert_audio({.channels = ChannelLayout::stereo()}, mono).value().samples,
            (std::vector<float>{0.5f, 0.5f, -0.5f, -0.5f}));
  // Downmixing averages each frame: (1 + 3) / 2 = 2 and (2 + 4) / 2 = 3.
  const AudioBuffer stereo = buffer(ChannelLayout::stereo(), {1, 3, 2, 4}, 44100);
  const auto down = convert_audio({.channels = ChannelLayout::mono()}, stereo).value();
  EXPECT_EQ(down.layout, ChannelLayout::mono());
  EXPECT_EQ(down.samples, (std::vector<float>{2, 3}));

  // A target equal to the clip's own layout needs no mixing, so even four channels pass and the
  // planar flag survives.
  const AudioBuffer four = buffer(ChannelLayout::multichannel(4), {1, 2, 3, 4}, 44100, true);
  EXPECT_EQ(convert_audio({.channels = ChannelLayout::multichannel(4)}, four).value(), four);

  for (const AudioBuffer& in : {buffer(ChannelLayout::multichannel(2), {1, 2}, 44100), mono}) {
    auto r = convert_audio({.channels = ChannelLayout::multichannel(4)}, in);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "unsupported channel layout: Only Mono and Stereo target channels are supported");
  }
}

TEST(ConvertAudio, ChannelsThenRate) {
  const AudioBuffer stereo = buffer(ChannelLayout::stereo(), std::vector<float>(2000, 0.25f), 48000);
  const auto r = convert_audio({.channels = ChannelLayout::mono(), .sample_rate = 16000u}, stereo).value();
  EXPECT_EQ(r.layout, ChannelLayout::mono());
  EXPECT_EQ(r.sample_rate, 16000u);
  // 2000 stereo samples are 1000 mono frames, and 1000 x 16000 / 48000 = 333.3 rounds to 333.
  EXPECT_EQ(r.samples.size(), 333u);
  // Targets that already hold touch nothing.
  const AudioBuffer planar = buffer(ChannelLayout::stereo(), {1, 2, 3, 4}, 44100, true);
  EXPECT_EQ(convert_audio_copy({.channels = ChannelLayout::stereo(), .sample_rate = 44100u}, planar).value(), planar);
  // The resampler's error passes through unchanged.
  EXPECT_EQ(convert_audio({.sample_rate = 0u}, planar).error(), ResampleError::unsupported_sample_rate(0));
}

TEST(ConvertAudio, PeakNormalisation) {
  const float inf = std::numeric_limits<float>::infinity();
  // The smallest float above 1, to test the boundary from its upper side.
  const float above_one = std::nextafter(1.0f, 2.0f);
  struct Case {
    std::vector<float> in, out;
  };
  // A peak of 0.5 gives a gain of 2. The gain is a reciprocal that multiplies the samples, so the
  // expected values of the second case repeat that arithmetic instead of assuming 1. Peaks at or
  // above 1, silence, infinity and a tiny peak leave the samples as they were.
  for (const Case& c : {
           Case{{0.5f, -0.25f}, {1.0f, -0.5f}},
           Case{{0.99999f, 0.5f}, {0.99999f * (1.0f / 0.99999f), 0.5f * (1.0f / 0.99999f)}},
           Case{{1.0f, 0.5f}, {1.0f, 0.5f}},
           Case{{above_one, 0.5f}, {above_one, 0.5f}},
           Case{{0.0f, 0.0f}, {0.0f, 0.0f}},
           Case{{inf, 0.5f}, {inf, 0.5f}},
           Case{{0.000005f, 0.0f}, {0.000005f, 0.0f}},
       }) {
    const auto r = convert_audio({.normalize_peak = true}, buffer(ChannelLayout::mono(), c.in, 8000)).value();
    EXPECT_EQ(r.samples, c.out) << c.in[0];
  }
  // NaN samples do not count towards the peak.
  const auto r = convert_audio({.normalize_peak = true},
                               buffer(ChannelLayout::mono(), {std::nanf(""), -0.5f}, 8000)).value();
  // NaN compares unequal to itself, so this clip cannot use the vector comparison of the loop
  // above.
  EXPECT_TRUE(std::isnan(r.samples[0]));
  // The peak is a magnitude: -0.5 gives a gain of 2 and keeps its sign.
  EXPECT_EQ(r.samples[1], -1.0f);
  // Confirms that the gain really moves the near-one peak, so its case can tell a scaled sample
  // from an untouched one.
  EXPECT_NE(0.99999f * (1.0f / 0.99999f), 0.99999f);
}

// Everything but the tone, measured on a whole number of its periods (so the
// tone falls on one DFT bin), lies at least 90 dB below it.
double tone_to_rest_db(const std::vector<float>& x, std::size_t first, std::size_t length, std::size_t tone_bin) {
  double tone = 0.0, rest = 0.0;
  // The input is real, so the bins above length / 2 mirror those below and add nothing new. Bin 0
  // counts as rest, so a constant offset also lowers the result.
  for (std::size_t k = 0; k <= length / 2; ++k) {
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
      // Reducing k x n modulo length drops whole turns while the numbers are still integers, which
      // keeps the angle below 2 pi and its rounding error small.
      const double phase = 2.0 * std::numbers::pi * static_cast<double>(k * n % length) / static_cast<double>(length);
      re += x[first + n] * std::cos(phase);
      im -= x[first + n] * std::sin(phase);
    }
    const double power = re * re + im * im;
    (k == tone_bin ? tone : rest) += power;
  }
  // Both sums are powers, hence the factor 10 and not 20.
  return 10.0 * std::log10(tone / rest);
}

TEST(ResampleClip, SineStaysCleanWhenDownsampling) {
  struct Case {
    double from, to;
  };
  for (const Case& c : {Case{44100.0, 22050.0}, Case{48000.0, 16000.0}}) {
    std::vector<float> in(static_cast<std::size_t>(c.from));  // one second
    for (std::size_t i = 0; i < in.size(); ++i) {
      in[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / c.from));
    }
    const auto out = resample_clip(buffer(ChannelLayout::mono(), in, static_cast<std::uint32_t>(c.from)),
                                   static_cast<std::uint32_t>(c.to)).value();
    // 100 periods of 1 kHz, well inside the clip.
    const std::size_t length = static_cast<std::size_t>(c.to / 10.0);
    // The window starts a quarter second in, away from the clip's edges. At 22050 Hz it holds 2205
    // samples, and 1000 x 2205 / 22050 puts the tone on bin 100.
    const double db = tone_to_rest_db(out.samples, static_cast<std::size_t>(c.to / 4.0), length, 100);
    EXPECT_GE(db, 90.0) << c.from << " -> " << c.to;
    // Stores the measured level in the test report, so a slow loss of margin is visible before the
    // limit is reached.
    RecordProperty("tone_to_rest_db_" + std::to_string(static_cast<int>(c.to)), std::to_string(db));
  }
}

// The pass band ends at 0.95 of the lower Nyquist frequency; what lies above
// the output's Nyquist frequency does not fold back.
TEST(ResampleClip, PassBandKeptAndAliasesRemoved) {
  struct Case {
    std::uint32_t from, to;
    double freq;
    double min_db, max_db;  // level of the output relative to the input
  };
  // The pass band ends at 0.95 x 11025 = 10474 Hz and 0.95 x 8000 = 7600 Hz, so 9000 and 6000 Hz
  // must keep their level. 12000 Hz lies above both output Nyquist frequencies and would fold to
  // 10050 and 4000 Hz if the filter let it through.
  for (const Case& c : {Case{44100, 22050, 9000.0, -0.1, 0.1}, Case{48000, 16000, 6000.0, -0.1, 0.1},
                        Case{44100, 22050, 12000.0, -400.0, -90.0}, Case{48000, 16000, 12000.0, -400.0, -90.0}}) {
    std::vector<float> in(c.from);
    for (std::size_t i = 0; i < in.size(); ++i) {
      in[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * c.freq * static_cast<double>(i) / c.from));
    }
    const auto out = resample_clip(buffer(ChannelLayout::mono(), in, c.from), c.to).value();
    double energy = 0.0;
    // Only the middle half second is measured, which leaves out the transients where the sine
    // starts and stops.
    for (std::size_t i = c.to / 4; i < 3 * c.to / 4; ++i) energy += out.samples[i] * out.samples[i];
    // The sum covers c.to / 2 samples, and a sine of amplitude 0.5 has a mean square of 0.5 x 0.5
    // / 2 = 0.125, so an unchanged level reads 0 dB.
    const double db = 10.0 * std::log10(energy / (c.to / 2) / 0.125);
    EXPECT_GE(db, c.min_db) << c.freq << " Hz " << c.from << " -> " << c.to;
    EXPECT_LE(db, c.max_db) << c.freq << " Hz " << c.from << " -> " << c.to;
  }
}

}  // namespace
}  // namespace mln::resample
