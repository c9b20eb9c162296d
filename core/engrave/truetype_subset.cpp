/*
 * Builds a standalone TrueType font holding a chosen set of glyphs under new ids. The table
 * directory is read through a callback and checked against the file size, giving a face whose
 * tables are views into the caller's bytes. Subsetting first checks the source tables against one
 * another, then numbers the glyphs, adds missing components, refuses cycles, and only then writes
 * the new tables. Later steps index without checks of their own, so that order has to stay. The
 * glyph list, the old-to-new id map and the component lists are shared by these steps and must
 * agree: position k in the list is new id k.
 */
#include "core/engrave/truetype_subset.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

namespace mln::engrave {
namespace {

// Packs the first four characters big-endian, so "glyf" becomes 0x676C7966. A shorter tag is
// filled with spaces, which makes "cvt" equal to "cvt ".
std::uint32_t tag_value(std::string_view tag) noexcept {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(i < tag.size() ? tag[i] : ' ');
  return v;
}

std::string tag_text(std::uint32_t tag) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<char>((tag >> shift) & 0xFF);
    out += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return out;
}

// Callers have checked the bounds.
std::uint16_t u16(std::span<const std::byte> b, std::size_t at) noexcept {
  return static_cast<std::uint16_t>((std::to_integer<unsigned>(b[at]) << 8) | std::to_integer<unsigned>(b[at + 1]));
}
// Same bits read as two's complement: 0xFFFF gives -1, the form a composite's contour count takes.
std::int16_t i16(std::span<const std::byte> b, std::size_t at) noexcept { return static_cast<std::int16_t>(u16(b, at)); }
std::uint32_t u32(std::span<const std::byte> b, std::size_t at) noexcept {
  return (std::uint32_t{u16(b, at)} << 16) | u16(b, at + 2);
}

// Overwrites two bytes that must already exist. Bits above the low 16 are dropped, so callers keep
// their values within 0xFFFF.
void put16(std::vector<std::byte>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::byte>((v >> 8) & 0xFF);
  out[at + 1] = static_cast<std::byte>(v & 0xFF);
}
void put32(std::vector<std::byte>& out, std::size_t at, std::uint32_t v) {
  put16(out, at, v >> 16);
  put16(out, at + 2, v & 0xFFFF);
}
// Grows first and then writes, because put16 never extends the vector.
void append16(std::vector<std::byte>& out, std::uint32_t v) {
  out.resize(out.size() + 2);
  put16(out, out.size() - 2, v);
}
void append32(std::vector<std::byte>& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  put32(out, out.size() - 4, v);
}
// Rounds the size up to a multiple of four with zero bytes: 13 becomes 16, and 16 stays 16.
void pad4(std::vector<std::byte>& out) { out.resize((out.size() + 3) & ~std::size_t{3}); }

// Sums big-endian 32-bit words, wrapping modulo 2^32. Bytes missing from the last word count as
// zero, so unpadded data gives the same sum as its padded copy: 00 00 00 01 02 gives 0x00000001 +
// 0x02000000 = 0x02000001.
std::uint32_t table_checksum(std::span<const std::byte> data) noexcept {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < data.size() ? std::to_integer<unsigned>(data[i + k]) : 0u);
    sum += word;
  }
  return sum;
}

std::vector<std::byte> copy_of(std::span<const std::byte> data) { return {data.begin(), data.end()}; }

// Component flag bits. Besides kMoreComponents, which announces another record, they set how long
// a record is: the arguments take 4 or 2 bytes, and an optional transform adds 2, 4 or 8.
constexpr std::uint16_t kArgsAreWords = 0x0001;
constexpr std::uint16_t kHaveScale = 0x0008;
constexpr std::uint16_t kMoreComponents = 0x0020;
constexpr std::uint16_t kHaveXYScale = 0x0040;
constexpr std::uint16_t kHaveTwoByTwo = 0x0080;

struct Component {
  // Kept so that glyph_tables can overwrite the index in the copied glyph without walking the
  // records again.
  std::size_t id_at;  // offset of the glyph index inside the glyph's data
  std::uint16_t glyph;
};

