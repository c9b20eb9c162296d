/*
 * Measures how many of a set of characters a font face can draw, turns one face into an embeddable
 * record, and writes that record as PDF objects. A face is opened either from bytes in memory,
 * which building needs, or through a stream that fetches pieces and serves coverage counts.
 * Building maps characters to glyphs, renumbers those glyphs for the subset and scales the metrics
 * by the units per em. The glyph ids in the record's character map must match its font program,
 * because the width array, the ToUnicode map and the identity CID mapping use them directly.
 */
#include "core/engrave/cjk_font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <zlib.h>

#include <algorithm>
#include <climits>

#include <fmt/format.h>

#include "core/base/ascii_alnum.hpp"
#include "core/base/log.hpp"
#include "core/base/numeric.hpp"
#include "core/engrave/truetype_subset.hpp"

namespace mln::engrave {
namespace {

constexpr std::string_view kLogTarget = "engrave::cjk_font";

// The glyph of a character in a face's Unicode map, when it has one that a
// two-byte glyph id can name.
std::optional<std::uint16_t> unicode_glyph(FT_Face face, bool unicode, char32_t c) {
  // A character code is no key into a map that is not Unicode, so such a face covers nothing.
  // Glyph 0 is the missing-glyph shape and counts as no glyph.
  if (!unicode) return std::nullopt;
  const FT_UInt glyph = FT_Get_Char_Index(face, c);
  if (glyph == 0 || glyph > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(glyph);
}

std::size_t covered_characters(FT_Face face, bool unicode, const CjkCharacterSet& characters) {
  return static_cast<std::size_t>(std::count_if(characters.begin(), characters.end(),
                                                [&](char32_t c) { return unicode_glyph(face, unicode, c).has_value(); }));
}

// One face parsed twice over: our own checked table directory, then
// FreeType for the character map, advances and metric tables.
class ParsedFace {
 public:
  // FreeType does not copy the memory it parses, so the file bytes must stay alive and unchanged
  // as long as the returned face. On failure the half-built face is destroyed on return, and its
  // destructor releases whatever was started.
  static Result<ParsedFace, TextError> open(std::span<const std::byte> file, std::uint32_t index) {
    auto sfnt = SfntFace::open(file, index);
    if (!sfnt) return std::unexpected(sfnt.error());
    ParsedFace face(std::move(*sfnt));
    if (FT_Init_FreeType(&face.library_) != 0) {
      face.library_ = nullptr;
      return text_error("FreeType cannot start");
    }
    if (file.size() > static_cast<std::size_t>(LONG_MAX) || index > static_cast<std::uint32_t>(LONG_MAX)) {
      return text_error("the font file is too large");
    }
    if (FT_New_Memory_Face(face.library_, reinterpret_cast<const FT_Byte*>(file.data()), static_cast<FT_Long>(file.size()),
                           static_cast<FT_Long>(index), &face.face_) != 0) {
      face.face_ = nullptr;
      return text_error(fmt::format("FreeType cannot parse face {}", index));
    }
    face.unicode_ = FT_Select_Charmap(face.face_, FT_ENCODING_UNICODE) == 0;
    return face;
  }

  // Needed to return the face inside a Result. The source's handles are nulled so that its
  // destructor does not release the same library and face a second time.
  ParsedFace(ParsedFace&& other) noexcept
      : sfnt_(std::move(other.sfnt_)), library_(other.library_), face_(other.face_), unicode_(other.unicode_) {
    other.library_ = nullptr;
    other.face_ = nullptr;
  }
  ParsedFace& operator=(ParsedFace&&) = delete;
  ~ParsedFace() {
    // FT_Done_FreeType also destroys the library's remaining faces, so the face goes first;
    // afterwards its handle would dangle.
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }

  const SfntFace& sfnt() const { return sfnt_; }
  FT_Face ft() const { return face_; }

  std::optional<std::uint16_t> glyph_of(char32_t c) const { return unicode_glyph(face_, unicode_, c); }
  std::size_t coverage(const CjkCharacterSet& characters) const { return covered_characters(face_, unicode_, characters); }

  // Font units; 0 when the face has none for the glyph.
  std::int64_t advance(std::uint16_t glyph) const {
    FT_Fixed value = 0;
    // FT_LOAD_NO_SCALE makes the advance come back in whole font units, so callers divide by the
    // units per em.
    if (FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &value) != 0) return 0;
    return value;
  }

  std::size_t table_length(FT_ULong tag) const {
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face_, tag, 0, nullptr, &length) != 0) return 0;
    return length;
  }

