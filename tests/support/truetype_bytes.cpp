/*
 * Assembles TrueType fonts in memory from a TtFontSpec. Big-endian fields are appended to one byte
 * buffer per table, and the finished tables are sorted by tag and laid out behind a directory of
 * offsets and checksums. The glyph loop fills glyf and loca together, so the two agree on where a
 * glyph starts. Collections wrap finished fonts and shift their directory offsets, while the
 * lookup functions read the same directory back so that a test can patch a table in place.
 */
#include "tests/support/truetype_bytes.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mln::test {
namespace {

class Bytes {
 public:
  // Keeps only the low 8 bits, so u16 and u32 can pass shifted values on without masking them
  // first.
  Bytes& u8(std::uint32_t v) {
    data.push_back(static_cast<std::byte>(v & 0xFF));
    return *this;
  }
  Bytes& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  Bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
  Bytes& zeros(std::size_t n) {
    data.resize(data.size() + n);
    return *this;
  }
  // Rounds the size up to a multiple of 4 with zero bytes: 5 becomes 8, and 8 stays 8.
  void pad4() { data.resize((data.size() + 3) & ~std::size_t{3}); }
  std::vector<std::byte> data;
};

// Adds up big-endian 32-bit words modulo 2^32 and reads zeros past the end, so padding does not
// change the result. Bytes 01 02 03 04 05 give 0x01020304 + 0x05000000 = 0x06020304.
std::uint32_t checksum(std::span<const std::byte> d) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < d.size(); i += 4) {
    std::uint32_t w = 0;
    for (std::size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < d.size() ? std::to_integer<unsigned>(d[i + k]) : 0u);
    sum += w;
  }
  return sum;
}

// Short tags are filled with spaces. With the first character in the top byte, comparing two
// results as numbers orders the tags by their bytes.
std::uint32_t tag_of(std::string_view tag) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(i < tag.size() ? tag[i] : ' ');
  return v;
}

// Components win over points when a glyph has both. A glyph with neither yields no bytes, which
// leaves two equal loca offsets, the format's sign for no outline.
std::vector<std::byte> glyph_bytes(const TtGlyph& g) {
  Bytes b;
  if (!g.components.empty()) {
    // A contour count of -1 marks a composite; the bounding box after it is fixed, not computed
    // from the components.
    b.u16(0xFFFF).u16(0).u16(0).u16(1000).u16(1000);
    for (std::size_t i = 0; i < g.components.size(); ++i) {
      // Bit 0x0020 announces another component, so the last one must go without it or a reader
      // would run on past the glyph.
      const std::uint16_t more = i + 1 < g.components.size() ? 0x0020 : 0;
      // Flags 0x0001 and 0x0002 make the two arguments 16-bit x and y offsets, both zero here.
      b.u16(0x0001 | 0x0002 | more).u16(g.components[i]).u16(0).u16(0);
    }
    return b.data;
  }
  if (g.points.empty()) return {};
  std::int16_t x0 = g.points[0].first, x1 = x0, y0 = g.points[0].second, y1 = y0;
  for (const auto& [x, y] : g.points) {
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  b.u16(1).u16(static_cast<std::uint16_t>(x0)).u16(static_cast<std::uint16_t>(y0));
  b.u16(static_cast<std::uint16_t>(x1)).u16(static_cast<std::uint16_t>(y1));
  // The contour ends at the index of its last point; the zero after it is the instruction length.
  b.u16(static_cast<std::uint32_t>(g.points.size() - 1)).u16(0);
  // Only the on-curve bit is set. With the short and repeat bits clear, the coordinates below must
  // be full 16-bit deltas.
  for (std::size_t i = 0; i < g.points.size(); ++i) b.u8(0x01);
  std::int16_t last = 0;
  // Coordinates are stored as differences starting from 0: x values 100, 50 become 100, -50, and
  // -50 is written as 0xFFCE.
  for (const auto& p : g.points) {
    b.u16(static_cast<std::uint16_t>(p.first - last));
    last = p.first;
  }
  last = 0;
  for (const auto& p : g.points) {
    b.u16(static_cast<std::uint16_t>(p.second - last));
    last = p.second;
  }
  return b.data;
}

std::vector<std::byte> name_table(const TtFontSpec& spec) {
  std::vector<std::pair<std::uint16_t, std::string>> names{{1, "Test"}, {2, "Regular"}};
  if (spec.postscript_name) names.emplace_back(6, *spec.postscript_name);
  Bytes strings;
  Bytes b;
  // The third field is where the strings start, after a 6-byte header and 12 bytes a record: 42
  // with three names.
  b.u16(0).u16(static_cast<std::uint32_t>(names.size())).u16(static_cast<std::uint32_t>(6 + 12 * names.size()));
  for (const auto& [id, text] : names) {
    const std::size_t at = strings.data.size();
    // One UTF-16BE unit per char, hence the byte length of twice the text size below. This holds
    // for ASCII names.
    for (const char c : text) strings.u16(static_cast<unsigned char>(c));
    b.u16(3).u16(1).u16(0x409).u16(id).u16(static_cast<std::uint32_t>(2 * text.size())).u16(static_cast<std::uint32_t>(at));
  }
  b.data.insert(b.data.end(), strings.data.begin(), strings.data.end());
  return b.data;
}

std::vector<std::byte> os2_table(const TtFontSpec& spec) {
  Bytes b;
  b.u16(*spec.os2_version).u16(500).u16(400).u16(5).u16(0);  // version, avg width, weight, width, fsType
  b.zeros(20).u16(0).zeros(10).zeros(16).u32(tag_of("TEST"));  // sub/superscript .. vendor: up to byte 62
  b.u16(spec.fs_selection).u16(0x20).u16(0xFFFF);
  b.u16(static_cast<std::uint16_t>(spec.typo_ascender)).u16(static_cast<std::uint16_t>(spec.typo_descender)).u16(0);
  b.u16(spec.win_ascent).u16(spec.win_descent).u32(1).u32(0);  // code page ranges: 86 bytes
  b.u16(500).u16(static_cast<std::uint16_t>(spec.cap_height)).u16(0).u16(32).u16(1);  // 96 bytes
  // Cuts the 96 bytes short or extends them with zeros, without changing the version field, so
  // length and version can disagree.
  b.data.resize(spec.os2_length);
  return b.data;
}

}  // namespace

