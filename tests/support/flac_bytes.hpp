#pragma once
// A FLAC stream of digital silence written byte by byte: STREAMINFO, then
// frames of 65535 constant-zero samples per channel. An hour of eight
// channels at 96 kHz is about 190 KB, so a recording far past any length or
// memory bound is a small fixture made in milliseconds.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mln::test {

struct SilentFlacSpec {
  std::uint32_t sample_rate = 44100;  // below 2^20
  std::uint32_t channels = 2;         // 1 to 8
  std::uint64_t frames = 44100;       // below 2^36
};

std::vector<std::byte> silent_flac_bytes(const SilentFlacSpec& spec);

}  // namespace mln::test
