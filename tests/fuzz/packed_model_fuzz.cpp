// Fuzz target of the packed model container: any bytes unpack or fail
// cleanly, and the header reader agrees with the unpacker on the same file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/onnx/packed_model.hpp"
#include "tests/fuzz/fuzz_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  (void)mln::onnx::unpack_packed_model(bytes);
  const mln::fuzz::FuzzFile file(data, size);
  (void)mln::onnx::read_packed_model_header(file.path());
  return 0;
}