// The components of a composite glyph, walked inside its own bytes only.
Result<std::vector<Component>, TextError> composite_components(std::span<const std::byte> glyph, std::uint16_t id,
                                                              std::uint16_t glyph_count) {
  std::vector<Component> out;
  // The first record follows the 10-byte glyph header, the contour count and bounding box. The
  // caller has checked that the header is there.
  std::size_t at = 10;
  for (;;) {
    // Flags and index take four bytes and must be present before they are read. Each pass moves at
    // least six bytes on, so the walk ends even if every record claims a successor.
    if (at + 4 > glyph.size()) return text_error(fmt::format("composite glyph {} runs past its data", id));
    const std::uint16_t flags = u16(glyph, at);
    const std::uint16_t component = u16(glyph, at + 2);
    // Later code uses this id as an index into new_id, which has glyph_count entries.
    if (component >= glyph_count) {
      return text_error(fmt::format("glyph {} names component {} past the glyph count {}", id, component, glyph_count));
    }
    // Catches the shortest cycle at once; longer ones are left to refuse_component_cycles.
    if (component == id) return text_error(fmt::format("glyph {} names itself as a component", id));
    out.push_back(Component{at + 2, component});
    // With flags 0x0021 (word arguments, more to come) a record at 10 takes 4 + 4 bytes, so the
    // next starts at 18.
    at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHaveScale) at += 2;
    else if (flags & kHaveXYScale) at += 4;
    else if (flags & kHaveTwoByTwo) at += 8;
    // The arguments and transform are skipped unread, but they too must lie inside the glyph, even
    // for the last record.
    if (at > glyph.size()) return text_error(fmt::format("composite glyph {} runs past its data", id));
    if (!(flags & kMoreComponents)) return out;
  }
}

// Views into the font file, not copies, so the file's bytes must outlive them.
struct Required {
  std::span<const std::byte> head, hhea, maxp, hmtx, loca, glyf;
};

// Turns a missing or short table into an error text. Meeting min_size is what allows fixed offsets
// in the table to be read unchecked afterwards.
Result<std::span<const std::byte>, TextError> need(const SfntFace& face, std::string_view tag, std::size_t min_size) {
  const auto table = face.table(tag);
  if (!table) return text_error(fmt::format("the font has no '{}' table", tag));
  if (table->size() < min_size) return text_error(fmt::format("table '{}' is too short", tag));
  return *table;
}

// The tables a subset is made from, checked against one another: the glyph
// count, the metrics and every glyph's place in 'glyf'.
struct SourceFont {
  Required t;
  std::int16_t loca_format = 0;
  std::uint16_t glyph_count = 0;
  std::uint16_t metrics = 0;

  // Byte offset of glyph i in 'glyf'. The short format stores half the offset, so a stored 50
  // means byte 100. Index glyph_count is valid too and gives the end of the last glyph.
  std::uint64_t loca(std::size_t i) const {
    return loca_format == 0 ? 2 * std::uint64_t{u16(t.loca, 2 * i)} : u32(t.loca, 4 * i);
  }
  // A glyph ends where the next one starts, and equal offsets mean an empty glyph. The subtraction
  // and subspan depend on source_font having found the offsets in rising order and inside 'glyf'.
  std::span<const std::byte> glyph_data(std::uint16_t id) const {
    return t.glyf.subspan(static_cast<std::size_t>(loca(id)), static_cast<std::size_t>(loca(id + 1u) - loca(id)));
  }
};

