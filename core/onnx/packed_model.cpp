#include "core/onnx/packed_model.hpp"

#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "core/base/fallible_reserve.hpp"
#include "core/base/sha256.hpp"

namespace mln::onnx {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::byte, 4> kMagic{std::byte{'T'}, std::byte{'P'}, std::byte{'A'}, std::byte{'K'}};
constexpr std::byte kVersion{1};

bool has_packed_prefix(std::span<const std::byte> data) {
  return data.size() >= 5 && std::equal(kMagic.begin(), kMagic.end(), data.begin()) && data[4] == kVersion;
}

std::uint64_t read_u64_le(std::span<const std::byte> bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v |= std::uint64_t(std::to_integer<std::uint8_t>(bytes[i])) << (8 * i);
  return v;
}

Result<PackedModelHeader, TextError> parse_header(std::span<const std::byte> data) {
  if (data.size() < kPackedHeaderBytes || !has_packed_prefix(data)) {
    return text_error("invalid packed-model header");
  }
  PackedModelHeader header;
  header.stride = std::to_integer<std::uint8_t>(data[5]);
  if (header.stride != 1 && header.stride != 2 && header.stride != 4) {
    return text_error(fmt::format("invalid packed-model stride: {}", header.stride));
  }
  header.length = read_u64_le(data.subspan(6, 8));
  std::memcpy(header.sha256.data(), data.data() + 14, 32);
  return header;
}

struct DCtxDeleter {
  void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};

// Decodes the whole stream into exactly `length` bytes, stopping as soon as
// the output would pass the declared length.
Result<std::vector<std::byte>, TextError> decode_payload(std::span<const std::byte> payload,
                                                         std::uint64_t length) {
  auto decode_failed = [](std::string_view why) {
    return text_error(fmt::format("packed-model zstd decode failed: {}", why));
  };
  std::vector<std::byte> out;
  if (!try_resize(out, length)) {
    return text_error(fmt::format("packed-model allocation failed ({} bytes requested)", length));
  }
  std::unique_ptr<ZSTD_DCtx, DCtxDeleter> ctx(ZSTD_createDCtx());
  if (!ctx) return decode_failed("cannot create a decoder");

  ZSTD_inBuffer in{payload.data(), payload.size(), 0};
  ZSTD_outBuffer dst{out.data(), out.size(), 0};
  // Once `out` is full, one byte more would pass the declared length.
  std::byte extra{};
  ZSTD_outBuffer probe{&extra, 1, 0};
  std::size_t pending = 1;  // nonzero while a frame is unfinished or unflushed
  for (;;) {
    ZSTD_outBuffer& target = dst.pos == dst.size ? probe : dst;
    const std::size_t in_before = in.pos;
    const std::size_t out_before = target.pos;
    pending = ZSTD_decompressStream(ctx.get(), &target, &in);
    if (ZSTD_isError(pending)) return decode_failed(ZSTD_getErrorName(pending));
    if (probe.pos != 0) {
      // Decoding stops here: the count is what was decoded, one past the end.
      return text_error(fmt::format("packed-model length mismatch: expected {}, decoded {}", length,
                                    length + 1));
    }
    if (pending == 0 && in.pos == in.size) break;
    if (in.pos == in_before && target.pos == out_before) break;
  }
  if (pending != 0) return decode_failed("truncated zstd frame");
  if (dst.pos != length) {
    return text_error(fmt::format("packed-model length mismatch: expected {}, decoded {}", length, dst.pos));
  }
  return out;
}

}  // namespace

std::string PackedModelHeader::sha256_hex() const { return to_hex(sha256); }

fs::path packed_sibling(const fs::path& model) {
  fs::path sibling = model;
  sibling += ".tpak";
  return sibling;
}

std::optional<fs::path> resolve_model_or_packed_path(const fs::path& path) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return path;
  fs::path sibling = packed_sibling(path);
  if (fs::is_regular_file(sibling, ec)) return sibling;
  return std::nullopt;
}

bool is_packed_model_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<std::byte, 5> prefix{};
  if (!in.read(reinterpret_cast<char*>(prefix.data()), prefix.size())) return false;
  return has_packed_prefix(prefix);
}

Result<PackedModelHeader, TextError> read_packed_model_header(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return text_error(fmt::format("failed to read ONNX model {}: {}", path.string(), std::strerror(errno)));
  std::array<std::byte, kPackedHeaderBytes> header{};
  in.read(reinterpret_cast<char*>(header.data()), header.size());
  return parse_header(std::span(header.data(), static_cast<std::size_t>(in.gcount())));
}

Result<std::vector<std::byte>, TextError> read_model_bytes(const fs::path& path) {
  auto resolved = resolve_model_or_packed_path(path);
  if (!resolved) return text_error(fmt::format("ONNX model file was not found: {}", path.string()));
  auto read_failed = [&](const std::error_code& ec) {
    return text_error(fmt::format("failed to read ONNX model {}: {}", resolved->string(), ec.message()));
  };
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(*resolved, ec);
  if (ec) return read_failed(ec);
  std::ifstream in(*resolved, std::ios::binary);
  if (!in) return read_failed({errno, std::generic_category()});
  std::vector<std::byte> data;
  if (!try_resize(data, size)) return read_failed(std::make_error_code(std::errc::not_enough_memory));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) {
    return read_failed(std::make_error_code(std::errc::io_error));
  }
  if (has_packed_prefix(data)) return unpack_packed_model(data);
  return data;
}

Result<std::vector<std::byte>, TextError> unpack_packed_model(std::span<const std::byte> data) {
  auto header = parse_header(data);
  if (!header) return std::unexpected(header.error());
  if (header->length > kMaxPackedModelBytes) {
    return text_error(fmt::format("packed-model length {} exceeds the limit of {} bytes", header->length,
                                  kMaxPackedModelBytes));
  }
  auto stored = decode_payload(data.subspan(kPackedHeaderBytes), header->length);
  if (!stored) return stored;

  std::vector<std::byte> model;
  const std::size_t n = stored->size();
  const std::size_t s = header->stride;
  if (s == 1) {
    model = std::move(*stored);
  } else {
    if (!try_resize(model, n)) {
      return text_error(fmt::format("packed-model allocation failed ({} bytes requested)", n));
    }
    const std::size_t d = n / s;
    const std::byte* src = stored->data();
    for (std::size_t k = 0; k < s; ++k) {
      for (std::size_t j = 0; j < d; ++j) model[k + j * s] = src[k * d + j];
    }
    std::copy(src + s * d, src + n, model.begin() + static_cast<std::ptrdiff_t>(s * d));
  }

  Sha256 hasher;
  hasher.update(model);
  if (hasher.finish() != header->sha256) return text_error("packed-model SHA-256 verification failed");
  return model;
}

}  // namespace mln::onnx
