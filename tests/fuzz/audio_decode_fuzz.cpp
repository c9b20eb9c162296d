// Fuzz target of audio decoding from memory: container probing and packet
// decoding through the memory source, with the decoded length bounded.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/codec/audio_decode.hpp"
#include "tests/fuzz/fuzz_decode_limits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  (void)mln::codec::decode_bytes(bytes, mln::fuzz::fuzz_decode_limits());
  return 0;
}
