#pragma once
// Hand-built RIFF WAVE bytes for decoder tests: any channel count, bit depth
// and format tag, with the data size field free to lie.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mln::test {

struct WavSpec {
  std::uint16_t format_tag = 1;  // 1 integer PCM, 3 IEEE float
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 44100;
  std::uint16_t bits_per_sample = 16;
  // The data chunk's size field; the true size when unset.
  std::optional<std::uint32_t> data_size_field{};
  std::vector<std::byte> data{};  // sample bytes as stored
};

std::vector<std::byte> wav_bytes(const WavSpec& spec);

// Sample bytes, little-endian, for WavSpec::data.
std::vector<std::byte> pcm_u8(std::span<const std::uint8_t> samples);
std::vector<std::byte> pcm_s16(std::span<const std::int16_t> samples);
std::vector<std::byte> pcm_s24(std::span<const std::int32_t> samples);
std::vector<std::byte> pcm_s32(std::span<const std::int32_t> samples);
std::vector<std::byte> pcm_s64(std::span<const std::int64_t> samples);
std::vector<std::byte> pcm_f32(std::span<const float> samples);
std::vector<std::byte> pcm_f64(std::span<const double> samples);

// `frames` frames of a 16-bit ramp: sample f*channels + c is (f * 7 + c * 1000) mod 65536 - 32768.
std::vector<std::byte> pcm_s16_ramp(std::uint64_t frames, std::uint16_t channels);

}  // namespace mln::test
