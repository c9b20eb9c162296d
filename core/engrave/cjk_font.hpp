#pragma once
// The embedded CJK face a tab PDF draws non-Latin text with: finding system
// font files, choosing the face for a set of characters, cutting it down to
// those characters, and its five PDF objects.
//
//   discover_cjk_font_candidates, walk_font_directory   candidate files
//   choose_cjk_face                                     the face to embed
//   build_embedded_cjk_font                             the record of one face
//   add_cjk_font_objects                                font file, descriptor, CIDFont, ToUnicode, Type0

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/base/fallible_reserve.hpp"
#include "core/engrave/font_file_reader.hpp"
#include "core/engrave/pdf_writer.hpp"

namespace mln::engrave {

struct CjkGlyph {
  float width = 0.0f;  // em
  std::uint16_t glyph = 0;
};

struct EmbeddedCjkFont {
  std::vector<std::byte> font_program{};
  std::string base_font{};             // "ABCDEF+Name-Regular"
  std::array<float, 4> bbox{};         // head box, thousandths of an em
  std::map<char32_t, CjkGlyph> char_map{};
  float ascent = 0.0f;
  float descent = 0.0f;
  float cap_height = 0.0f;
  float default_width = 0.0f;          // advance of glyph 0, em
};

using CjkCharacterSet = std::set<char32_t>;

// Where discovery looks; the system's by default, a temporary tree in tests.
struct CjkFontEnvironment {
  std::vector<std::filesystem::path> fixed_candidates;
  std::vector<std::filesystem::path> system_roots;
  std::optional<std::filesystem::path> home;  // $HOME when set and not empty

  static CjkFontEnvironment system();
};

// At most this many candidate files are listed and read; a folder holding
// more is cut off with a warning.
inline constexpr std::size_t kMaxCjkFontCandidates = 4096;

// The fixed candidates first, then matching files below each root (and
// $HOME/.local/share/fonts, $HOME/.fonts), without duplicates, at most
// kMaxCjkFontCandidates. Each folder is read once, by device and inode,
// however many links lead to it.
std::vector<std::filesystem::path> discover_cjk_font_candidates(const CjkFontEnvironment& environment);
// Appends matching files at most two folders below `directory` (depth 0).
void walk_font_directory(const std::filesystem::path& directory, int depth, std::vector<std::filesystem::path>& list);

// The whole file, as FontFileReader reads it, or none.
std::optional<ByteBuffer> read_font_file(const std::filesystem::path& path);

// What one choice read: each real file opened once, however many names lead
// to it; bytes are every byte read, the winner's whole file included.
struct CjkFaceSearch {
  std::size_t files_read = 0;
  std::uint64_t bytes_read = 0;
};

// A face covering every character wins at once; else the widest partial
// cover, earlier candidates first. Faces without TrueType outlines are
// refused. At most the first kMaxCjkFontCandidates candidates are read, and
// at most kMaxCjkChoiceBytes from all of them: the table directories and
// character maps first, a whole file only to embed one of its faces.
std::optional<EmbeddedCjkFont> choose_cjk_face(const CjkCharacterSet& characters,
                                               std::span<const std::filesystem::path> candidates,
                                               CjkFaceSearch* search = nullptr);

// The system's candidates and choice, as the tab PDF uses them.
std::optional<EmbeddedCjkFont> choose_tab_cjk_font(const CjkCharacterSet& characters);

// How many of the characters the face maps; nothing when it does not parse
// or has no TrueType outlines (CFF faces cannot go into a FontFile2).
std::optional<std::size_t> cjk_face_coverage(std::span<const std::byte> file, std::uint32_t face_index,
                                             const CjkCharacterSet& characters);
// The same for a file read piece by piece: its table directory, then what
// FreeType loads for the character map and metrics, never the outlines.
std::optional<std::size_t> cjk_face_coverage(FontFileReader& file, std::uint32_t face_index,
                                             const CjkCharacterSet& characters);

// Nothing when the face does not parse, has no glyph for any character, or
// cannot be subset while it is part of a collection (a single face is then
// embedded whole).
std::optional<EmbeddedCjkFont> build_embedded_cjk_font(std::span<const std::byte> file, std::uint32_t face_index,
                                                       const CjkCharacterSet& characters);

// "XXXXXX+Name" from the FNV-1a hash of the name and the character map.
std::string cjk_subset_tag(std::string_view postscript_name, const std::map<char32_t, CjkGlyph>& char_map);

// The CIDFont's W array and the ToUnicode CMap text.
PdfArray cjk_width_array(const EmbeddedCjkFont& font);
std::string cjk_to_unicode_cmap(const EmbeddedCjkFont& font);

// Adds the five objects in order and returns the Type0 font.
PdfRef add_cjk_font_objects(const EmbeddedCjkFont& font, PdfDocument& pdf);

}  // namespace mln::engrave