void put_be16(std::span<std::byte> at, std::uint32_t v) {
  at[0] = static_cast<std::byte>((v >> 8) & 0xFF);
  at[1] = static_cast<std::byte>(v & 0xFF);
}
void put_be32(std::span<std::byte> at, std::uint32_t v) {
  put_be16(at, v >> 16);
  put_be16(at.subspan(2), v & 0xFFFF);
}
std::uint32_t get_be32(std::span<const std::byte> at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | std::to_integer<unsigned>(at[i]);
  return v;
}

std::vector<std::byte> truetype_font_bytes(const TtFontSpec& spec) {
  const auto count = static_cast<std::uint32_t>(spec.glyphs.size());
  Bytes glyf;
  Bytes loca;
  for (const TtGlyph& g : spec.glyphs) {
    const std::size_t at = glyf.data.size();
    // The short format stores half the offset, which loses nothing because pad4 keeps glyph starts
    // even. Formats other than 0 get 32-bit entries.
    spec.loca_format == 0 ? loca.u16(static_cast<std::uint32_t>(at / 2)) : loca.u32(static_cast<std::uint32_t>(at));
    const auto bytes = glyph_bytes(g);
    glyf.data.insert(glyf.data.end(), bytes.begin(), bytes.end());
    glyf.pad4();
  }
  // One entry more than there are glyphs, since a glyph's length is the next offset minus its own.
  spec.loca_format == 0 ? loca.u16(static_cast<std::uint32_t>(glyf.data.size() / 2))
                        : loca.u32(static_cast<std::uint32_t>(glyf.data.size()));

  // An explicit count goes into hhea unchanged, even above the glyph count. Glyphs at or past it
  // get only a side bearing: 3 glyphs with a count of 1 make 4 + 2 + 2 = 8 bytes.
  const std::uint16_t metrics = spec.number_of_hmetrics.value_or(static_cast<std::uint16_t>(count));
  Bytes hmtx;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i < metrics) hmtx.u16(spec.glyphs[i].advance);
    hmtx.u16(static_cast<std::uint16_t>(spec.glyphs[i].lsb));
  }

  Bytes head;
  head.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(0x000B).u16(spec.units_per_em);
  head.zeros(16).u16(static_cast<std::uint16_t>(-50)).u16(static_cast<std::uint16_t>(-250)).u16(1100).u16(950);
  head.u16(0).u16(8).u16(2).u16(static_cast<std::uint16_t>(spec.loca_format)).u16(0);

  Bytes hhea;
  hhea.u32(0x00010000).u16(static_cast<std::uint16_t>(spec.hhea_ascender)).u16(static_cast<std::uint16_t>(spec.hhea_descender));
  hhea.u16(0).u16(2000).u16(0).u16(0).u16(1000).u16(1).u16(0).u16(0).zeros(8).u16(0).u16(metrics);

  Bytes maxp;
  maxp.u32(0x00010000).u16(count).u16(64).u16(4).u16(64).u16(4).u16(2).zeros(12).u16(8).u16(2);

  // Copied from a std::map, so the characters ascend as format 12 requires. Each one becomes a
  // group of its own with equal start and end.
  std::vector<std::pair<char32_t, std::uint16_t>> groups(spec.cmap.begin(), spec.cmap.end());
  Bytes cmap;
  cmap.u16(0).u16(1).u16(3).u16(10).u32(12);
  cmap.u16(12).u16(0).u32(static_cast<std::uint32_t>(16 + 12 * groups.size())).u32(0).u32(static_cast<std::uint32_t>(groups.size()));
  for (const auto& [c, g] : groups) cmap.u32(c).u32(c).u32(g);

  Bytes post;
  post.u32(0x00030000).u32(0).u16(static_cast<std::uint16_t>(-100)).u16(50).zeros(20);

  std::vector<std::pair<std::string, std::vector<std::byte>>> tables{
      {"head", head.data}, {"hhea", hhea.data}, {"maxp", maxp.data}, {"hmtx", hmtx.data}, {"loca", loca.data},
      {"glyf", glyf.data}, {"cmap", cmap.data}, {"post", post.data}, {"name", name_table(spec)}};
  if (spec.os2_version) tables.emplace_back("OS/2", os2_table(spec));
  for (const auto& extra : spec.extra_tables) tables.push_back(extra);
  // Readers may search the directory by bisection, so records go in tag order; uppercase "OS/2"
  // comes before "cmap".
  std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return tag_of(a.first) < tag_of(b.first); });

  const auto n = static_cast<std::uint32_t>(tables.size());
  // Finds the largest power of two not above the table count: 10 tables give 8 and selector 3, so
  // the header holds 128, 3 and 32.
  std::uint32_t power = 1, selector = 0;
  while (power * 2 <= n) {
    power *= 2;
    ++selector;
  }
  Bytes out;
  out.u32(0x00010000).u16(n).u16(power * 16).u16(selector).u16(n * 16 - power * 16);
  std::size_t at = 12 + 16 * std::size_t{n};
  for (const auto& [tag, data] : tables) {
    out.u32(tag_of(tag)).u32(checksum(data)).u32(static_cast<std::uint32_t>(at)).u32(static_cast<std::uint32_t>(data.size()));
    // Must round exactly as pad4 does in the loop below, or later offsets would miss their tables.
    // The recorded length stays unpadded.
    at = (at + data.size() + 3) & ~std::size_t{3};
  }
  for (const auto& table : tables) {
    out.data.insert(out.data.end(), table.second.begin(), table.second.end());
    out.pad4();
  }
  return out.data;
}

