/*
 * Builds a packed model container from plain model bytes. The header's length and digest describe
 * the model before reordering and compression, so they can be checked against the fully unpacked
 * result.
 */
#include "tests/support/packed_model_file.hpp"

#include <zstd.h>

#include <stdexcept>

#include "core/base/sha256.hpp"

namespace mln::test {

std::vector<std::byte> plane_order(std::span<const std::byte> model, std::uint8_t stride) {
  const std::size_t n = model.size();
  // Whole elements of `stride` bytes; `stride` must not be zero.
  const std::size_t d = n / stride;
  std::vector<std::byte> stored;
  stored.reserve(n);
  for (std::size_t k = 0; k < stride; ++k) {
    // Byte k of every element goes together: 10 bytes with stride 4 give d = 2 and the order 0 4 1
    // 5 2 6 3 7, then the leftover 8 9.
    for (std::size_t j = 0; j < d; ++j) stored.push_back(model[k + j * stride]);
  }
  stored.insert(stored.end(), model.begin() + static_cast<std::ptrdiff_t>(stride * d), model.end());
  return stored;
}

std::vector<std::byte> packed_header(std::span<const std::byte> model, std::uint8_t stride) {
  std::vector<std::byte> out{std::byte{'T'}, std::byte{'P'}, std::byte{'A'}, std::byte{'K'}, std::byte{1},
                             std::byte{stride}};
  const std::uint64_t n = model.size();
  // Lowest byte first. The sizes add up to 4 + 1 + 1 + 8 + 32 = 46.
  for (int i = 0; i < 8; ++i) out.push_back(std::byte(static_cast<std::uint8_t>(n >> (8 * i))));
  Sha256 hasher;
  hasher.update(model);
  for (std::uint8_t b : hasher.finish()) out.push_back(std::byte{b});
  return out;
}

std::vector<std::byte> zstd_frame(std::span<const std::byte> bytes, int level) {
  // Room for the worst case, cut to the written size below.
  std::vector<std::byte> out(ZSTD_compressBound(bytes.size()));
  const std::size_t written = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), level);
  if (ZSTD_isError(written)) throw std::runtime_error(ZSTD_getErrorName(written));
  out.resize(written);
  return out;
}

std::vector<std::byte> pack_model(std::span<const std::byte> model, std::uint8_t stride) {
  std::vector<std::byte> out = packed_header(model, stride);
  const std::vector<std::byte> frame = zstd_frame(plane_order(model, stride));
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

}  // namespace mln::test
