/*
 * Checks the path from a decoded packet to interleaved float samples. The conversion tests feed
 * typed planes through interleave_packet_samples and compare exact floats. The accumulator tests
 * push silent packets through append, which checks the packet's shape against limits, declared
 * values and earlier packets before samples are kept or counted, and then take the result with
 * finish. Small helpers build the packets and the limits, so a case names just the values it
 * changes.
 */
#include "core/codec/detail/decode_accumulator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace mln::codec::detail {
namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// Runs a single mono plane through the converter. The view only points at values and planes, so
// both must outlive the call, and out is sized beforehand because the converter writes through a
// bare pointer. T must be the storage type that belongs to format, since the plane is passed as
// void and nothing here checks the match.
template <class T>
std::vector<float> convert_one_plane(SampleFormat format, std::vector<T> values) {
  const void* plane = values.data();
  const void* const planes[] = {plane};
  const PacketView p{.sample_rate = 44100,
                     .channels = 1,
                     .frames = values.size(),
                     .capacity = values.size(),
                     .format = format,
                     .interleaved = false,
                     .planes = planes};
  std::vector<float> out(values.size());
  interleave_packet_samples(p, out.data());
  return out;
}

TEST(SampleConversion, EachFormatMapsOntoFullScale) {
  // Unsigned formats are centred on their midpoint: (0 - 128) / 128 is -1, 128 gives 0, and 255
  // gives 127 / 128 = 0.9921875, so the top code stays just below 1.
  EXPECT_EQ(convert_one_plane<std::uint8_t>(SampleFormat::U8, {0, 128, 255}),
            (std::vector<float>{-1.0f, 0.0f, 0.9921875f}));
  // Signed formats divide by the size of their most negative value, so -32768 reaches exactly -1
  // while 32767 / 32768 falls one step short of 1.
  EXPECT_EQ(convert_one_plane<std::int16_t>(SampleFormat::S16, {-32768, 32767}),
            (std::vector<float>{-1.0f, 0.999969482421875f}));
  EXPECT_EQ(convert_one_plane<std::uint16_t>(SampleFormat::U16, {0, 32768, 65535}),
            (std::vector<float>{-1.0f, 0.0f, 65535.0f / 32768.0f - 1.0f}));
  // 24-bit values are held in 32 bits and clamped to their range first.
  EXPECT_EQ(convert_one_plane<std::uint32_t>(SampleFormat::U24, {0, 8388608, 16777215, 40000000}),
            (std::vector<float>{-1.0f, 0.0f, 16777215.0f / 8388608.0f - 1.0f,
                                16777215.0f / 8388608.0f - 1.0f}));
  // The last two values lie outside 24 bits: 9000000 is clamped to 8388607 and -9000000 to
  // -8388608, so they give the same floats as the two range ends.
  EXPECT_EQ(convert_one_plane<std::int32_t>(SampleFormat::S24, {-8388608, 8388607, 9000000, -9000000}),
            (std::vector<float>{-1.0f, 8388607.0f / 8388608.0f, 8388607.0f / 8388608.0f, -1.0f}));
  EXPECT_EQ(convert_one_plane<std::int8_t>(SampleFormat::S8, {-128, 64}),
            (std::vector<float>{-1.0f, 0.5f}));
  // The expected top value is worked out in double and narrowed once at the end. 4294967295 /
  // 2147483648 - 1 is closer to 1 than a float can show, so it rounds to 1.0f.
  EXPECT_EQ(convert_one_plane<std::uint32_t>(SampleFormat::U32, {0, 2147483648u, 4294967295u}),
            (std::vector<float>{-1.0f, 0.0f, static_cast<float>(4294967295.0 / 2147483648.0 - 1.0)}));
  EXPECT_EQ(convert_one_plane<std::int32_t>(SampleFormat::S32,
                                            {std::numeric_limits<std::int32_t>::min(), 1 << 30}),
            (std::vector<float>{-1.0f, 0.5f}));
  // The 64-bit scale is 2^63, so 2^62 maps to exactly 0.5. Both values are powers of two and lose
  // nothing in a float.
  EXPECT_EQ(convert_one_plane<std::int64_t>(SampleFormat::S64,
                                            {std::numeric_limits<std::int64_t>::min(),
                                             std::int64_t{1} << 62}),
            (std::vector<float>{-1.0f, 0.5f}));
  // Doubles are only narrowed: 0.1 becomes the nearest float, and -2.5 stays beyond full scale
  // instead of being clipped.
  EXPECT_EQ(convert_one_plane<double>(SampleFormat::F64, {0.1, -2.5}),
            (std::vector<float>{0.1f, -2.5f}));
  // Floats pass unchanged: no clipping, no normalising, non-finite kept.
  const auto f = convert_one_plane<float>(
      SampleFormat::F32, {2.0f, -3.0f, std::numeric_limits<float>::infinity(), NAN});
  EXPECT_EQ(f[0], 2.0f);
  EXPECT_EQ(f[1], -3.0f);
  EXPECT_TRUE(std::isinf(f[2]));
  // Checked element by element because NaN never equals itself, so comparing whole vectors would
  // fail even on the right output.
  EXPECT_TRUE(std::isnan(f[3]));
}