// Joins the faces behind a header of 12 bytes plus 4 for each face. With two faces the first
// starts at 20, and if it is 101 bytes long the second starts at 124.
std::vector<std::byte> truetype_collection_bytes(const std::vector<std::vector<std::byte>>& faces) {
  Bytes out;
  out.u32(tag_of("ttcf")).u32(0x00010000).u32(static_cast<std::uint32_t>(faces.size()));
  std::size_t at = 12 + 4 * faces.size();
  for (const auto& face : faces) {
    out.u32(static_cast<std::uint32_t>(at));
    at += (face.size() + 3) & ~std::size_t{3};
  }
  // Each face's table offsets count from the start of the collection.
  std::size_t base = 12 + 4 * faces.size();
  for (const auto& face : faces) {
    // The shift is applied to a copy, so the caller's faces stay usable as single fonts. Table
    // checksums stay valid because only directory offsets change.
    std::vector<std::byte> copy = face;
    const std::uint32_t tables = (std::to_integer<std::uint32_t>(copy[4]) << 8) | std::to_integer<std::uint32_t>(copy[5]);
    // The size check ends the walk at the last whole record when a face's directory is cut short.
    for (std::uint32_t i = 0; i < tables && 12 + 16 * std::size_t{i} + 16 <= copy.size(); ++i) {
      const std::span<std::byte> offset(copy.data() + 12 + 16 * i + 8, 4);
      put_be32(offset, get_be32(offset) + static_cast<std::uint32_t>(base));
    }
    out.data.insert(out.data.end(), copy.begin(), copy.end());
    out.pad4();
    base += (face.size() + 3) & ~std::size_t{3};
  }
  return out.data;
}

// Expects a single-face font whose directory is complete. With a repeated tag the first record is
// returned.
std::optional<std::size_t> truetype_record_offset(std::span<const std::byte> font, std::string_view tag) {
  const std::uint32_t tables = (std::to_integer<std::uint32_t>(font[4]) << 8) | std::to_integer<std::uint32_t>(font[5]);
  for (std::uint32_t i = 0; i < tables; ++i) {
    if (get_be32(font.subspan(12 + 16 * i)) == tag_of(tag)) return 12 + 16 * std::size_t{i};
  }
  return std::nullopt;
}

// The result is a view into `font`, so writes through it change the font. The record's offset and
// length must lie inside the font.
std::span<std::byte> truetype_table(std::span<std::byte> font, std::string_view tag) {
  const auto record = truetype_record_offset(font, tag);
  if (!record) throw std::invalid_argument("no such table");
  return font.subspan(get_be32(font.subspan(*record + 8)), get_be32(font.subspan(*record + 12)));
}

}  // namespace mln::test
