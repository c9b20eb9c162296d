/*
 * Offers font file candidates to a visitor, place by place, until the visitor answers Stop, which
 * the search functions pass up as true. search_cjk_font_files tries the leading fixed files, then
 * ancestor folders, then a recursive walk, then the trailing files. Only the walk reads folders
 * and filters names; the other places yield paths without checking that they exist, so the visitor
 * must cope with absent files. The two order builders fill just the parts they use, and the parts
 * left empty yield no candidates.
 */
#include "core/base/cjk_font_search.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <unordered_map>

#include "core/base/ascii_lower.hpp"
#include "core/base/file_identity.hpp"
#include "core/base/utf8_text.hpp"

namespace mln {
namespace fs = std::filesystem;
namespace {

// The tab PDF's order.
constexpr std::array<std::string_view, 6> kTabPdfFixedFiles{
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/arphic/uming.ttc"};
constexpr std::array<std::string_view, 2> kTabPdfSystemRoots{"/usr/share/fonts", "/usr/local/share/fonts"};
constexpr std::array<std::string_view, 2> kTabPdfUserRoots{".local/share/fonts", ".fonts"};
constexpr std::array<std::string_view, 3> kTabPdfEndings{".ttf", ".ttc", ".otf"};
constexpr std::array<std::string_view, 10> kTabPdfFragments{
    "cjk", "zenhei", "microhei", "wqy", "droidsansfallback", "sourcehansans", "notosanssc", "simhei", "uming", "ukai"};
// Folders at depths 0 to 2 are read: /usr/share/fonts/opentype/noto is at depth 2 and still
// counts, a folder below it does not.
constexpr int kTabPdfDepthLimit = 3;

// The UI's order.
constexpr std::array<std::string_view, 4> kUiSubFolders{"share/tolvane-software/fonts", "Resources/fonts",
                                                        "resources/fonts", "fonts"};
constexpr std::array<std::string_view, 2> kUiFileNames{"NotoSansCJKsc-Regular.otf.br", "NotoSansCJKsc-Regular.otf"};
// The root itself and up to five ancestors; with four sub-folders and two names that is at most 6
// * 4 * 2 = 48 candidates per root.
constexpr int kUiLevels = 6;
constexpr std::array<std::string_view, 2> kUiSystemFiles{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                                         "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc"};

std::vector<fs::path> paths_of(std::span<const std::string_view> texts) {
  return {texts.begin(), texts.end()};
}

// Depth-first walk that remembers the folders it has met, so one object must serve all the roots
// that should share that memory. It keeps references to the search and the visitor, which must
// outlive it.
class FolderWalk {
 public:
  FolderWalk(const WalkedFontSearch& walked, const CjkFontVisitor& visit) : walked_(walked), visit_(visit) {}

  // True once the visitor stopped.
  bool walk(const fs::path& folder, int depth, const fs::path& top) {
    // The depth test comes first, so a folder beyond the limit is not recorded as met.
    if (depth >= walked_.depth_limit || !first_visit(folder, depth)) return false;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A missing or unreadable folder counts as empty and the search goes on.
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return false;
      const fs::path path = folder / it->path().filename();
      struct stat st {};
      // stat follows links, so a linked folder is entered like a real one; first_visit then ends
      // any loop.
      if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (walk(path, depth + 1, top)) return true;
        continue;
      }
      if (!walked_.names.matches(path.filename().string())) continue;
      if (visit_(CjkFontCandidate{path, top}) == CjkFontSearchStep::Stop) return true;
    }
    return false;
  }

 private:
  // A folder met again through a link is read again only when it is met
  // nearer the root, where more of it lies inside the depth limit.
  bool first_visit(const fs::path& folder, int depth) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return true;  // listing it fails quietly
    const auto [it, fresh] = shallowest_.try_emplace(FileIdentity::of(st), depth);
    if (fresh) return true;
    // A link back to an ancestor arrives deeper than the recorded depth and stops here. A folder
    // met first at depth 2 and later at depth 1 is read again, so its files can reach the visitor
    // twice.
    if (it->second <= depth) return false;
    it->second = depth;
    return true;
  }

