/*
 * Derives ids by chaining FNV over tagged pieces and finalising once; a child hashes its parent's
 * value before the salt, and from_raw keeps the result from being 0.
 */
#include "kit/tessel/ui/id.hpp"

namespace tessel {
namespace {

// FNV-1a over the bytes, then a 64-bit finaliser so that short salts spread.
constexpr std::uint64_t fnv_offset = 0xcbf29ce484222325ull;
constexpr std::uint64_t fnv_prime = 0x100000001b3ull;

// Takes the running hash as `h`, so successive calls continue one stream.
std::uint64_t fnv(std::uint64_t h, const void* data, std::size_t n) noexcept {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= fnv_prime;
  }
  return h;
}

// Every step is reversible, so distinct inputs stay distinct here and no collisions are added.
std::uint64_t finalise(std::uint64_t h) noexcept {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

std::uint64_t mix_text(std::uint64_t h, std::string_view text) noexcept {
  // Tag and length first: ("ab", "c") and ("a", "bc") must differ.
  const std::uint64_t len = text.size();
  h = fnv(h, "t", 1);
  h = fnv(h, &len, sizeof len);
  return fnv(h, text.data(), text.size());
}

std::uint64_t mix_number(std::uint64_t h, std::uint64_t n) noexcept {
  // This tag differs from the text one, so number and text salts enter the hash differently.
  h = fnv(h, "n", 1);
  return fnv(h, &n, sizeof n);
}

}  // namespace

Id Id::from_text(std::string_view text) noexcept {
  return from_raw(finalise(mix_text(fnv_offset, text)));
}

Id Id::with(std::string_view salt) const noexcept {
  return from_raw(finalise(mix_text(fnv(fnv_offset, &value_, sizeof value_), salt)));
}

Id Id::with(std::uint64_t salt) const noexcept {
  return from_raw(finalise(mix_number(fnv(fnv_offset, &value_, sizeof value_), salt)));
}

// Finalises once at the end, so the id generally differs from with(salt).with(number), which
// finalises in between.
Id Id::with(std::string_view salt, std::uint64_t number) const noexcept {
  return from_raw(finalise(mix_number(mix_text(fnv(fnv_offset, &value_, sizeof value_), salt), number)));
}

}  // namespace tessel