Result<SourceFont, TextError> source_font(const SfntFace& face) {
  SourceFont f;
  Required& t = f.t;
  // The minimum sizes cover the fixed fields read below, such as bytes 50 and 51 of head. The
  // three zeros only ask for presence, since those sizes depend on counts not yet known.
  for (const auto& [tag, min, slot] : {std::tuple{"head", 54, &t.head}, std::tuple{"hhea", 36, &t.hhea},
                                       std::tuple{"maxp", 6, &t.maxp}, std::tuple{"hmtx", 0, &t.hmtx},
                                       std::tuple{"loca", 0, &t.loca}, std::tuple{"glyf", 0, &t.glyf}}) {
    auto table = need(face, tag, static_cast<std::size_t>(min));
    if (!table) return std::unexpected(table.error());
    *slot = *table;
  }
  if (u16(t.head, 18) == 0) return text_error("the font has 0 units per em");
  f.loca_format = i16(t.head, 50);
  if (f.loca_format != 0 && f.loca_format != 1) return text_error(fmt::format("loca format {} is unknown", f.loca_format));
  const std::uint16_t glyph_count = f.glyph_count = u16(t.maxp, 4);
  if (glyph_count == 0) return text_error("the font has no glyphs");
  const std::uint16_t metrics = f.metrics = u16(t.hhea, 34);
  // At least one metric is needed because horizontal_metrics falls back to the last one, at
  // metrics - 1. The upper bound keeps the subtraction in the next check from wrapping.
  if (metrics == 0 || metrics > glyph_count) {
    return text_error(fmt::format("table 'hhea' claims {} metrics for {} glyphs", metrics, glyph_count));
  }
  // Full metrics take four bytes, and each remaining glyph has only a two-byte side bearing: 3
  // metrics for 10 glyphs need 12 + 14 = 26 bytes.
  if (t.hmtx.size() < 4 * std::uint64_t{metrics} + 2 * (std::uint64_t{glyph_count} - metrics)) {
    return text_error(fmt::format("table 'hmtx' is shorter than its {} glyphs", glyph_count));
  }
  const std::size_t loca_step = f.loca_format == 0 ? 2 : 4;
  // There is one more offset than there are glyphs, so 10 glyphs need 22 bytes in the short format
  // and 44 in the long one.
  if (t.loca.size() < loca_step * (std::size_t{glyph_count} + 1)) {
    return text_error(fmt::format("table 'loca' is shorter than its {} offsets", std::size_t{glyph_count} + 1));
  }
  for (std::size_t i = 0; i < glyph_count; ++i) {
    if (f.loca(i + 1) < f.loca(i)) return text_error(fmt::format("table 'loca' goes down at glyph {}", i));
  }
  // As the offsets never go down, checking the last one bounds every glyph.
  if (f.loca(glyph_count) > t.glyf.size()) return text_error("table 'loca' runs past the end of table 'glyf'");
  return f;
}

// Each kept glyph's new id (its place in `glyphs`), -1 for the others.
Result<std::vector<std::int32_t>, TextError> new_glyph_ids(const std::vector<std::uint16_t>& glyphs,
                                                           std::uint16_t glyph_count) {
  // Glyph 0 is the font's missing-glyph shape, so it has to stay first in the subset.
  if (glyphs.empty() || glyphs[0] != 0) return text_error("glyph 0 must keep id 0");
  // Indexed by old id. For the list {0, 36, 40} entry 36 holds 1, entry 40 holds 2 and the
  // unlisted ones stay -1.
  std::vector<std::int32_t> new_id(glyph_count, -1);
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    if (glyphs[k] >= glyph_count) {
      return text_error(fmt::format("glyph {} is past the glyph count {}", glyphs[k], glyph_count));
    }
    // A second listing would overwrite the first new id, leaving the list and the map in
    // disagreement.
    if (new_id[glyphs[k]] >= 0) return text_error(fmt::format("glyph {} is listed twice", glyphs[k]));
    new_id[glyphs[k]] = static_cast<std::int32_t>(k);
  }
  return new_id;
}