 private:
  explicit ParsedFace(SfntFace sfnt) : sfnt_(std::move(sfnt)) {}
  SfntFace sfnt_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  bool unicode_ = false;
};

// One face opened by FreeType through a stream over the file: FreeType
// reads the tables it loads, never the outlines.
class StreamFace {
 public:
  // A constructor cannot return an error, so failure leaves face_ null and coverage then returns
  // nothing. FreeType keeps the address of stream_ and calls back through it to the reader, so the
  // object must not move and the reader must outlive it; the deleted copy operations rule out
  // moving too.
  StreamFace(FontFileReader& file, std::uint32_t index) : file_(file) {
    stream_.size = static_cast<unsigned long>(file.size());
    stream_.descriptor.pointer = &file_;
    stream_.read = &StreamFace::read;
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return;
    }
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &stream_;
    if (index > static_cast<std::uint32_t>(LONG_MAX) ||
        FT_Open_Face(library_, &args, static_cast<FT_Long>(index), &face_) != 0) {
      face_ = nullptr;
      return;
    }
    unicode_ = FT_Select_Charmap(face_, FT_ENCODING_UNICODE) == 0;
  }
  StreamFace(const StreamFace&) = delete;
  StreamFace& operator=(const StreamFace&) = delete;
  ~StreamFace() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }

  std::optional<std::size_t> coverage(const CjkCharacterSet& characters) const {
    if (!face_) return std::nullopt;
    return covered_characters(face_, unicode_, characters);
  }

 private:
  // A count of 0 asks whether the offset can be sought to (0 is yes).
  static unsigned long read(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    auto& file = *static_cast<FontFileReader*>(stream->descriptor.pointer);
    if (count == 0) return offset <= file.size() ? 0 : 1;
    // FreeType learns of a failure from a short count. A start past the end or a failed read
    // answers 0, and a request crossing the end is cut: 100 bytes at offset 950 of a 1000-byte
    // file yield 50.
    if (offset >= file.size()) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, file.size() - offset));
    return file.read(offset, std::as_writable_bytes(std::span(buffer, n))) ? n : 0;
  }

  FontFileReader& file_;
  FT_StreamRec stream_{};
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  bool unicode_ = false;
};

// UTF-16BE to the characters kept in a PostScript name; nothing when the
// text does not decode.
std::optional<std::string> postscript_letters(const FT_SfntName& name) {
  if (name.string_len % 2 != 0) return std::nullopt;
  std::string out;
  for (FT_UInt i = 0; i < name.string_len; i += 2) {
    const unsigned unit = (unsigned{name.string[i]} << 8) | name.string[i + 1];
    // A surrogate pair is checked and then dropped, since only ASCII is kept. The bytes 00 41 D8
    // 40 DC 0B 00 42 give "AB": the extra step here and the loop's own step together pass the four
    // bytes of the pair.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= name.string_len) return std::nullopt;
      const unsigned low = (unsigned{name.string[i + 2]} << 8) | name.string[i + 3];
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      i += 2;
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    const bool keep = (unit < 0x80 && is_ascii_alnum(static_cast<char>(unit))) || unit == '-';
    if (keep) out += static_cast<char>(unit);
  }
  return out;
}

// PDF names stop at 127 bytes; the tag, "+" and this many letters stay well
// inside, and a real PostScript name is far shorter.
constexpr std::size_t kMaxPostScriptNameBytes = 100;

// Takes the first PostScript name record in a Unicode encoding that decodes. A record that fails
// to decode is passed over for the next, but one that decodes to no usable letters ends the
// search, and the fixed name is used.
std::string postscript_name(const ParsedFace& face) {
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face.ft());
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name{};
    if (FT_Get_Sfnt_Name(face.ft(), i, &name) != 0 || name.name_id != TT_NAME_ID_PS_NAME) continue;
    const bool unicode = name.platform_id == TT_PLATFORM_APPLE_UNICODE ||
                         (name.platform_id == TT_PLATFORM_MICROSOFT &&
                          (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_UCS_4));
    if (!unicode) continue;
    if (auto letters = postscript_letters(name)) {
      if (letters->empty()) break;  // the first decodable record is the name
      if (letters->size() > kMaxPostScriptNameBytes) letters->resize(kMaxPostScriptNameBytes);
      return std::move(*letters);
    }
  }
  return "EmbeddedCJK";
}

// Ascender and descender in font units, as PDF readers expect them. Variable
// fonts would add MVAR deltas here, but the embedded program is the default
// instance, where every delta is zero, so none are read.
struct VerticalMetrics {
  float ascender = 0.0f;
  float descender = 0.0f;
  std::optional<float> cap_height;
};

