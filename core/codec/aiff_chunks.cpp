#include "core/codec/aiff_chunks.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace mln::codec {
namespace {

std::uint32_t read_be32(const std::byte* p) {
  return (std::to_integer<std::uint32_t>(p[0]) << 24) |
         (std::to_integer<std::uint32_t>(p[1]) << 16) |
         (std::to_integer<std::uint32_t>(p[2]) << 8) | std::to_integer<std::uint32_t>(p[3]);
}

bool has_id(const std::byte* p, const char* id, std::size_t n) {
  return std::memcmp(p, id, n) == 0;
}

CodecError invalid() { return CodecError::decode(kInvalidAiffText); }

// Reads exactly dest.size() bytes at `position`. Returns false when the
// input ends first.
std::expected<bool, CodecError> read_at(ByteSource& source, std::uint64_t position,
                                        std::span<std::byte> dest) {
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
  if (auto r = source.seek(SeekFrom::Start, static_cast<std::int64_t>(position)); !r) {
    return std::unexpected(CodecError::io(r.error().text));
  }
  std::size_t got = 0;
  while (got < dest.size()) {
    auto r = source.read(dest.subspan(got));
    if (!r) return std::unexpected(CodecError::io(r.error().text));
    if (*r == 0) return false;
    got += *r;
  }
  return true;
}

}  // namespace

std::expected<void, CodecError> check_aiff_chunks(ByteSource& source) {
  const std::uint64_t length = source.length();
  if (length < 12) return {};
  std::array<std::byte, 12> head{};
  auto got = read_at(source, 0, head);
  if (!got) return std::unexpected(got.error());
  if (!*got) return {};  // shorter than its reported length: not ours to judge
  const bool aiff = has_id(head.data(), "FORM", 4) && has_id(head.data() + 8, "AIF", 3) &&
                    (head[11] == std::byte{'F'} || head[11] == std::byte{'C'});
  if (!aiff) return {};

  const std::uint64_t form_size = read_be32(head.data() + 4);
  if (form_size < 12 || form_size + 8 > length) return std::unexpected(invalid());
  const std::uint64_t form_end = form_size + 8;

  bool common_seen = false;
  bool sound_seen = false;
  std::uint64_t position = 12;
  for (;;) {
    // The demuxer reads on after the sound chunk, to the end of the input,
    // and allocates from the sizes of some chunks there: each must fit in
    // the bytes that exist (in the FORM; past it, in the input).
    if (sound_seen && position + 8 > length) return {};
    std::array<std::byte, 8> header{};
    got = read_at(source, position, header);
    if (!got) return std::unexpected(got.error());
    if (!*got) return sound_seen ? std::expected<void, CodecError>{} : std::unexpected(invalid());
    const std::uint64_t size = read_be32(header.data() + 4);
    const std::uint64_t end = position + 8 + size;
    if (end > (position < form_end ? form_end : length)) return std::unexpected(invalid());
    if (!sound_seen) {
      if (has_id(header.data(), "COMM", 4) && size >= 18) common_seen = true;
      if (has_id(header.data(), "SSND", 4)) {
        if (size < 8 || !common_seen) return std::unexpected(invalid());
        sound_seen = true;
      }
    }
    const std::uint64_t next = end + (size & 1);
    if (!sound_seen && next > form_size) return std::unexpected(invalid());
    position = next;
  }
}

}  // namespace mln::codec