// Close over components: a composite is drawn from glyphs no character
// maps, and they must travel with it. Appends them to `glyphs`; gives each
// kept glyph's components.
Result<std::vector<std::vector<Component>>, TextError> close_over_components(const SourceFont& font,
                                                                            std::vector<std::uint16_t>& glyphs,
                                                                            std::vector<std::int32_t>& new_id) {
  std::vector<std::vector<Component>> components(glyphs.size());
  // The size is read again on each pass because the list grows inside the loop, so components of
  // components are visited too. With glyph 5 made of 7 and 8, {0, 5} becomes {0, 5, 7, 8}.
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    const std::span<const std::byte> data = font.glyph_data(glyphs[k]);
    // A glyph without an outline, such as a space, has no data and so no components.
    if (data.empty()) continue;
    if (data.size() < 10) return text_error(fmt::format("glyph {} is shorter than its header", glyphs[k]));
    // Zero or more contours mean a simple glyph; a negative count marks a composite.
    if (i16(data, 0) >= 0) continue;
    auto parts = composite_components(data, glyphs[k], font.glyph_count);
    if (!parts) return std::unexpected(parts.error());
    for (const Component& c : *parts) {
      // Only glyphs not yet kept are added. This avoids duplicates and also ends the loop when
      // composites refer to each other in a circle.
      if (new_id[c.glyph] < 0) {
        new_id[c.glyph] = static_cast<std::int32_t>(glyphs.size());
        glyphs.push_back(c.glyph);
        // Keeps one entry per glyph. Since this may move the vector's storage, the current glyph's
        // own list is stored by index only after the loop.
        components.emplace_back();
      }
    }
    components[k] = std::move(*parts);
  }
  return components;
}

// Component cycles: every glyph must be reachable in a finite drawing
// order, so peel off glyphs nothing left still points at.
Result<void, TextError> refuse_component_cycles(const std::vector<std::uint16_t>& glyphs,
                                                const std::vector<std::vector<Component>>& components,
                                                const std::vector<std::int32_t>& new_id) {
  // Counts references rather than distinct parents: a composite using the same glyph twice adds
  // two here and takes two away when it is peeled.
  std::vector<std::uint32_t> pointed(glyphs.size(), 0);
  for (const auto& parts : components) {
    for (const Component& c : parts) ++pointed[static_cast<std::size_t>(new_id[c.glyph])];
  }
  std::vector<std::size_t> ready;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    if (pointed[k] == 0) ready.push_back(k);
  }
  std::size_t peeled = 0;
  // Peeling a glyph removes its references, and a component whose count reaches zero becomes ready
  // in turn. Glyphs on a cycle keep each other's counts above zero and are never pushed.
  while (!ready.empty()) {
    const std::size_t k = ready.back();
    ready.pop_back();
    ++peeled;
    for (const Component& c : components[k]) {
      if (--pointed[static_cast<std::size_t>(new_id[c.glyph])] == 0) ready.push_back(static_cast<std::size_t>(new_id[c.glyph]));
    }
  }
  // A shortfall means some counts stayed above zero, so the search below does find an entry. The
  // text names the glyph by its old id.
  if (peeled < glyphs.size()) {
    const auto left = std::find_if(pointed.begin(), pointed.end(), [](std::uint32_t p) { return p > 0; });
    return text_error(fmt::format("glyph {} is part of a component cycle", glyphs[static_cast<std::size_t>(left - pointed.begin())]));
  }
  return {};
}

struct GlyphTables {
  std::vector<std::byte> glyf;
  std::vector<std::byte> loca;
  bool short_loca = false;
};

// The kept glyphs' data in their new order, components renumbered, and
// their offsets in the shorter loca format that holds them.
Result<GlyphTables, TextError> glyph_tables(const SourceFont& font, const std::vector<std::uint16_t>& glyphs,
                                            const std::vector<std::vector<Component>>& components,
                                            const std::vector<std::int32_t>& new_id) {
  GlyphTables out;
  std::vector<std::byte>& glyf = out.glyf;
  // Collected in full width first, as the loca format is known only once all glyphs have been laid
  // out.
  std::vector<std::uint64_t> offsets;
  offsets.reserve(glyphs.size() + 1);
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    offsets.push_back(glyf.size());
    const std::span<const std::byte> data = font.glyph_data(glyphs[k]);
    const std::size_t at = glyf.size();
    glyf.insert(glyf.end(), data.begin(), data.end());
    // Patches the copy, not the source. Every component has a new id by now because
    // close_over_components ran before.
    for (const Component& c : components[k]) put16(glyf, at + c.id_at, static_cast<std::uint32_t>(new_id[c.glyph]));
    // Padding keeps all offsets even, which the halved short format needs. A 13-byte first glyph
    // puts the next at 16, stored as 8.
    pad4(glyf);
  }
  // The closing offset, which gives the last glyph its end.
  offsets.push_back(glyf.size());
  if (glyf.size() > 0xFFFFFFFFu) return text_error("the subset's glyph data is too large");
  // The last offset is the largest, so if its half fits in 16 bits, all the others do.
  out.short_loca = glyf.size() / 2 <= 0xFFFF;
  for (const std::uint64_t offset : offsets) {
    if (out.short_loca) append16(out.loca, static_cast<std::uint32_t>(offset / 2));
    else append32(out.loca, static_cast<std::uint32_t>(offset));
  }
  return out;
}