// Ascender and descender are picked separately but in the same order: the typographic value if the
// font asks for it, else hhea, else typographic, else the Windows value, with zero meaning absent.
// An hhea ascender of 0 and a typographic one of 880 give 880.
VerticalMetrics vertical_metrics(const ParsedFace& face) {
  VerticalMetrics m;
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face.ft(), FT_SFNT_HHEA));
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face.ft(), FT_SFNT_OS2));
  const float hhea_ascender = hhea ? hhea->Ascender : 0.0f;
  const float hhea_descender = hhea ? hhea->Descender : 0.0f;
  // FreeType marks a missing OS/2 table with version 0xFFFF.
  if (!os2 || os2->version == 0xFFFF) {
    m.ascender = hhea_ascender;
    m.descender = hhea_descender;
    return m;
  }
  const std::size_t length = face.table_length(TTAG_OS2);
  // Bit 7 of fsSelection asks for typographic metrics from version 4 on; the field ends at byte
  // 64, hence the length check.
  const bool typo = os2->version >= 4 && length >= 64 && (os2->fsSelection & (1u << 7)) != 0;
  const auto pick = [&](float hhea_value, float typo_value, float win_value) {
    if (typo) return typo_value;
    if (hhea_value != 0.0f) return hhea_value;
    if (typo_value != 0.0f) return typo_value;
    return win_value;
  };
  m.ascender = pick(hhea_ascender, os2->sTypoAscender, os2->usWinAscent);
  // usWinDescent is positive below the baseline while the other two are negative there, hence the
  // sign change.
  m.descender = pick(hhea_descender, os2->sTypoDescender, -static_cast<float>(os2->usWinDescent));
  // sCapHeight exists from version 2 and fills bytes 88 and 89; without it the caller falls back
  // to the ascent.
  if (os2->version >= 2 && length >= 90) m.cap_height = os2->sCapHeight;
  return m;
}

// Folds the low bytes of the value into the hash, most significant first, by xor and then a
// multiplication that wraps modulo 2^64. Shifting instead of reading memory keeps the result
// independent of the machine's byte order.
std::uint64_t fnv1a(std::uint64_t h, std::uint64_t value, int bytes) noexcept {
  for (int i = bytes - 1; i >= 0; --i) {
    h ^= (value >> (8 * i)) & 0xFF;
    h *= 1099511628211ull;
  }
  return h;
}

std::string hex4(std::uint32_t v) { return fmt::format("{:04X}", v); }

