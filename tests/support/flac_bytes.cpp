/*
 * Builds a 16-bit FLAC stream in memory, with no encoder. The STREAMINFO header is packed first
 * from the checked spec, then each block becomes a frame with a coded frame number, one constant
 * subframe per channel and two checksums. Within a frame the order matters, because each checksum
 * covers the bytes already appended.
 */
#include "tests/support/flac_bytes.hpp"

#include <algorithm>
#include <stdexcept>

namespace mln::test {
namespace {

// The largest block size that STREAMINFO's 16-bit fields can hold.
constexpr std::uint32_t kBlock = 65535;

// Most significant bit first, starting from 0, as FLAC's frame header checksum requires.
std::uint8_t crc8(const std::vector<std::uint8_t>& bytes) {
  std::uint8_t crc = 0;
  for (const std::uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

std::uint16_t crc16(const std::vector<std::uint8_t>& bytes) {
  std::uint16_t crc = 0;
  for (const std::uint8_t b : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ (b << 8));
    for (int k = 0; k < 8; ++k) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
  }
  return crc;
}

// The frame number in FLAC's extended UTF-8 coding (up to 2^31).
void put_coded_number(std::vector<std::uint8_t>& out, std::uint32_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
    return;
  }
  // With k continuation bytes the lead byte keeps 6 - k bits, so 6 + 5k bits fit in all. For n =
  // 0x80 one is enough: the lead is 0xC0 | 2 = 0xC2, followed by 0x80.
  int continuation = 1;
  while (continuation < 5 && n >= (std::uint32_t{1} << (6 + 5 * continuation))) ++continuation;
  const auto lead_bits = static_cast<std::uint8_t>(0xFF00 >> (continuation + 1));
  out.push_back(static_cast<std::uint8_t>(lead_bits | (n >> (6 * continuation))));
  for (int i = continuation - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(0x80 | ((n >> (6 * i)) & 0x3F)));
}

}  // namespace

std::vector<std::byte> silent_flac_bytes(const SilentFlacSpec& spec) {
  // The bounds are the widths of the packed fields below; a larger value would spill into its
  // neighbour.
  if (spec.channels < 1 || spec.channels > 8 || spec.sample_rate == 0 || spec.sample_rate >= (1u << 20) ||
      spec.frames >= (std::uint64_t{1} << 36)) {
    throw std::invalid_argument("silent FLAC spec out of range");
  }
  // The length 34 is 4 bytes of block sizes, 6 of frame sizes, 8 packed and 16 of MD5.
  std::vector<std::uint8_t> out = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};  // the last block: STREAMINFO
  const auto put16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  put16(kBlock);  // smallest and largest block size
  put16(kBlock);
  for (int i = 0; i < 6; ++i) out.push_back(0);  // frame sizes unknown
  // Rate (20 bits), channels - 1 (3), depth - 1 (5), total frames (36).
  const std::uint64_t packed = (std::uint64_t{spec.sample_rate} << 44) | (std::uint64_t{spec.channels - 1} << 41) |
                               (std::uint64_t{15} << 36) | spec.frames;
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(packed >> (8 * i)));
  for (int i = 0; i < 16; ++i) out.push_back(0);  // no MD5

  std::vector<std::uint8_t> frame;
  std::uint32_t number = 0;
  for (std::uint64_t done = 0; done < spec.frames; done += kBlock, ++number) {
    // The last block may be shorter: 70000 frames give blocks of 65535 and 4465, numbered 0 and 1.
    const auto block = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlock, spec.frames - done));
    // Fixed block size; the size follows as 16 bits, the rate is STREAMINFO's;
    // independent channels of 16 bits.
    frame = {0xFF, 0xF8, 0x70, static_cast<std::uint8_t>(((spec.channels - 1) << 4) | 0x08)};
    put_coded_number(frame, number);
    frame.push_back(static_cast<std::uint8_t>((block - 1) >> 8));
    frame.push_back(static_cast<std::uint8_t>(block - 1));
    frame.push_back(crc8(frame));
    // One constant subframe of 0 per channel: type byte, 16-bit value.
    for (std::uint32_t c = 0; c < spec.channels; ++c) frame.insert(frame.end(), {0x00, 0x00, 0x00});
    // Covers the whole frame, including the CRC-8. Each subframe is 3 whole bytes, so no padding
    // is needed before it.
    const std::uint16_t crc = crc16(frame);
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  std::vector<std::byte> bytes(out.size());
  std::transform(out.begin(), out.end(), bytes.begin(), [](std::uint8_t b) { return std::byte{b}; });
  return bytes;
}

}  // namespace mln::test
