/*
 * Walks Ogg bytes page by page and builds edited copies of them. The rewriters and the search for
 * a full segment all start from ogg_page_offsets, so a page index means the same page in each. A
 * page ends where the next one begins, and the last is taken to run to the end of the buffer.
 * Fields are patched first and reseal runs last on each changed page, because the checksum covers
 * the other header fields and the body.
 */
#include "tests/support/ogg_pages.hpp"

#include <stdexcept>

namespace mln::test {
namespace {

constexpr std::size_t kHeaderBytes = 27;  // up to the segment count
// Follows the four-byte "OggS", the version and the flags byte.
constexpr std::size_t kGranuleAt = 6;
// The granule fills bytes 6 to 13, the stream serial 14 to 17 and the page sequence 18 to 21; the
// segment count comes after the checksum, at 26.
constexpr std::size_t kChecksumAt = 22;

std::uint8_t byte_at(std::span<const std::byte> b, std::size_t at) { return std::to_integer<std::uint8_t>(b[at]); }

// The Ogg checksum: CRC-32 with polynomial 0x04C11DB7, no reflection, over
// the page with its checksum field zero.
std::uint32_t page_checksum(std::span<const std::byte> page) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < page.size(); ++i) {
    // The stored checksum is read as zero instead of being cleared, so the page can stay const and
    // its old checksum has no effect.
    const std::uint32_t value = i >= kChecksumAt && i < kChecksumAt + 4 ? 0 : byte_at(page, i);
    // The byte enters at the top since this CRC takes the highest bit first.
    crc ^= value << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

void set_u32(std::vector<std::byte>& b, std::size_t at, std::uint32_t v) {
  // Lowest byte first, as Ogg stores its numbers: 0x01020304 becomes 04 03 02 01.
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = std::byte(static_cast<std::uint8_t>(v >> (8 * i)));
}

void set_u64(std::vector<std::byte>& b, std::size_t at, std::uint64_t v) {
  for (std::size_t i = 0; i < 8; ++i) b[at + i] = std::byte(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t u32_at(std::span<const std::byte> b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{byte_at(b, at + i)} << (8 * i);
  return v;
}

// The page at [at, end) with its checksum redone.
void reseal(std::vector<std::byte>& b, std::size_t at, std::size_t end) {
  set_u32(b, at + kChecksumAt, page_checksum(std::span(b).subspan(at, end - at)));
}

}  // namespace

std::vector<std::size_t> ogg_page_offsets(std::span<const std::byte> bytes) {
  std::vector<std::size_t> out;
  std::size_t at = 0;
  // The size test comes first, so that the fixed header, up to the segment count at 26, can be
  // read within bounds.
  while (at + kHeaderBytes <= bytes.size() && byte_at(bytes, at) == 'O' && byte_at(bytes, at + 1) == 'g' &&
         byte_at(bytes, at + 2) == 'g' && byte_at(bytes, at + 3) == 'S') {
    const std::size_t segments = byte_at(bytes, at + 26);
    if (at + kHeaderBytes + segments > bytes.size()) break;
    std::size_t body = 0;
    // Each table entry is one segment's length: entries 255, 255, 10 give a body of 520 bytes and
    // a page of 27 + 3 + 520 = 550.
    for (std::size_t s = 0; s < segments; ++s) body += byte_at(bytes, at + kHeaderBytes + s);
    const std::size_t end = at + kHeaderBytes + segments + body;
    // A page whose body is cut short is not listed.
    if (end > bytes.size()) break;
    out.push_back(at);
    at = end;
  }
  return out;
}

std::vector<std::byte> with_ogg_page_granule(std::vector<std::byte> bytes, std::size_t page, std::uint64_t granule) {
  const std::vector<std::size_t> pages = ogg_page_offsets(bytes);
  // at() throws the promised std::out_of_range for a missing page.
  const std::size_t at = pages.at(page);
  const std::size_t end = page + 1 < pages.size() ? pages[page + 1] : bytes.size();
  set_u64(bytes, at + kGranuleAt, granule);
  reseal(bytes, at, end);
  return bytes;
}

std::size_t ogg_page_with_full_first_segment(std::span<const std::byte> bytes, std::size_t from) {
  const std::vector<std::size_t> pages = ogg_page_offsets(bytes);
  for (std::size_t p = from; p < pages.size(); ++p) {
    const std::size_t at = pages[p];
    // Page `from` itself is tried too. Asking for two segments leaves something for the second
    // part of a split, and keeps the read of the first entry inside the table.
    if (byte_at(bytes, at + 26) >= 2 && byte_at(bytes, at + kHeaderBytes) == 255) return p;
  }
  throw std::out_of_range("no Ogg page starts with a full segment");
}

std::vector<std::byte> with_ogg_page_split(std::vector<std::byte> bytes, std::size_t page) {
  const std::vector<std::size_t> pages = ogg_page_offsets(bytes);
  const std::size_t at = pages.at(page);
  const std::size_t segments = byte_at(bytes, at + 26);
  if (segments < 2 || byte_at(bytes, at + kHeaderBytes) != 255) throw std::out_of_range("no full first segment");
  // These views stay valid because `bytes` is not changed below; the result grows in a separate
  // vector.
  const std::span<const std::byte> header(bytes.data() + at, kHeaderBytes);
  const std::span<const std::byte> lacing(bytes.data() + at + kHeaderBytes, segments);
  const std::size_t body = at + kHeaderBytes + segments;
  const std::size_t end = page + 1 < pages.size() ? pages[page + 1] : bytes.size();

  std::vector<std::byte> first(header.begin(), header.end());
  first[26] = std::byte{1};
  first.push_back(lacing[0]);
  first.insert(first.end(), bytes.begin() + static_cast<std::ptrdiff_t>(body),
               bytes.begin() + static_cast<std::ptrdiff_t>(body + 255));
  // All bits set is -1 in two's complement: no packet ends on this page.
  set_u64(first, kGranuleAt, ~std::uint64_t{0});
  first[5] &= std::byte{0x01};  // keeps "continued" only: the stream goes on after it

  std::vector<std::byte> second(header.begin(), header.end());
  second[5] = (second[5] & std::byte{0x04}) | std::byte{0x01};  // continues the packet; keeps end of stream
  // The first segment's entry moved to the other part, so the count drops by one.
  second[26] = std::byte(static_cast<std::uint8_t>(segments - 1));
  second.insert(second.end(), lacing.begin() + 1, lacing.end());
  second.insert(second.end(), bytes.begin() + static_cast<std::ptrdiff_t>(body + 255),
                bytes.begin() + static_cast<std::ptrdiff_t>(end));
  set_u32(second, 18, u32_at(header, 18) + 1);

  std::vector<std::byte> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  const std::size_t first_at = out.size();
  out.insert(out.end(), first.begin(), first.end());
  reseal(out, first_at, out.size());
  const std::size_t second_at = out.size();
  out.insert(out.end(), second.begin(), second.end());
  reseal(out, second_at, out.size());
  // Later pages one further in the sequence.
  for (std::size_t p = page + 1; p < pages.size(); ++p) {
    // An offset in `out`, not in `bytes`: the split added one 27-byte header, so later pages lie
    // 27 bytes further on.
    const std::size_t from = out.size();
    const std::size_t to = p + 1 < pages.size() ? pages[p + 1] : bytes.size();
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pages[p]),
               bytes.begin() + static_cast<std::ptrdiff_t>(to));
    set_u32(out, from + 18, u32_at(out, from + 18) + 1);
    reseal(out, from, out.size());
  }
  return out;
}

}  // namespace mln::test