  const WalkedFontSearch& walked_;
  const CjkFontVisitor& visit_;
  std::unordered_map<FileIdentity, int, FileIdentityHash> shallowest_;
};

bool visit_fixed(const std::vector<fs::path>& files, const CjkFontVisitor& visit) {
  return std::any_of(files.begin(), files.end(), [&](const fs::path& file) {
    return visit(CjkFontCandidate{file, file.parent_path()}) == CjkFontSearchStep::Stop;
  });
}

bool visit_upward(const UpwardFontSearch& upward, const CjkFontVisitor& visit) {
  for (const fs::path& root : upward.roots) {
    fs::path folder = root;
    for (int level = 0; level < upward.levels; ++level) {
      for (const std::string_view sub : upward.sub_folders) {
        for (const std::string_view name : upward.file_names) {
          if (visit(CjkFontCandidate{folder / sub / name, folder}) == CjkFontSearchStep::Stop) return true;
        }
      }
      // The topmost folder is its own parent; without this break the same candidates would repeat
      // for the remaining levels.
      if (folder == folder.parent_path()) break;
      folder = folder.parent_path();
    }
  }
  return false;
}

}  // namespace

// With the tab PDF's lists, NotoSansCJK-Regular.ttc matches through ".ttc" and "cjk", while
// Sans.ttf fails for want of a fragment. Empty lists match nothing.
bool FontNameMatch::matches(std::string_view file_name) const {
  if (file_name.size() < 4 || !is_valid_utf8(file_name)) return false;
  const std::string name = ascii_lower(file_name);
  const auto ends = [&](std::string_view e) { return name.ends_with(e); };
  const auto holds = [&](std::string_view f) { return name.find(f) != std::string::npos; };
  return std::any_of(endings.begin(), endings.end(), ends) && std::any_of(fragments.begin(), fragments.end(), holds);
}

bool walk_cjk_font_folder(const fs::path& folder, int depth, const WalkedFontSearch& walked,
                          const CjkFontVisitor& visit) {
  return FolderWalk(walked, visit).walk(folder, depth, folder);
}

bool search_cjk_font_files(const CjkFontSearchOrder& order, const CjkFontVisitor& visit) {
  if (visit_fixed(order.leading_files, visit) || visit_upward(order.upward, visit)) return true;
  // One walk over every root: a folder two roots share is read once.
  FolderWalk walk(order.walked, visit);
  for (const fs::path& root : order.walked.roots) {
    if (walk.walk(root, 0, root)) return true;
  }
  return visit_fixed(order.trailing_files, visit);
}

std::span<const std::string_view> tab_pdf_fixed_cjk_files() { return kTabPdfFixedFiles; }

std::vector<fs::path> tab_pdf_system_font_roots() { return paths_of(kTabPdfSystemRoots); }

CjkFontSearchOrder tab_pdf_cjk_font_order(std::vector<fs::path> fixed_files, std::vector<fs::path> system_roots,
                                          const std::optional<fs::path>& home) {
  CjkFontSearchOrder order;
  order.leading_files = std::move(fixed_files);
  order.walked.roots = std::move(system_roots);
  if (home) {
    for (const std::string_view user : kTabPdfUserRoots) order.walked.roots.push_back(*home / user);
  }
  // The spans point at the constexpr arrays above, which live as long as the program, so the order
  // can be returned and kept.
  order.walked.names = FontNameMatch{kTabPdfEndings, kTabPdfFragments};
  order.walked.depth_limit = kTabPdfDepthLimit;
  return order;
}

CjkFontSearchOrder ui_cjk_font_order(std::vector<fs::path> roots) {
  CjkFontSearchOrder order;
  order.upward = UpwardFontSearch{std::move(roots), kUiLevels, kUiSubFolders, kUiFileNames};
  order.trailing_files = paths_of(kUiSystemFiles);
  return order;
}

}  // namespace mln
