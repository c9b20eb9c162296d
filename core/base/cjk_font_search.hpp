#pragma once
// Where a CJK-capable font file may lie, and one search over those places.
// The tab PDF and the UI kit look in different places and orders; each order
// is data (a CjkFontSearchOrder), the walk through it is shared.
//
//   CjkFontSearchOrder        fixed files, folders searched upward, folders walked
//   tab_pdf_cjk_font_order    the tab PDF's: its fixed files, then the font folders
//   ui_cjk_font_order         the UI's: resource folders above each root, then two system files
//   search_cjk_font_files     visits the candidates in order until told to stop
//
// A walked folder is read once however many links lead to it (by device and
// inode), so links back up the tree end; the depth limit still holds.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace mln {

// A file name matches when, ASCII lower-cased, it is valid UTF-8 of at least
// four bytes, ends with one of the endings and holds one of the fragments.
struct FontNameMatch {
  std::span<const std::string_view> endings;
  std::span<const std::string_view> fragments;
  bool matches(std::string_view file_name) const;
};

// Each root and its ancestors, at most `levels` folders per root, each
// joined with every sub-folder, then every file name, in order.
struct UpwardFontSearch {
  std::vector<std::filesystem::path> roots;
  int levels = 0;
  std::span<const std::string_view> sub_folders;
  std::span<const std::string_view> file_names;
};

// Matching files below each root, listed in the system's order; a folder
// reached at `depth_limit` is not read (a root is depth 0).
struct WalkedFontSearch {
  std::vector<std::filesystem::path> roots;
  FontNameMatch names;
  int depth_limit = 0;
};

// The places in the order they are tried.
struct CjkFontSearchOrder {
  std::vector<std::filesystem::path> leading_files;
  UpwardFontSearch upward;
  WalkedFontSearch walked;
  std::vector<std::filesystem::path> trailing_files;
};

struct CjkFontCandidate {
  std::filesystem::path file;
  // The highest folder the candidate was found from: the searched ancestor,
  // the walked root, or the fixed file's own folder.
  std::filesystem::path top;
};

enum class CjkFontSearchStep { Continue, Stop };
using CjkFontVisitor = std::function<CjkFontSearchStep(const CjkFontCandidate&)>;

// Visits every candidate in order, existing or not for fixed and upward
// ones, until the visitor stops; true when it stopped.
bool search_cjk_font_files(const CjkFontSearchOrder& order, const CjkFontVisitor& visit);
// The walked part alone, from `depth` on, for one folder.
bool walk_cjk_font_folder(const std::filesystem::path& folder, int depth, const WalkedFontSearch& walked,
                          const CjkFontVisitor& visit);

// The tab PDF's fixed files first, then the walked font folders: the
// system's two, and with a home folder its ".local/share/fonts" and ".fonts".
std::span<const std::string_view> tab_pdf_fixed_cjk_files();
std::vector<std::filesystem::path> tab_pdf_system_font_roots();
CjkFontSearchOrder tab_pdf_cjk_font_order(std::vector<std::filesystem::path> fixed_files,
                                          std::vector<std::filesystem::path> system_roots,
                                          const std::optional<std::filesystem::path>& home);

// The UI's resource folders above each root (six folders per root; the
// compressed file before the plain one), then the two system collections.
CjkFontSearchOrder ui_cjk_font_order(std::vector<std::filesystem::path> roots);

}  // namespace mln