// One full metric per kept glyph.
std::vector<std::byte> horizontal_metrics(const SourceFont& font, const std::vector<std::uint16_t>& glyphs) {
  const std::uint16_t metrics = font.metrics;
  std::vector<std::byte> hmtx;
  for (const std::uint16_t old : glyphs) {
    // Glyphs past the full metrics share the last advance width. With 3 metrics, glyph 5 reads its
    // advance at 4 * 2 = 8.
    const std::size_t metric = std::min<std::size_t>(old, metrics - 1u);
    append16(hmtx, u16(font.t.hmtx, 4 * metric));
    // The side bearing is still the glyph's own, taken from the array after the full metrics:
    // glyph 5 with 3 metrics reads it at 12 + 2 * 2 = 16.
    const std::int16_t lsb = old < metrics ? i16(font.t.hmtx, 4 * std::size_t{old} + 2)
                                           : i16(font.t.hmtx, 4 * std::size_t{metrics} + 2 * (std::size_t{old} - metrics));
    append16(hmtx, static_cast<std::uint16_t>(lsb));
  }
  return hmtx;
}

struct OutTable {
  std::uint32_t tag;
  std::vector<std::byte> data;
};

// The font file: the table directory in tag order, each table padded to
// four bytes, and head's checksum adjustment over the whole.
std::vector<std::byte> sfnt_file(std::vector<OutTable> tables) {
  // Tags compare as big-endian numbers, that is in byte order, so "OS/2" comes before "cvt ".
  std::sort(tables.begin(), tables.end(), [](const OutTable& a, const OutTable& b) { return a.tag < b.tag; });

  const auto n = static_cast<std::uint32_t>(tables.size());
  std::uint32_t power = 1;
  std::uint32_t selector = 0;
  // Finds the largest power of two not above n, for the directory's binary search fields. Ten
  // tables give power 8 and selector 3, so the fields are 128, 3 and 160 - 128 = 32.
  while (power * 2 <= n) {
    power *= 2;
    ++selector;
  }
  std::vector<std::byte> out;
  append32(out, 0x00010000);
  append16(out, n);
  append16(out, power * 16);
  append16(out, selector);
  append16(out, n * 16 - power * 16);
  const std::size_t records = out.size();
  // Leaves room for all the records, which are filled in as each table's position becomes known.
  out.resize(records + 16 * std::size_t{n});
  std::size_t head_at = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    pad4(out);
    const std::size_t at = out.size();
    const std::size_t record = records + 16 * std::size_t{i};
    put32(out, record, tables[i].tag);
    put32(out, record + 4, table_checksum(tables[i].data));
    put32(out, record + 8, static_cast<std::uint32_t>(at));
    // The record gives the length without padding; the zeros before the next table belong to
    // neither.
    put32(out, record + 12, static_cast<std::uint32_t>(tables[i].data.size()));
    out.insert(out.end(), tables[i].data.begin(), tables[i].data.end());
    if (tables[i].tag == tag_value("head")) head_at = at;
  }
  pad4(out);
  // Must come last, since it sums the finished file with the adjustment field still zero, as
  // subset_truetype left it. The field lies on a four-byte boundary, so storing the difference
  // brings the file's total to 0xB1B0AFBA.
  put32(out, head_at + 8, 0xB1B0AFBAu - table_checksum(out));
  return out;
}

}  // namespace

bool is_font_collection(std::span<const std::byte> file) noexcept {
  return file.size() >= 12 && std::memcmp(file.data(), "ttcf", 4) == 0;
}

