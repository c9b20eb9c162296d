#pragma once
// The pages of Ogg bytes, walked by their headers, and pages rewritten:
// with another granule position, or cut in two (their checksums redone, so
// only what was changed is at fault).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mln::test {

// Byte offsets of the pages, in order; the walk stops at bytes that do not
// start a whole page.
std::vector<std::size_t> ogg_page_offsets(std::span<const std::byte> bytes);

// The bytes with page `page` (from 0) declaring `granule`; throws
// std::out_of_range when there is no such page.
std::vector<std::byte> with_ogg_page_granule(std::vector<std::byte> bytes, std::size_t page, std::uint64_t granule);

// The bytes with page `page` cut in two after its first segment, which must
// be a full one (255 bytes) so that no packet ends on the first part: that
// part declares granule -1, as the format asks of such a page, and the
// second part continues the packet with the page's own granule. Later pages
// are renumbered. Throws std::out_of_range without such a page.
std::vector<std::byte> with_ogg_page_split(std::vector<std::byte> bytes, std::size_t page);

// The first page after `from` whose first segment is a full one.
std::size_t ogg_page_with_full_first_segment(std::span<const std::byte> bytes, std::size_t from);

}  // namespace mln::test
