// Finding CJK-capable font files on the system and choosing the face to embed.
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/base/cjk_font_search.hpp"
#include "core/base/file_identity.hpp"
#include "core/base/log.hpp"
#include "core/engrave/cjk_font.hpp"
#include "core/engrave/truetype_subset.hpp"

namespace mln::engrave {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLogTarget = "engrave";

struct PathHash {
  std::size_t operator()(const fs::path& p) const noexcept { return fs::hash_value(p); }
};

// The candidate list with a set beside it, so that adding stays constant
// time however many files a font folder holds; it takes no more than the
// bound.
class CandidateList {
 public:
  explicit CandidateList(std::vector<fs::path>& list) : list_(list), seen_(list.begin(), list.end()) {}

  bool full() const noexcept { return list_.size() >= kMaxCjkFontCandidates; }
  void add(fs::path path) {
    if (full()) return;
    if (seen_.insert(path).second) list_.push_back(std::move(path));
  }

 private:
  std::vector<fs::path>& list_;
  std::unordered_set<fs::path, PathHash> seen_;
};

// Adds the visited candidates until the list is full.
CjkFontVisitor collect_into(CandidateList& list) {
  return [&list](const CjkFontCandidate& candidate) {
    list.add(candidate.file);
    return list.full() ? CjkFontSearchStep::Stop : CjkFontSearchStep::Continue;
  };
}

void warn_bound(std::string_view what) {
  log_warn(kLogTarget, [&] {
    return fmt::format("CJK font search stopped after {} candidate files ({})", kMaxCjkFontCandidates, what);
  });
}

// A face that covers part of the set, kept for the second pass.
struct KeptFace {
  std::size_t coverage = 0;
  const fs::path* file = nullptr;
  std::uint32_t face = 0;
};

// Reads the file whole and builds the face; none when either fails.
std::optional<EmbeddedCjkFont> embed_face(FontFileReader& file, std::uint32_t face, const CjkCharacterSet& characters) {
  const auto data = file.read_all();
  if (!data) return std::nullopt;
  return build_embedded_cjk_font(std::span<const std::byte>(data->data(), data->size()), face, characters);
}

}  // namespace

CjkFontEnvironment CjkFontEnvironment::system() {
  CjkFontEnvironment env;
  for (const std::string_view path : tab_pdf_fixed_cjk_files()) env.fixed_candidates.emplace_back(path);
  env.system_roots = tab_pdf_system_font_roots();
  // An empty HOME would make the user roots relative to the working folder.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') env.home = fs::path(home);
  return env;
}

std::vector<fs::path> discover_cjk_font_candidates(const CjkFontEnvironment& environment) {
  std::vector<fs::path> list;
  CandidateList candidates(list);
  const CjkFontSearchOrder order =
      tab_pdf_cjk_font_order(environment.fixed_candidates, environment.system_roots, environment.home);
  (void)search_cjk_font_files(order, collect_into(candidates));
  if (candidates.full()) warn_bound("the font folders hold more");
  return list;
}

void walk_font_directory(const fs::path& directory, int depth, std::vector<fs::path>& list) {
  CandidateList candidates(list);
  if (candidates.full()) return;
  (void)walk_cjk_font_folder(directory, depth, tab_pdf_cjk_font_order({}, {}, std::nullopt).walked,
                             collect_into(candidates));
}

std::optional<ByteBuffer> read_font_file(const fs::path& path) {
  auto file = FontFileReader::open(path, nullptr);
  if (!file) return std::nullopt;
  return file->read_all();
}

std::optional<EmbeddedCjkFont> choose_cjk_face(const CjkCharacterSet& characters, std::span<const fs::path> candidates,
                                               CjkFaceSearch* search) {
  CjkFaceSearch local;
  CjkFaceSearch& seen = search ? *search : local;
  FontReadBudget budget;
  const auto count_bytes = [&] { seen.bytes_read = budget.used(); };
  std::unordered_set<FileIdentity, FileIdentityHash> read_before;
  std::vector<KeptFace> kept;
  if (candidates.size() > kMaxCjkFontCandidates) {
    candidates = candidates.first(kMaxCjkFontCandidates);
    warn_bound("more were given");
  }
  // Only the table directories and the character maps are read here; a
  // file is read whole only to embed a face of it.
  for (const fs::path& candidate : candidates) {
    if (budget.spent()) break;
    auto file = FontFileReader::open(candidate, &budget);
    if (!file || !read_before.insert(file->identity()).second) continue;
    ++seen.files_read;
    const std::uint32_t faces =
        font_face_count(file->size(), [&](std::uint64_t at, std::span<std::byte> out) { return file->read(at, out); });
    for (std::uint32_t i = 0; i < faces && !budget.spent(); ++i) {
      const std::optional<std::size_t> coverage = cjk_face_coverage(*file, i, characters);
      if (!coverage || *coverage == 0) continue;
      if (*coverage < characters.size()) {
        kept.push_back(KeptFace{*coverage, &candidate, i});
        continue;
      }
      if (auto font = embed_face(*file, i, characters)) {
        count_bytes();
        return font;
      }
    }
  }
  // The widest partial cover that embeds, the earliest among equals.
  std::stable_sort(kept.begin(), kept.end(), [](const KeptFace& a, const KeptFace& b) { return a.coverage > b.coverage; });
  for (const KeptFace& face : kept) {
    auto file = FontFileReader::open(*face.file, &budget);
    if (!file) continue;
    if (auto font = embed_face(*file, face.face, characters)) {
      count_bytes();
      return font;
    }
  }
  count_bytes();
  return std::nullopt;
}

std::optional<EmbeddedCjkFont> choose_tab_cjk_font(const CjkCharacterSet& characters) {
  const auto candidates = discover_cjk_font_candidates(CjkFontEnvironment::system());
  return choose_cjk_face(characters, candidates);
}

}  // namespace mln::engrave
