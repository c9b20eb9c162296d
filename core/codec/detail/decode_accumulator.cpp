/*
 * Collects decoded packets into one interleaved float list while holding every total to the
 * caller's limits. Each packet is checked first, then room is reserved, then its samples are
 * converted and the totals move on. The first packet fixes the rate and channel count for the
 * rest. An early reservation from the declared length may save regrowth but is never required, and
 * finishing hands the list over and ends the accumulator's use.
 */
#include "core/codec/detail/decode_accumulator.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "core/base/fallible_reserve.hpp"
#include "core/base/numeric.hpp"

namespace mln::codec::detail {
namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

std::unexpected<CodecError> limit(const char* what, uint128_t actual, uint128_t lim) {
  return std::unexpected(CodecError::limit_exceeded(what, actual, lim));
}

std::unexpected<CodecError> invalid(const char* text) {
  return std::unexpected(CodecError::invalid_input(text));
}

// Copies the bytes out, so the plane needs no particular alignment for T. The index counts
// samples, not bytes.
template <class T>
T load(const void* plane, std::size_t index) noexcept {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(plane) + index * sizeof(T), sizeof(T));
  return v;
}

// Writes every sample of the packet through `conv`, in interleaved order.
template <class T, class Conv>
void convert(const PacketView& p, float* out, Conv conv) noexcept {
  const std::size_t frames = static_cast<std::size_t>(p.frames);
  const std::size_t channels = static_cast<std::size_t>(p.channels);
  if (p.interleaved) {
    const void* plane = p.planes[0];
    const std::size_t n = frames * channels;
    for (std::size_t i = 0; i < n; ++i) out[i] = conv(load<T>(plane, i));
    return;
  }
  // Plane by plane, so each plane is read in order; the result is the same
  // as frame by frame.
  for (std::size_t c = 0; c < channels; ++c) {
    const void* plane = p.planes[c];
    // Channel c starts at slot c and steps by the channel count: in stereo, frame 3 of channel 1
    // lands at 1 + 3 * 2 = 7.
    float* dst = out + c;
    for (std::size_t f = 0; f < frames; ++f) dst[f * channels] = conv(load<T>(plane, f));
  }
}

