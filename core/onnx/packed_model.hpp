#pragma once
// Model files: a plain ONNX file, or its packed sibling (the path with
// ".tpak" appended), a zstd-compressed, checksummed container:
//
//   offset 0  "TPAK"      magic
//          4  1           version
//          5  stride      1, 2 or 4 byte planes
//          6  u64 LE      length of the model
//         14  32 bytes    SHA-256 of the model
//         46  zstd stream of the plane-ordered bytes
//
// Stride s, length n, plane size d = n / s: the stream holds every s-th byte
// from byte 0, then from byte 1, ... up to s - 1, then the last n - s*d bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace mln::onnx {

inline constexpr std::size_t kPackedHeaderBytes = 46;

// The largest model length a container may declare. Four times the largest
// model we ship, rounded up, so a hostile header cannot make us reserve
// memory for a model that could not exist.
inline constexpr std::uint64_t kMaxPackedModelBytes = std::uint64_t{1} << 30;

struct PackedModelHeader {
  std::uint8_t stride = 1;
  std::uint64_t length = 0;
  std::array<std::uint8_t, 32> sha256{};

  std::string sha256_hex() const;
};

std::filesystem::path packed_sibling(const std::filesystem::path& model);

// The path when it is a regular file, else its packed sibling when that is
// a regular file, else none.
std::optional<std::filesystem::path> resolve_model_or_packed_path(const std::filesystem::path& path);

// Whether the file starts with the magic and version 1.
bool is_packed_model_file(const std::filesystem::path& path);

// The header of a packed file, without decoding it. A packed model's header
// digest names the model it unpacks to (unpacking refuses anything else), so
// checking it against an expected model digest verifies a packed install.
Result<PackedModelHeader, TextError> read_packed_model_header(const std::filesystem::path& path);

// The model bytes of a plain or packed model file (resolved as above).
Result<std::vector<std::byte>, TextError> read_model_bytes(const std::filesystem::path& path);

// Decodes, reassembles and verifies a whole container.
Result<std::vector<std::byte>, TextError> unpack_packed_model(std::span<const std::byte> data);

}  // namespace mln::onnx
