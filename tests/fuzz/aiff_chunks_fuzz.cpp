// Fuzz target of the AIFF/AIFF-C chunk check the decoder runs before
// probing, over the memory source.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/codec/aiff_chunks.hpp"
#include "core/codec/byte_source.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mln::codec::MemorySource source(std::span(reinterpret_cast<const std::byte*>(data), size));
  (void)mln::codec::check_aiff_chunks(source);
  return 0;
}