namespace {

// The callback holds a view, so the file's bytes must outlive it.
FontBytesAt bytes_of(std::span<const std::byte> file) {
  return [file](std::uint64_t offset, std::span<std::byte> out) {
    // Compares against the remaining room instead of adding offset and size, a sum that could
    // wrap.
    if (offset > file.size() || out.size() > file.size() - offset) return false;
    // An empty read may come with no buffer at all (a face of no tables):
    // memcpy must not see its null pointer.
    if (!out.empty()) std::memcpy(out.data(), file.data() + offset, out.size());
    return true;
  };
}

// The collection's claimed count when the file starts with its header.
std::optional<std::uint32_t> collection_count(std::uint64_t file_size, const FontBytesAt& read) {
  std::array<std::byte, 12> head{};
  // The size test and the read come before the comparison. A failed read also gives no count, so
  // the file is then treated as a single face.
  if (file_size < head.size() || !read(0, head) || std::memcmp(head.data(), "ttcf", 4) != 0) return std::nullopt;
  return u32(head, 8);
}

}  // namespace

std::uint32_t font_face_count(std::uint64_t file_size, const FontBytesAt& read) {
  const auto claimed = collection_count(file_size, read);
  if (!claimed) return 1;
  // A header may claim four billion faces; the file holds at most this many offsets.
  const std::uint64_t room = (file_size - 12) / 4;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*claimed, room));
}

std::uint32_t font_face_count(std::span<const std::byte> file) noexcept {
  // A span fits the function's own storage: nothing is allocated.
  return font_face_count(file.size(), bytes_of(file));
}

Result<std::vector<SfntTableRecord>, TextError> read_sfnt_directory(std::uint64_t file_size, std::uint32_t face_index,
                                                                   const FontBytesAt& read) {
  std::uint64_t start = 0;
  if (collection_count(file_size, read)) {
    const std::uint32_t count = font_face_count(file_size, read);
    if (face_index >= count) return text_error(fmt::format("face {} is past the collection's {} faces", face_index, count));
    std::array<std::byte, 4> offset{};
    // Face offsets follow the 12-byte header, so face 2's is at byte 20. The count check above
    // keeps this position inside the file.
    if (!read(12 + 4 * std::uint64_t{face_index}, offset)) return text_error("the table directory is truncated");
    start = u32(offset, 0);
  } else if (face_index != 0) {
    return text_error(fmt::format("face {} is past the file's single face", face_index));
  }
  std::array<std::byte, 12> head{};
  // The start is held in 64 bits, so adding to a 32-bit offset from the file cannot wrap.
  if (start + 12 > file_size || !read(start, head)) return text_error("the table directory is truncated");
  const std::uint32_t version = u32(head, 0);
  // "OTTO" faces can be opened as well; subsetting one without a 'glyf' table fails later, in
  // need.
  if (version != 0x00010000 && version != tag_value("true") && version != tag_value("OTTO")) {
    return text_error(fmt::format("unknown font format {:08X}", version));
  }
  const std::uint16_t count = u16(head, 4);
  std::vector<std::byte> records(16 * std::size_t{count});
  if (start + 12 + records.size() > file_size || !read(start + 12, records)) {
    return text_error("the table directory is truncated");
  }
  std::vector<SfntTableRecord> tables;
  tables.reserve(count);
  for (std::size_t at = 0; at < records.size(); at += 16) {
    // The word at offset 4 of each record, its checksum, is skipped. Offsets count from the start
    // of the file, for faces in a collection too.
    const SfntTableRecord table{u32(records, at), u32(records, at + 8), u32(records, at + 12)};
    // Both values come from 32-bit fields and are added in 64 bits, so the sum cannot wrap.
    // SfntFace::open relies on this check for its subspans.
    if (table.offset + table.length > file_size) {
      return text_error(fmt::format("table '{}' runs past the end of the file", tag_text(table.tag)));
    }
    tables.push_back(table);
  }
  return tables;
}

bool lists_truetype_outlines(std::span<const SfntTableRecord> tables) noexcept {
  const auto listed = [&](std::string_view tag) {
    return std::any_of(tables.begin(), tables.end(), [&](const SfntTableRecord& t) { return t.tag == tag_value(tag); });
  };
  return listed("glyf") && listed("loca");
}