std::string as_text(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::optional<std::size_t> cjk_face_coverage(std::span<const std::byte> file, std::uint32_t face_index,
                                             const CjkCharacterSet& characters) {
  auto parsed = ParsedFace::open(file, face_index);
  if (!parsed) {
    log_debug(kLogTarget, [&] { return fmt::format("face {} skipped: {}", face_index, parsed.error().message()); });
    return std::nullopt;
  }
  if (!parsed->sfnt().has_truetype_outlines()) return std::nullopt;
  return parsed->coverage(characters);
}

std::optional<std::size_t> cjk_face_coverage(FontFileReader& file, std::uint32_t face_index,
                                             const CjkCharacterSet& characters) {
  // The directory decides before FreeType reads anything: a face without
  // TrueType outlines is refused whatever its map holds.
  auto tables = read_sfnt_directory(file.size(), face_index, [&file](std::uint64_t at, std::span<std::byte> out) {
    return file.read(at, out);
  });
  if (!tables) {
    log_debug(kLogTarget, [&] { return fmt::format("face {} skipped: {}", face_index, tables.error().message()); });
    return std::nullopt;
  }
  if (!lists_truetype_outlines(*tables)) return std::nullopt;
  return StreamFace(file, face_index).coverage(characters);
}

std::optional<EmbeddedCjkFont> build_embedded_cjk_font(std::span<const std::byte> file, std::uint32_t face_index,
                                                       const CjkCharacterSet& characters) {
  auto parsed = ParsedFace::open(file, face_index);
  if (!parsed) {
    log_debug(kLogTarget, [&] { return fmt::format("face {} skipped: {}", face_index, parsed.error().message()); });
    return std::nullopt;
  }
  const ParsedFace& face = *parsed;
  const auto upem = static_cast<float>(face.ft()->units_per_EM);
  if (upem == 0.0f) return std::nullopt;

  std::map<char32_t, CjkGlyph> found;
  for (const char32_t c : characters) {
    if (const auto glyph = face.glyph_of(c)) {
      found[c] = CjkGlyph{static_cast<float>(face.advance(*glyph)) / upem, *glyph};
    }
  }
  if (found.empty()) return std::nullopt;

  EmbeddedCjkFont font;
  std::vector<std::uint16_t> order{0};
  std::map<std::uint16_t, std::uint16_t> new_ids{{0, 0}};
  // The record gets a copy to renumber, while found keeps the face's own glyph ids for the
  // whole-file fallback.
  font.char_map = found;
  for (auto& [c, entry] : font.char_map) {
    // A new id is the glyph's position in order, with 0 reserved for the missing glyph. Characters
    // on old glyphs 500, 37 and 500 give order {0, 500, 37} and new ids 1, 2 and 1, so a shared
    // glyph is stored once.
    const auto [it, fresh] = new_ids.try_emplace(entry.glyph, static_cast<std::uint16_t>(order.size()));
    if (fresh) order.push_back(entry.glyph);
    entry.glyph = it->second;
  }
  auto subset = subset_truetype(face.sfnt(), order);
  if (subset) {
    font.font_program = std::move(*subset);
  } else {
    log_debug(kLogTarget, [&] { return fmt::format("face {} cannot be subset: {}", face_index, subset.error().message()); });
    // A FontFile2 holds one font, so a collection cannot be embedded whole. A single face can, and
    // then the original ids must come back, because the renumbered ones would select other glyphs
    // in the uncut file.
    if (is_font_collection(file)) return std::nullopt;
    font.font_program.assign(file.begin(), file.end());
    font.char_map = std::move(found);
  }

  const std::string name = postscript_name(face);
  // Must follow the choice between subset and whole file, since the tag hashes the final glyph
  // ids.
  font.base_font = cjk_subset_tag(name, font.char_map) + "+" + name;
  const float k = 1000.0f / upem;
  const FT_Face ft = face.ft();
  font.bbox = {static_cast<float>(ft->bbox.xMin) * k, static_cast<float>(ft->bbox.yMin) * k,
               static_cast<float>(ft->bbox.xMax) * k, static_cast<float>(ft->bbox.yMax) * k};
  if (const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HEAD))) {
    font.bbox = {static_cast<float>(head->xMin) * k, static_cast<float>(head->yMin) * k,
                 static_cast<float>(head->xMax) * k, static_cast<float>(head->yMax) * k};
  }
  const VerticalMetrics metrics = vertical_metrics(face);
  font.ascent = metrics.ascender * k;
  font.descent = metrics.descender * k;
  font.cap_height = metrics.cap_height ? *metrics.cap_height * k : font.ascent;
  font.default_width = static_cast<float>(face.advance(0)) / upem;
  return font;
}

// Returns only the six letters; the caller adds the plus sign and the name. The map iterates in
// character order, so equal names and maps give equal tags. The letters are base-26 digits, lowest
// first: a hash of 27 would give "BBAAAA".
std::string cjk_subset_tag(std::string_view name, const std::map<char32_t, CjkGlyph>& char_map) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char ch : name) h = fnv1a(h, static_cast<unsigned char>(ch), 1);
  for (const auto& [c, entry] : char_map) {
    h = fnv1a(h, c, 4);
    h = fnv1a(h, entry.glyph, 2);
  }
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag += static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag;
}

PdfArray cjk_width_array(const EmbeddedCjkFont& font) {
  // Glyph 0 is entered explicitly, because the font dictionary's DW is a fixed 1000 whatever width
  // the face gives it.
  std::map<std::uint16_t, std::int64_t> widths{
      {0, static_cast<std::int64_t>(round_half_away_from_zero(font.default_width * 1000.0f))}};
  for (const auto& [c, entry] : font.char_map) {
    widths[entry.glyph] = static_cast<std::int64_t>(round_half_away_from_zero(entry.width * 1000.0f));
  }
  PdfArray out;
  std::optional<std::uint32_t> previous;
  for (const auto& [glyph, width] : widths) {
    // A gap in the glyph ids starts a new pair of first id and width list; a consecutive id
    // extends the last list. Glyphs 0, 1, 2 and 5 with widths 500, 1000, 1000 and 600 give 0 [500
    // 1000 1000] 5 [600]. The previous id is held in 32 bits, so 65535 + 1 does not wrap.
    if (!previous || glyph != *previous + 1) {
      out.emplace_back(std::int64_t{glyph});
      out.emplace_back(PdfArray{});
    }
    std::get<PdfArray>(out.back().value).emplace_back(width);
    previous = glyph;
  }
  return out;
}

