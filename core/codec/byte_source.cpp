/*
 * Implements the cursor over bytes in memory. Reads copy from the position and advance it, and
 * seeks may place it beyond the end.
 */
#include "core/codec/byte_source.hpp"

#include <algorithm>
#include <cstring>

#include "core/base/int128.hpp"

namespace mln::codec {

std::expected<std::size_t, SourceError> MemorySource::read(std::span<std::byte> dest) {
  // Must come before the subtraction below, which would wrap around for a position past the end.
  if (position_ >= bytes_.size() || dest.empty()) return 0;
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>(dest.size(), bytes_.size() - position_));
  std::memcpy(dest.data(), bytes_.data() + position_, n);
  position_ += n;
  return n;
}

std::expected<std::uint64_t, SourceError> MemorySource::seek(SeekFrom from, std::int64_t offset) {
  // The sum is formed in 128 bits so it cannot overflow before the range check. A rejected seek
  // leaves the position as it was.
  int128_t base = 0;
  if (from == SeekFrom::End) base = static_cast<int128_t>(bytes_.size());
  if (from == SeekFrom::Current) base = static_cast<int128_t>(position_);
  const int128_t target = base + offset;
  if (target < 0 || target > static_cast<int128_t>(INT64_MAX)) {
    return std::unexpected(SourceError{std::errc::invalid_argument,
                                       "invalid seek to a negative or overflowing position"});
  }
  position_ = static_cast<std::uint64_t>(target);
  return position_;
}

}  // namespace mln::codec
