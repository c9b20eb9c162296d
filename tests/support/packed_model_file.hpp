#pragma once
// Packed model containers ("TPAK", version 1) for tests: the writer the
// program itself does not have.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace mln::test {

// The plane-ordered bytes of `model` for `stride` (what the zstd stream holds).
std::vector<std::byte> plane_order(std::span<const std::byte> model, std::uint8_t stride);

// A 46-byte header: magic, version 1, stride, length, SHA-256 of `model`.
std::vector<std::byte> packed_header(std::span<const std::byte> model, std::uint8_t stride);

// One zstd frame of `bytes`.
std::vector<std::byte> zstd_frame(std::span<const std::byte> bytes, int level = 3);

// Header + one zstd frame of the plane-ordered model.
std::vector<std::byte> pack_model(std::span<const std::byte> model, std::uint8_t stride);

}  // namespace mln::test