TEST(SampleConversion, PlanarAndInterleavedPacketsGiveFrameOrder) {
  const std::vector<std::int16_t> left{1, 2, 3}, right{-1, -2, -3};
  const void* const planes[] = {left.data(), right.data()};
  PacketView p{.sample_rate = 8000, .channels = 2, .frames = 3, .capacity = 3,
               .format = SampleFormat::S16, .interleaved = false, .planes = planes};
  std::vector<float> out(6);
  interleave_packet_samples(p, out.data());
  // A power of two, so the small integers times k are exact floats and can be compared with ==.
  const float k = 1.0f / 32768.0f;
  EXPECT_EQ(out, (std::vector<float>{1 * k, -1 * k, 2 * k, -2 * k, 3 * k, -3 * k}));

  const std::vector<std::int16_t> packed{1, -1, 2, -2, 3, -3};
  const void* const one[] = {packed.data()};
  // The flag and the plane list have to change together: an interleaved packet has one plane
  // holding both channels. frames stays 3 because it counts frames, not samples, so six values are
  // read from that plane.
  p.interleaved = true;
  p.planes = one;
  std::vector<float> out2(6);
  interleave_packet_samples(p, out2.data());
  EXPECT_EQ(out2, out);
}

// The defaults describe a packet that passes unlimited limits. capacity is separate from frames so
// that a case can trip the checks on one without tripping those on the other.
struct Packet {
  std::uint32_t rate = 44100;
  std::uint64_t channels = 2;
  std::uint64_t frames = 4;
  std::uint64_t capacity = 4;
};

// Appends a silent float packet of the given shape.
std::expected<void, CodecError> append(DecodeAccumulator& acc, const Packet& pk) {
  // The planes all point at this one buffer, so a packet whose samples are actually read may have
  // at most 64 frames when planar. Cases that claim more must be refused before any sample is
  // touched.
  static const std::vector<float> zeros(64, 0.0f);
  // Below 8 channels there is one pointer per channel, and none for 0 channels. From 8 up, a
  // single plane is passed and the packet is marked interleaved.
  std::vector<const void*> planes(pk.channels < 8 ? pk.channels : 1, zeros.data());
  const PacketView p{.sample_rate = pk.rate, .channels = pk.channels, .frames = pk.frames,
                     .capacity = pk.capacity, .format = SampleFormat::F32,
                     .interleaved = pk.channels >= 8, .planes = planes};
  return acc.append(p);
}

// Starts from unlimited limits and lets the caller tighten some, so a failure can be traced to the
// limit that was changed. change must take its argument by reference, or its edits are lost.
DecodeLimits limits_with(auto change) {
  DecodeLimits l = unlimited_decode_limits();
  change(l);
  return l;
}