// The face keeps views of `file` and copies no table bytes, so the file must outlive the face.
Result<SfntFace, TextError> SfntFace::open(std::span<const std::byte> file, std::uint32_t face_index) {
  auto tables = read_sfnt_directory(file.size(), face_index, bytes_of(file));
  if (!tables) return std::unexpected(tables.error());
  SfntFace face;
  face.tables_.reserve(tables->size());
  for (const SfntTableRecord& t : *tables) {
    face.tables_.push_back(
        Table{t.tag, file.subspan(static_cast<std::size_t>(t.offset), static_cast<std::size_t>(t.length))});
  }
  return face;
}

// If a tag is listed twice, the first record wins. A table of length zero is returned as an empty
// view, which differs from no table at all.
std::optional<std::span<const std::byte>> SfntFace::table(std::string_view tag) const {
  const std::uint32_t wanted = tag_value(tag);
  for (const Table& t : tables_) {
    if (t.tag == wanted) return t.bytes;
  }
  return std::nullopt;
}

Result<std::vector<std::byte>, TextError> subset_truetype(const SfntFace& face, std::vector<std::uint16_t>& glyphs) {
  auto font = source_font(face);
  if (!font) return std::unexpected(font.error());
  auto new_id = new_glyph_ids(glyphs, font->glyph_count);
  if (!new_id) return std::unexpected(new_id.error());
  // Extends the caller's list in place, so a failure in a later step can leave `glyphs` longer
  // than it was passed in.
  auto components = close_over_components(*font, glyphs, *new_id);
  if (!components) return std::unexpected(components.error());
  if (auto acyclic = refuse_component_cycles(glyphs, *components, *new_id); !acyclic) {
    return std::unexpected(acyclic.error());
  }
  auto glyph_data = glyph_tables(*font, glyphs, *components, *new_id);
  if (!glyph_data) return std::unexpected(glyph_data.error());
  std::vector<std::byte> hmtx = horizontal_metrics(*font, glyphs);

  const Required& t = font->t;
  const bool short_loca = glyph_data->short_loca;
  // Taken after the components were added, so hhea, maxp, hmtx and loca all describe the same
  // number of glyphs.
  const auto count = static_cast<std::uint32_t>(glyphs.size());
  std::vector<std::byte> head = copy_of(t.head);
  // Clears the checksum adjustment before any sum is taken; sfnt_file counts on it being zero.
  put32(head, 8, 0);
  // Has to match the format glyph_tables chose, or readers would misread every offset.
  put16(head, 50, short_loca ? 0 : 1);
  std::vector<std::byte> hhea = copy_of(t.hhea);
  // Every kept glyph has a full metric in the new hmtx, so the metric count equals the glyph
  // count.
  put16(hhea, 34, count);
  std::vector<std::byte> maxp = copy_of(t.maxp);
  put16(maxp, 4, count);
  // Format 3: no glyph names, so nothing in post depends on the glyph set.
  std::vector<std::byte> post(32);
  put32(post, 0, 0x00030000);
  if (const auto old_post = face.table("post"); old_post && old_post->size() >= 32) {
    // Carries over the italic angle, underline position and thickness, and the fixed-pitch flag.
    // The memory fields after them stay zero.
    std::copy(old_post->begin() + 4, old_post->begin() + 16, post.begin() + 4);
  }

  std::vector<OutTable> tables;
  tables.push_back({tag_value("head"), std::move(head)});
  tables.push_back({tag_value("hhea"), std::move(hhea)});
  tables.push_back({tag_value("maxp"), std::move(maxp)});
  tables.push_back({tag_value("hmtx"), std::move(hmtx)});
  tables.push_back({tag_value("loca"), std::move(glyph_data->loca)});
  tables.push_back({tag_value("glyf"), std::move(glyph_data->glyf)});
  tables.push_back({tag_value("post"), std::move(post)});
  // Copied unchanged when present. The first three serve the glyph instructions, which were copied
  // along with the glyph data.
  for (const char* tag : {"cvt ", "fpgm", "prep", "OS/2", "name"}) {
    if (const auto table = face.table(tag)) tables.push_back({tag_value(tag), copy_of(*table)});
  }
  return sfnt_file(std::move(tables));
}

}  // namespace mln::engrave
