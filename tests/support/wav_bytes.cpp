/*
 * Writes a WAV file as a RIFF header, a 16-byte fmt chunk and a data chunk around sample bytes
 * supplied in the spec. The pcm functions turn typed samples into those bytes: integers go through
 * a shared packing template, floats through their bit patterns.
 */
#include "tests/support/wav_bytes.hpp"

#include <bit>
#include <cstring>

namespace mln::test {
namespace {

// Works on the unsigned counterpart so that the shifts bring in zeros for negative values too.
// Floats must be cast to an integer of the same size first.
template <class T>
void put_le(std::vector<std::byte>& out, T v) {
  using U = std::make_unsigned_t<T>;
  auto u = static_cast<U>(v);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<std::byte>(u & 0xFF));
    u = static_cast<U>(u >> 8);
  }
}

void put_id(std::vector<std::byte>& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(id[i]));
}

// Keeps the lowest `bytes` bytes of each sample. For 24-bit output -2 becomes FE FF FF, and the
// top byte of the 32-bit value is dropped.
template <class T, class S>
std::vector<std::byte> pack(std::span<const S> samples, std::size_t bytes) {
  std::vector<std::byte> out;
  for (S s : samples) {
    std::vector<std::byte> tmp;
    put_le(tmp, static_cast<T>(s));
    out.insert(out.end(), tmp.begin(), tmp.begin() + static_cast<std::ptrdiff_t>(bytes));
  }
  return out;
}

}  // namespace

std::vector<std::byte> wav_bytes(const WavSpec& spec) {
  std::vector<std::byte> out;
  const auto data_size = static_cast<std::uint32_t>(spec.data.size());
  // Bytes in one frame: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate of 176400.
  const std::uint16_t block = static_cast<std::uint16_t>(spec.channels * spec.bits_per_sample / 8);
  put_id(out, "RIFF");
  // The 36 covers "WAVE" (4), the fmt chunk (24) and the data chunk's header (8). The real data
  // size is used even when data_size_field overrides the other one.
  put_le<std::uint32_t>(out, 36 + data_size + (data_size & 1));
  put_id(out, "WAVE");
  put_id(out, "fmt ");
  put_le<std::uint32_t>(out, 16);
  put_le<std::uint16_t>(out, spec.format_tag);
  put_le<std::uint16_t>(out, spec.channels);
  put_le<std::uint32_t>(out, spec.sample_rate);
  put_le<std::uint32_t>(out, spec.sample_rate * block);
  put_le<std::uint16_t>(out, block);
  put_le<std::uint16_t>(out, spec.bits_per_sample);
  put_id(out, "data");
  put_le<std::uint32_t>(out, spec.data_size_field.value_or(data_size));
  out.insert(out.end(), spec.data.begin(), spec.data.end());
  // RIFF chunks start on even offsets; this pad byte counts in the RIFF size but not in the data
  // size.
  if (data_size & 1) out.push_back(std::byte{0});
  return out;
}

std::vector<std::byte> pcm_u8(std::span<const std::uint8_t> s) { return pack<std::uint8_t>(s, 1); }
std::vector<std::byte> pcm_s16(std::span<const std::int16_t> s) { return pack<std::int16_t>(s, 2); }
std::vector<std::byte> pcm_s24(std::span<const std::int32_t> s) { return pack<std::int32_t>(s, 3); }
std::vector<std::byte> pcm_s32(std::span<const std::int32_t> s) { return pack<std::int32_t>(s, 4); }
std::vector<std::byte> pcm_s64(std::span<const std::int64_t> s) { return pack<std::int64_t>(s, 8); }

std::vector<std::byte> pcm_f32(std::span<const float> s) {
  std::vector<std::byte> out;
  for (float v : s) put_le(out, std::bit_cast<std::uint32_t>(v));
  return out;
}

std::vector<std::byte> pcm_f64(std::span<const double> s) {
  std::vector<std::byte> out;
  for (double v : s) put_le(out, std::bit_cast<std::uint64_t>(v));
  return out;
}

std::vector<std::byte> pcm_s16_ramp(std::uint64_t frames, std::uint16_t channels) {
  std::vector<std::int16_t> s;
  s.reserve(frames * channels);
  for (std::uint64_t f = 0; f < frames; ++f) {
    for (std::uint16_t c = 0; c < channels; ++c) {
      // Frame 1 of channel 1 gives 7 + 1000 - 32768 = -31761. The modulo keeps the result within
      // 16 bits however long the ramp runs.
      s.push_back(static_cast<std::int16_t>(static_cast<std::int32_t>((f * 7 + c * 1000) % 65536) - 32768));
    }
  }
  return pcm_s16(s);
}

}  // namespace mln::test
