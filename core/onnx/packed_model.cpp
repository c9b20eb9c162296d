#include "core/onnx/packed_model.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <memory>

#include <fmt/format.h>

#include "core/base/fallible_reserve.hpp"
#include "core/base/file_descriptor.hpp"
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

// Reads up to out.size() bytes from the start of a regular file. Opened
// non-blocking so a FIFO or device in the model's place cannot hang us, then
// refused unless it is a regular file.
Result<std::size_t, std::string> read_file_prefix(const fs::path& path, std::span<std::byte> out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  const FileDescriptor owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

struct DCtxDeleter {
  void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};

// Where stream byte `i` belongs in the model: the first s x d bytes are s
// planes of d bytes, the rest is the tail as it is.
struct PlaneLayout {
  std::size_t stride;
  std::size_t plane;  // d = n / s

  // Writes stream bytes [first, first + bytes.size()) to their places, one
  // run within a plane at a time.
  void scatter(std::span<const std::byte> bytes, std::size_t first, std::byte* model) const noexcept {
    const std::size_t planes_end = stride * plane;
    std::size_t i = first;
    std::size_t k = 0;
    while (k < bytes.size()) {
      if (stride == 1 || i >= planes_end) {
        std::memcpy(model + i, bytes.data() + k, bytes.size() - k);
        return;
      }
      const std::size_t p = i / plane;
      const std::size_t j = i % plane;
      const std::size_t run = std::min(bytes.size() - k, plane - j);
      std::byte* dst = model + p + j * stride;
      for (std::size_t r = 0; r < run; ++r) dst[r * stride] = bytes[k + r];
      i += run;
      k += run;
    }
  }
  // The model size that holds every target of stream bytes [0, end).
  std::size_t extent(std::size_t end, std::size_t length) const noexcept {
    if (end == 0) return 0;
    if (stride == 1 || end > stride * plane) return end;
    // Once plane 0 is complete, the interleaved region is filled up to the
    // last plane's position; before that, plane 0's last byte sets it.
    const std::size_t last = end - 1;
    if (last >= plane) return std::min(length, stride * plane);
    return last * stride + 1;
  }
};

// Decodes the stream straight into model order, growing the model only as
// far as decoded bytes reach (a header cannot make us reserve what the frames
// do not hold), and stopping as soon as the output would pass the declared
// length.
Result<std::vector<std::byte>, TextError> decode_model(std::span<const std::byte> payload,
                                                       std::size_t length, std::size_t stride) {
  auto decode_failed = [](std::string_view why) {
    return text_error(fmt::format("packed-model zstd decode failed: {}", why));
  };
  auto allocation_failed = [](std::size_t bytes) {
    return text_error(fmt::format("packed-model allocation failed ({} bytes requested)", bytes));
  };
  std::unique_ptr<ZSTD_DCtx, DCtxDeleter> ctx(ZSTD_createDCtx());
  if (!ctx) return decode_failed("cannot create a decoder");

  const PlaneLayout layout{stride, length / stride};
  constexpr std::size_t kFirstBlock = std::size_t{1} << 20;
  std::vector<std::byte> model;
  std::vector<std::byte> chunk;
  // Stride 1 decodes in place; other strides go through a chunk and scatter.
  if (stride != 1 && !try_resize(chunk, std::min(length, std::size_t{256} << 10))) {
    return allocation_failed(chunk.size());
  }
  if (!try_reserve(model, std::min(length, kFirstBlock))) return allocation_failed(std::min(length, kFirstBlock));

  ZSTD_inBuffer in{payload.data(), payload.size(), 0};
  std::size_t decoded = 0;
  std::size_t pending = 1;  // nonzero while a frame is unfinished or unflushed
  // Once the model is complete, one byte more would pass the declared length.
  std::byte extra{};
  for (;;) {
    const std::size_t room = length - decoded;
    std::byte* out = &extra;
    std::size_t out_size = 1;
    if (room > 0) {
      if (stride == 1) {
        // Grow geometrically, never past the declared length.
        if (model.size() == decoded) {
          const std::size_t want = std::min(length, std::max(decoded * 2, std::min(length, kFirstBlock)));
          if (!try_resize(model, want)) return allocation_failed(want);
        }
        out = model.data() + decoded;
        out_size = model.size() - decoded;
      } else {
        out = chunk.data();
        out_size = std::min(chunk.size(), room);
      }
    }
    ZSTD_outBuffer dst{out, out_size, 0};
    const std::size_t in_before = in.pos;
    pending = ZSTD_decompressStream(ctx.get(), &dst, &in);
    if (ZSTD_isError(pending)) return decode_failed(ZSTD_getErrorName(pending));
    if (room == 0 && dst.pos != 0) {
      // Decoding stops here: the count is what was decoded, one past the end.
      return text_error(
          fmt::format("packed-model length mismatch: expected {}, decoded {}", length, length + 1));
    }
    if (stride != 1 && dst.pos != 0) {
      const std::size_t need = layout.extent(decoded + dst.pos, length);
      if (need > model.size()) {
        const std::size_t want = std::min(length, std::max(need, model.size() * 2));
        if (!try_resize(model, want)) return allocation_failed(want);
      }
      layout.scatter(std::span(chunk.data(), dst.pos), decoded, model.data());
    }
    decoded += dst.pos;
    if (pending == 0 && in.pos == in.size) break;
    if (in.pos == in_before && dst.pos == 0) break;
  }
  if (pending != 0) return decode_failed("truncated zstd frame");
  if (decoded != length) {
    return text_error(fmt::format("packed-model length mismatch: expected {}, decoded {}", length, decoded));
  }
  model.resize(length);
  return model;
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
  std::array<std::byte, 5> prefix{};
  auto got = read_file_prefix(path, prefix);
  return got && *got == prefix.size() && has_packed_prefix(prefix);
}

Result<PackedModelHeader, TextError> read_packed_model_header(const fs::path& path) {
  std::array<std::byte, kPackedHeaderBytes> header{};
  auto got = read_file_prefix(path, header);
  if (!got) {
    return text_error(fmt::format("failed to read ONNX model {}: {}", path.string(), got.error()));
  }
  return parse_header(std::span(header.data(), *got));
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
  auto model = decode_model(data.subspan(kPackedHeaderBytes), static_cast<std::size_t>(header->length),
                            header->stride);
  if (!model) return model;
  Sha256 hasher;
  hasher.update(*model);
  if (hasher.finish() != header->sha256) return text_error("packed-model SHA-256 verification failed");
  return model;
}

}  // namespace mln::onnx