// Several cases also fix the order of the checks. With max_frames 3 and a default packet, both
// capacity and frames are 4, and the capacity message must win. The cases for total frames and
// total samples therefore lower capacity to 2, which passes (2 frames, 4 samples) and lets the
// later check speak.
TEST(DecodeAccumulator, EachCheckReportsItsTextAndNumbers) {
  struct Case {
    const char* name;
    DecodeLimits limits;
    std::optional<std::uint64_t> declared_channels;
    std::optional<std::uint32_t> declared_rate;
    Packet packet;
    const char* message;
  };
  // Worked numbers: kMax64 / 2 + 1 is 2^63, and times 2 channels that is 2^64, one more than 64
  // bits hold. In the duration case, 1 second at 3 Hz allows 3 frames, so 4 are refused.
  const Case cases[] = {
      {"rate below range", limits_with([](auto& l) { l.min_sample_rate = 8000; }), {}, {},
       Packet{.rate = 4000}, "invalid input: decoded sample rate 4000 Hz is outside 8000..=4294967295 Hz"},
      {"no channels", unlimited_decode_limits(), {}, {}, Packet{.channels = 0},
       "invalid input: decoded audio contains no channels"},
      {"too many channels", limits_with([](auto& l) { l.max_channels = 1; }), {}, {}, Packet{},
       "audio decoded channel count exceeds its limit (2 > 1)"},
      {"declared rate differs", unlimited_decode_limits(), {}, 48000, Packet{},
       "decode failed: decoded stream changed sample rate or channel count between packets"},
      {"declared channels differ", unlimited_decode_limits(), 1, {}, Packet{},
       "decode failed: decoded stream changed sample rate or channel count between packets"},
      {"capacity product overflows", unlimited_decode_limits(), {}, {},
       Packet{.capacity = kMax64 / 2 + 1},
       "invalid input: decoded packet capacity multiplication overflowed"},
      {"capacity above frames", limits_with([](auto& l) { l.max_frames = 3; }), {}, {}, Packet{},
       "audio decoded packet frame capacity exceeds its limit (4 > 3)"},
      {"capacity above samples", limits_with([](auto& l) { l.max_samples = 7; }), {}, {}, Packet{},
       "audio decoded packet sample capacity exceeds its limit (8 > 7)"},
      {"frames above limit", limits_with([](auto& l) { l.max_frames = 3; }), {}, {},
       Packet{.frames = 4, .capacity = 2}, "audio decoded frame count exceeds its limit (4 > 3)"},
      {"duration", limits_with([](auto& l) { l.max_duration_seconds = 1; }), {}, {},
       Packet{.rate = 3, .frames = 4, .capacity = 4},
       "audio decoded duration frame count exceeds its limit (4 > 3)"},
      {"samples", limits_with([](auto& l) { l.max_samples = 7; }), {}, {},
       Packet{.frames = 4, .capacity = 2}, "audio decoded sample count exceeds its limit (8 > 7)"},
  };
  // Counting runs every check that keeping runs.
  for (const auto& c : cases) {
    for (const SampleUse use : {SampleUse::Keep, SampleUse::Count}) {
      // A fresh accumulator for each use, so neither run sees state left by the other.
      DecodeAccumulator acc(c.limits, c.declared_channels, c.declared_rate, use);
      const auto r = append(acc, c.packet);
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().message(), c.message) << c.name;
    }
  }
}

TEST(DecodeAccumulator, CountingMeasuresTheStreamAndKeepsNoSample) {
  const auto limits = limits_with([](auto& l) { l.max_samples = 16; });
  // Four packets of 2 stereo frames make exactly 16 samples, which the limit still allows. One
  // more frame would make 9 * 2 = 18.
  DecodeAccumulator acc(limits, std::nullopt, std::nullopt, SampleUse::Count);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(append(acc, Packet{.frames = 2, .capacity = 2}).has_value());
  EXPECT_EQ(acc.frames(), 8u);
  const auto over = append(acc, Packet{.frames = 1, .capacity = 1});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "audio decoded sample count exceeds its limit (18 > 16)");
  // finish takes the accumulator as an rvalue, so it is not used afterwards. The refused packet
  // above does not make finish fail.
  const auto done = std::move(acc).finish();
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->samples.empty());
  EXPECT_EQ(done->samples.capacity(), 0u);
}

TEST(DecodeAccumulator, RateOrChannelChangeBetweenPacketsFails) {
  // Nothing is declared, so the first packet sets the rate and channel count that later packets
  // must match.
  DecodeAccumulator acc(unlimited_decode_limits(), std::nullopt, std::nullopt);
  ASSERT_TRUE(append(acc, Packet{.rate = 44100}).has_value());
  const auto rate_change = append(acc, Packet{.rate = 48000});
  ASSERT_FALSE(rate_change.has_value());
  EXPECT_EQ(rate_change.error().message(),
            "decode failed: decoded stream changed sample rate or channel count between packets");

  // A new accumulator, so that the channel change is tested apart from the rate change.
  DecodeAccumulator acc2(unlimited_decode_limits(), std::nullopt, std::nullopt);
  ASSERT_TRUE(append(acc2, Packet{.channels = 2}).has_value());
  EXPECT_FALSE(append(acc2, Packet{.channels = 1}).has_value());
}