std::string cjk_to_unicode_cmap(const EmbeddedCjkFont& font) {
  std::map<std::uint16_t, char32_t> by_glyph;
  // Characters may share a glyph, but a code gets one entry here; try_emplace keeps the lowest
  // character, as the map is ordered.
  for (const auto& [c, entry] : font.char_map) by_glyph.try_emplace(entry.glyph, c);
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  auto it = by_glyph.begin();
  while (it != by_glyph.end()) {
    // A bfchar block may hold at most 100 entries, so 250 glyphs become blocks of 100, 100 and 50.
    const std::size_t block = std::min<std::size_t>(100, static_cast<std::size_t>(std::distance(it, by_glyph.end())));
    out += fmt::format("{} beginbfchar\n", block);
    for (std::size_t i = 0; i < block; ++i, ++it) {
      const char32_t c = it->second;
      // The target is UTF-16BE, so a character beyond U+FFFF becomes a surrogate pair: U+20BB7
      // less 0x10000 is 0x10BB7, giving D842 and DFB7.
      const std::string units =
          c >= 0x10000 ? hex4(0xD800 + ((c - 0x10000) >> 10)) + hex4(0xDC00 + ((c - 0x10000) & 0x3FF)) : hex4(c);
      out += fmt::format("<{}> <{}>\n", hex4(it->first), units);
    }
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

PdfRef add_cjk_font_objects(const EmbeddedCjkFont& font, PdfDocument& pdf) {
  PdfStream file;
  // Length1 is the uncompressed size and stays so when packed data replaces the raw bytes below.
  file.dict.add("Length1", font.font_program.size());
  file.data = as_text(font.font_program);
  uLongf packed_size = compressBound(static_cast<uLong>(font.font_program.size()));
  std::vector<Bytef> packed;
  // The raw bytes stay unless the size check, the allocation and the compression succeed and more
  // than 19 bytes are gained: a 1000-byte program is replaced at 980 packed bytes but not at 981.
  // compress2 takes the buffer's capacity in packed_size and leaves the written length there.
  if (font.font_program.size() <= ULONG_MAX / 2 && try_resize(packed, packed_size) &&
      compress2(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(font.font_program.data()),
                static_cast<uLong>(font.font_program.size()), Z_DEFAULT_COMPRESSION) == Z_OK &&
      packed_size + 19 < font.font_program.size()) {
    file.dict.add("Filter", pdf_name("FlateDecode"));
    file.data.assign(reinterpret_cast<const char*>(packed.data()), packed_size);
  }
  const PdfRef file_ref{pdf.add(std::move(file))};

  PdfDict descriptor;
  descriptor.add("Type", pdf_name("FontDescriptor"))
      .add("FontName", pdf_name(font.base_font))
      .add("Flags", 4)
      .add("FontBBox", PdfArray{font.bbox[0], font.bbox[1], font.bbox[2], font.bbox[3]})
      .add("ItalicAngle", 0)
      .add("Ascent", font.ascent)
      .add("Descent", font.descent)
      .add("CapHeight", font.cap_height)
      .add("StemV", 80)
      .add("FontFile2", file_ref);
  const PdfRef descriptor_ref{pdf.add(PdfValue(std::move(descriptor)))};

  PdfDict system_info;
  system_info.add("Registry", pdf_literal("Adobe")).add("Ordering", pdf_literal("Identity")).add("Supplement", 0);
  // CIDs are glyph ids here: Identity-H reads two-byte codes as CIDs and the identity CIDToGIDMap
  // passes them on, so text in this font must be written with the ids from char_map.
  PdfDict cid_font;
  cid_font.add("Type", pdf_name("Font"))
      .add("Subtype", pdf_name("CIDFontType2"))
      .add("BaseFont", pdf_name(font.base_font))
      .add("CIDSystemInfo", std::move(system_info))
      .add("FontDescriptor", descriptor_ref)
      .add("DW", 1000)
      .add("W", cjk_width_array(font))
      .add("CIDToGIDMap", pdf_name("Identity"));
  const PdfRef cid_ref{pdf.add(PdfValue(std::move(cid_font)))};

  const PdfRef cmap_ref{pdf.add(PdfStream{PdfDict{}, cjk_to_unicode_cmap(font)})};

  PdfDict type0;
  type0.add("Type", pdf_name("Font"))
      .add("Subtype", pdf_name("Type0"))
      .add("BaseFont", pdf_name(font.base_font))
      .add("Encoding", pdf_name("Identity-H"))
      .add("DescendantFonts", PdfArray{cid_ref})
      .add("ToUnicode", cmap_ref);
  return PdfRef{pdf.add(PdfValue(std::move(type0)))};
}

}  // namespace mln::engrave