// Large sample lists are touched page by page as they fill; asking for
// transparent huge pages cuts the page faults of a long recording by a
// factor of 512 where the kernel offers them. Failure changes nothing.
void advise_huge_pages(std::vector<float>& v) noexcept {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
  const std::uintptr_t end = begin + v.capacity() * sizeof(float);
  // Rounds the start up and the end down to 2 MiB, so the advice covers only whole huge pages
  // inside the list's own memory. A list from 3 MiB to 9 MiB is advised from 4 to 8 MiB; one that
  // holds no whole page is skipped.
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = end & ~(kHuge - 1);
  if (last > first) {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

}  // namespace

std::expected<void, CodecError> check_sample_rate(std::uint64_t rate, const DecodeLimits& l) {
  if (rate < l.min_sample_rate || rate > l.max_sample_rate) {
    return std::unexpected(CodecError::invalid_input(
        fmt::format("decoded sample rate {} Hz is outside {}..={} Hz", rate, l.min_sample_rate,
                    l.max_sample_rate)));
  }
  return {};
}

std::expected<void, CodecError> check_channel_count(std::uint64_t channels, const DecodeLimits& l) {
  if (channels == 0) return invalid("decoded audio contains no channels");
  if (channels > l.max_channels) return limit("decoded channel count", channels, l.max_channels);
  return {};
}

// A missing rate or channel count skips the check that needs it. At 44100 Hz and 10 seconds the
// duration bound is 441000 frames, and exactly that many still pass. The products are 128 bits
// wide, so unlimited settings cannot wrap into a small bound.
std::expected<void, CodecError> check_frame_count(std::uint64_t count,
                                                  std::optional<std::uint32_t> rate,
                                                  std::optional<std::uint64_t> channels,
                                                  const DecodeLimits& l) {
  if (count > l.max_frames) return limit("decoded frame count", count, l.max_frames);
  if (rate) {
    const uint128_t frame_limit = wide_mul(*rate, l.max_duration_seconds);
    if (frame_limit < count) return limit("decoded duration frame count", count, frame_limit);
  }
  if (channels) {
    const uint128_t samples = wide_mul(count, *channels);
    if (samples > l.max_samples) return limit("decoded sample count", samples, l.max_samples);
  }
  return {};
}

void interleave_packet_samples(const PacketView& p, float* out) noexcept {
  switch (p.format) {
    case SampleFormat::U8:
      // Unsigned formats are centred on half their range: 0 gives -1, 128 gives 0 and 255 gives
      // 0.9921875.
      convert<std::uint8_t>(p, out, [](std::uint8_t s) { return float(s) / 128.0f - 1.0f; });
      break;
    case SampleFormat::U16:
      convert<std::uint16_t>(p, out, [](std::uint16_t s) { return float(s) / 32768.0f - 1.0f; });
      break;
    case SampleFormat::U24:
      convert<std::uint32_t>(p, out, [](std::uint32_t s) {
        // The sample sits in a 32-bit word, so values above the 24-bit maximum are held to it and
        // the result stays below 1.
        return float(std::min<std::uint32_t>(s, 16777215)) / 8388608.0f - 1.0f;
      });
      break;
    case SampleFormat::U32:
      convert<std::uint32_t>(
          p, out, [](std::uint32_t s) { return static_cast<float>(double(s) / 2147483648.0 - 1.0); });
      break;
    case SampleFormat::S8:
      convert<std::int8_t>(p, out, [](std::int8_t s) { return float(s) / 128.0f; });
      break;
    case SampleFormat::S16:
      convert<std::int16_t>(p, out, [](std::int16_t s) { return float(s) / 32768.0f; });
      break;
    case SampleFormat::S24:
      convert<std::int32_t>(p, out, [](std::int32_t s) {
        // Holds the 32-bit word to the signed 24-bit range, which keeps the result within -1 and
        // just under 1.
        return float(std::clamp<std::int32_t>(s, -8388608, 8388607)) / 8388608.0f;
      });
      break;
    case SampleFormat::S32:
      convert<std::int32_t>(
          p, out, [](std::int32_t s) { return static_cast<float>(double(s) / 2147483648.0); });
      break;
    case SampleFormat::F32:
      // Passed through unscaled and unclipped, so values beyond 1 survive.
      convert<float>(p, out, [](float s) { return s; });
      break;
    case SampleFormat::F64:
      convert<double>(p, out, [](double s) { return static_cast<float>(s); });
      break;
    case SampleFormat::S64:
      convert<std::int64_t>(p, out, [](std::int64_t s) {
        return static_cast<float>(double(s) / 9223372036854775808.0);
      });
      break;
  }
}

// Every check and the reservation come before the samples and totals change, so a refused packet
// adds no frames. A refusal after the format check still leaves the packet's rate and channel
// count recorded.
std::expected<void, CodecError> DecodeAccumulator::append(const PacketView& p) {
  if (auto r = check_sample_rate(p.sample_rate, limits_); !r) return r;
  if (auto r = check_channel_count(p.channels, limits_); !r) return r;
  if ((sample_rate_ && *sample_rate_ != p.sample_rate) || (channels_ && *channels_ != p.channels)) {
    return std::unexpected(
        CodecError::decode("decoded stream changed sample rate or channel count between packets"));
  }
  sample_rate_ = p.sample_rate;
  channels_ = p.channels;
  const std::uint64_t channels = p.channels;

  // The packet's capacity is held to the limits apart from its frame count: 100 frames in a packet
  // with room for 5000 are refused when the limit is 4000 frames.
  const auto capacity_samples = checked_mul(p.capacity, channels);
  if (!capacity_samples) return invalid("decoded packet capacity multiplication overflowed");
  if (p.capacity > limits_.max_frames) {
    return limit("decoded packet frame capacity", p.capacity, limits_.max_frames);
  }
  if (*capacity_samples > limits_.max_samples) {
    return limit("decoded packet sample capacity", *capacity_samples, limits_.max_samples);
  }
  const auto packet_samples = checked_mul(p.frames, channels);
  if (!packet_samples) return invalid("decoded packet frame/channel multiplication overflowed");
  const auto new_frames = checked_add(frames_, p.frames);
  if (!new_frames) return invalid("decoded frame count overflowed");
  const auto new_samples = checked_add(sample_count_, *packet_samples);
  if (!new_samples) return invalid("decoded sample count overflowed");
  if (*new_frames > limits_.max_frames) {
    return limit("decoded frame count", *new_frames, limits_.max_frames);
  }
  const uint128_t duration_frames = wide_mul(p.sample_rate, limits_.max_duration_seconds);
  if (duration_frames < *new_frames) {
    return limit("decoded duration frame count", *new_frames, duration_frames);
  }
  const uint128_t frame_samples = wide_mul(*new_frames, channels);
  if (frame_samples > limits_.max_samples) {
    return limit("decoded sample count", frame_samples, limits_.max_samples);
  }
  if (*new_samples > limits_.max_samples) {
    return limit("decoded sample count", *new_samples, limits_.max_samples);
  }
  // Counting applies the same limits as storing but reserves and converts nothing.
  if (use_ == SampleUse::Count) {
    frames_ = *new_frames;
    sample_count_ = *new_samples;
    return {};
  }
  if (auto r = reserve_decoded_samples(*new_samples, p.sample_rate, channels); !r) return r;

  // Read before the resize, because this is where the new packet's samples begin.
  const std::size_t old_size = samples_.size();
  // Within the reservation: no reallocation here.
  samples_.resize(static_cast<std::size_t>(*new_samples));
  if (p.frames > 0) interleave_packet_samples(p, samples_.data() + old_size);
  frames_ = *new_frames;
  sample_count_ = *new_samples;
  return {};
}

// Makes room for `need` samples in total, not in addition. Growth at least doubles the capacity so
// that many small packets do not each cause a copy, yet never passes the ceiling: with capacity
// 1000 and need 1100, a ceiling of 5000 gives 2000 and a ceiling of 1500 gives 1500.
std::expected<void, CodecError> DecodeAccumulator::reserve_decoded_samples(std::uint64_t need,
                                                                           std::uint32_t rate,
                                                                           std::uint64_t channels) {
  const uint128_t duration_frames = wide_mul(rate, limits_.max_duration_seconds);
  const uint128_t frame_ceiling = std::min<uint128_t>(limits_.max_frames, duration_frames);
  // The tightest of the three limits, in samples: 10 seconds of 44100 Hz stereo allow at most
  // 882000, however high the other two are.
  const uint128_t ceiling =
      std::min<uint128_t>(limits_.max_samples, frame_ceiling * static_cast<uint128_t>(channels));
  if (need > ceiling) return limit("decoded sample capacity", need, ceiling);
  const std::uint64_t capacity = samples_.capacity();
  if (need <= capacity) return {};
  const uint128_t grown = std::max<uint128_t>(2 * static_cast<uint128_t>(capacity), need);
  const uint128_t target = std::min(ceiling, grown);
  if (target > kMax64) {
    return std::unexpected(CodecError::allocation_failed("decoded audio samples", 4 * target));
  }
  if (!try_reserve(samples_, static_cast<std::uint64_t>(target))) {
    // The error reports bytes, hence 4 for each float sample.
    return std::unexpected(CodecError::allocation_failed("decoded audio samples", 4 * target));
  }
  // Growing moved the list to new memory, so the advice has to be given again.
  advise_huge_pages(samples_);
  return {};
}

// Only a head start: when it reserves nothing, or the allocation fails, append still grows the
// list as packets arrive.
void DecodeAccumulator::reserve_for_declared_frames(std::uint64_t frames, std::uint64_t channels,
                                                    std::uint64_t encoded_bytes) noexcept {
  // Music in any codec we take decodes to fewer samples than this per
  // encoded byte (PCM: at most 1, MP3 and AAC about 6, Opus about 12);
  // quieter or stranger input grows by doubling.
  constexpr std::uint64_t kSamplesPerEncodedByte = 16;
  // Room for priming and padding beyond the declared length, which a
  // decode that keeps the encoder's gaps adds to MP3, AAC and Vorbis.
  const uint128_t slack_frames = frames / 256 + 16384;
  // For 10,000,000 declared stereo frames the slack is 39062 + 16384 = 55446, so 20,110,892
  // samples are wanted.
  const uint128_t want = (static_cast<uint128_t>(frames) + slack_frames) * channels;
  // While no sample rate is known the ceiling is 0, so nothing is reserved.
  const uint128_t frame_ceiling = std::min<uint128_t>(
      limits_.max_frames, wide_mul(sample_rate_.value_or(0), limits_.max_duration_seconds));
  const uint128_t ceiling =
      std::min<uint128_t>(limits_.max_samples, frame_ceiling * static_cast<uint128_t>(channels));
  // Keeps a false declared length from claiming memory: 1,000,000 encoded bytes reserve at most
  // 16,000,000 samples, or 64 MB, whatever the header says.
  const uint128_t plausible = static_cast<uint128_t>(encoded_bytes) * kSamplesPerEncodedByte;
  const uint128_t target = std::min({want, ceiling, plausible});
  if (use_ == SampleUse::Count || target <= samples_.capacity() || target > kMax64) return;
  if (try_reserve(samples_, static_cast<std::uint64_t>(target))) advise_huge_pages(samples_);
}

std::expected<DecodedSamples, CodecError> DecodeAccumulator::finish() && {
  // Without any packet or known format the result is empty 44100 Hz stereo. These defaults face
  // the limits too, so an empty stream fails when they exclude that rate or two channels.
  const std::uint32_t rate = sample_rate_.value_or(44100);
  const std::uint64_t channels = channels_.value_or(2);
  if (auto r = check_sample_rate(rate, limits_); !r) return std::unexpected(r.error());
  if (auto r = check_channel_count(channels, limits_); !r) return std::unexpected(r.error());
  // A stream that declared far more than it held leaves its room behind.
  if (samples_.capacity() - samples_.size() > samples_.size() / 8 + (std::size_t{1} << 20)) {
    try {
      samples_.shrink_to_fit();
    } catch (const std::bad_alloc&) {
      // Keeping the larger list is harmless.
    }
  }
  return DecodedSamples{std::move(samples_), rate, channels, 0};
}

}  // namespace mln::codec::detail