TEST(DecodeAccumulator, FrameCountsAddUpAcrossPacketsAndLimitsHoldExactly) {
  // max_frames 8: two packets of 4 fit, a third frame does not.
  auto l = limits_with([](auto& x) { x.max_frames = 8; });
  DecodeAccumulator acc(l, 2, 44100);
  ASSERT_TRUE(append(acc, Packet{}).has_value());
  ASSERT_TRUE(append(acc, Packet{}).has_value());
  EXPECT_EQ(acc.frames(), 8u);
  // The packet passes by itself, with capacity 1 against a limit of 8. It is the running total, 8
  // + 1, that goes over.
  const auto r = append(acc, Packet{.frames = 1, .capacity = 1});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "audio decoded frame count exceeds its limit (9 > 8)");
}

TEST(DecodeAccumulator, FinishFallsBackTo44100HzStereoAndChecksThem) {
  // No packet is appended and nothing is declared, so finish has to supply the format itself. An
  // empty stream is a success with no samples.
  auto empty = DecodeAccumulator(unlimited_decode_limits(), std::nullopt, std::nullopt);
  auto done = std::move(empty).finish();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->sample_rate, 44100u);
  EXPECT_EQ(done->channels, 2u);
  EXPECT_TRUE(done->samples.empty());

  // Declared values take precedence over the fallback even when no packet ever confirmed them.
  auto declared = DecodeAccumulator(unlimited_decode_limits(), 1, 22050);
  auto d2 = std::move(declared).finish();
  ASSERT_TRUE(d2.has_value());
  EXPECT_EQ(d2->sample_rate, 22050u);
  EXPECT_EQ(d2->channels, 1u);

  // The fallback stereo goes through the same limit as a real stream, so a limit of one channel
  // refuses even an empty one.
  auto mono_only = DecodeAccumulator(limits_with([](auto& l) { l.max_channels = 1; }),
                                     std::nullopt, std::nullopt);
  auto d3 = std::move(mono_only).finish();
  ASSERT_FALSE(d3.has_value());
  EXPECT_EQ(d3.error().message(), "audio decoded channel count exceeds its limit (2 > 1)");
}

TEST(DecodeAccumulator, ReservationBeyondTheMachineIsAnAllocationFailure) {
  // A packet capacity that passes every limit but cannot be held in memory.
  DecodeAccumulator acc(unlimited_decode_limits(), std::nullopt, std::nullopt);
  // 2^60 frames * 2 channels is 2^61 samples, which still fits 64 bits and so passes the overflow
  // check. At 4 bytes each that is 2^63 bytes, the number in the message.
  const std::uint64_t frames = std::uint64_t{1} << 60;
  // The planes are null because the reservation must fail before any sample is read.
  std::vector<const void*> planes(2, nullptr);
  const PacketView p{.sample_rate = 44100, .channels = 2, .frames = frames, .capacity = frames,
                     .format = SampleFormat::F32, .interleaved = false, .planes = planes};
  const auto r = acc.append(p);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "audio allocation failed for decoded audio samples (9223372036854775808 bytes "
            "requested)");
}

TEST(DecodeAccumulator, ADeclaredLengthIsOnlyAHintForTheReservation) {
  // Far beyond the machine: skipped, and decoding goes on.
  constexpr std::uint64_t kAnyInput = std::uint64_t{1} << 62;
  DecodeAccumulator acc(unlimited_decode_limits(), 2, 44100);
  acc.reserve_for_declared_frames(std::uint64_t{1} << 60, 2, kAnyInput);
  ASSERT_TRUE(append(acc, Packet{}).has_value());
  // Beyond the limits: never reserved past what the limits allow.
  DecodeAccumulator bounded(limits_with([](auto& l) { l.max_samples = 64; }), 2, 44100);
  // The declared length asks for 2000000 samples, but max_samples caps the reservation at 64. The
  // packet that follows needs only 8.
  bounded.reserve_for_declared_frames(1000000, 2, kAnyInput);
  ASSERT_TRUE(append(bounded, Packet{}).has_value());
  auto done = std::move(bounded).finish();
  ASSERT_TRUE(done.has_value());
  EXPECT_LE(done->samples.capacity(), 64u);
  // Beyond what the input could hold: 100 bytes reserve 16 samples a byte.
  DecodeAccumulator small(unlimited_decode_limits(), 2, 44100);
  // The last argument is the size of the input in bytes: 100 * 16 gives at most 1600 samples,
  // however large the declared length is.
  small.reserve_for_declared_frames(1000000000, 2, 100);
  ASSERT_TRUE(append(small, Packet{}).has_value());
  auto small_done = std::move(small).finish();
  ASSERT_TRUE(small_done.has_value());
  EXPECT_LE(small_done->samples.capacity(), 1600u);
}

}  // namespace
}  // namespace mln::codec::detail
