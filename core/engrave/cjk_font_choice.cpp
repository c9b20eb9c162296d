// Finding CJK-capable font files on the system and choosing the face to embed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/base/ascii_lower.hpp"
#include "core/base/file_descriptor.hpp"
#include "core/base/log.hpp"
#include "core/base/utf8_text.hpp"
#include "core/engrave/cjk_font.hpp"
#include "core/engrave/truetype_subset.hpp"

namespace mln::engrave {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxDepth = 3;
constexpr std::string_view kLogTarget = "engrave";

constexpr std::array<std::string_view, 6> kFixedCandidates{
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/arphic/uming.ttc"};
constexpr std::array<std::string_view, 3> kEndings{".ttf", ".ttc", ".otf"};
constexpr std::array<std::string_view, 10> kFragments{"cjk",        "zenhei",         "microhei", "wqy",
                                                      "droidsansfallback", "sourcehansans", "notosanssc",
                                                      "simhei",     "uming",          "ukai"};

bool is_font_name(std::string_view file_name) {
  const std::string name = ascii_lower(file_name);
  if (name.size() < 4) return false;
  const bool ending = std::any_of(kEndings.begin(), kEndings.end(), [&](std::string_view e) { return name.ends_with(e); });
  return ending &&
         std::any_of(kFragments.begin(), kFragments.end(), [&](std::string_view f) { return name.find(f) != std::string::npos; });
}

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

void walk(const fs::path& directory, int depth, CandidateList& list) {
  // The depth limit also ends loops through symbolic links.
  if (depth >= kMaxDepth || list.full()) return;
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return;
  for (; it != fs::directory_iterator() && !list.full(); it.increment(ec)) {
    if (ec) return;
    const fs::path path = directory / it->path().filename();
    std::error_code kind;
    if (fs::is_directory(path, kind)) {
      walk(path, depth + 1, list);
      continue;
    }
    const std::string name = path.filename().string();
    if (!is_valid_utf8(name) || !is_font_name(name)) continue;
    list.add(path);
  }
}

void warn_bound(std::string_view what) {
  log_warn(kLogTarget, [&] {
    return fmt::format("CJK font search stopped after {} candidate files ({})", kMaxCjkFontCandidates, what);
  });
}

// A file met before under another name (a symbolic link, a linked folder)
// is not read again.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& id) const noexcept {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.device) * 0x9E3779B97F4A7C15ull ^
                                      static_cast<std::uint64_t>(id.inode));
  }
};

struct BestPartial {
  std::size_t coverage = 0;
  EmbeddedCjkFont font;
};

}  // namespace

CjkFontEnvironment CjkFontEnvironment::system() {
  CjkFontEnvironment env;
  for (const std::string_view path : kFixedCandidates) env.fixed_candidates.emplace_back(path);
  env.system_roots = {"/usr/share/fonts", "/usr/local/share/fonts"};
  // An empty HOME would make the user roots relative to the working folder.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') env.home = fs::path(home);
  return env;
}

std::vector<fs::path> discover_cjk_font_candidates(const CjkFontEnvironment& environment) {
  std::vector<fs::path> list;
  CandidateList candidates(list);
  for (const fs::path& path : environment.fixed_candidates) candidates.add(path);
  std::vector<fs::path> roots = environment.system_roots;
  if (environment.home) {
    roots.push_back(*environment.home / ".local/share/fonts");
    roots.push_back(*environment.home / ".fonts");
  }
  for (const fs::path& root : roots) walk(root, 0, candidates);
  if (candidates.full()) warn_bound("the font folders hold more");
  return list;
}

void walk_font_directory(const fs::path& directory, int depth, std::vector<fs::path>& list) {
  CandidateList candidates(list);
  walk(directory, depth, candidates);
}

std::optional<ByteBuffer> read_font_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  const FileDescriptor owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > kMaxFontFileBytes) {
    return std::nullopt;
  }
  // The size may change under us: read at most one byte past the limit.
  ByteBuffer bytes;
  if (!try_resize(bytes, static_cast<std::uint64_t>(st.st_size) + 1)) return std::nullopt;
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > kMaxFontFileBytes) return std::nullopt;
      if (!try_resize(bytes, std::min<std::uint64_t>(bytes.size() * 2, kMaxFontFileBytes + 1))) return std::nullopt;
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::optional<EmbeddedCjkFont> choose_cjk_face(const CjkCharacterSet& characters, std::span<const fs::path> candidates,
                                               CjkFaceSearch* search) {
  CjkFaceSearch local;
  CjkFaceSearch& seen = search ? *search : local;
  std::unordered_set<FileIdentity, FileIdentityHash> read_before;
  // The widest partial cover that embeds, the earliest among equals, built
  // while its file is in memory: a second pass over the partial faces would
  // pick the same one but read its file again.
  std::optional<BestPartial> best;
  if (candidates.size() > kMaxCjkFontCandidates) {
    candidates = candidates.first(kMaxCjkFontCandidates);
    warn_bound("more were given");
  }
  for (const fs::path& candidate : candidates) {
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0) continue;
    if (!read_before.insert(FileIdentity{st.st_dev, st.st_ino}).second) continue;
    const auto data = read_font_file(candidate);
    if (!data) continue;
    ++seen.files_read;
    seen.bytes_read += data->size();
    const std::span<const std::byte> file(data->data(), data->size());
    const std::uint32_t faces = font_face_count(file);
    for (std::uint32_t i = 0; i < faces; ++i) {
      const std::optional<std::size_t> coverage = cjk_face_coverage(file, i, characters);
      if (!coverage || *coverage == 0) continue;
      if (*coverage < characters.size() && best && *coverage <= best->coverage) continue;
      auto font = build_embedded_cjk_font(file, i, characters);
      if (!font) continue;
      if (*coverage == characters.size()) return font;
      best = BestPartial{*coverage, std::move(*font)};
    }
  }
  if (best) return std::move(best->font);
  return std::nullopt;
}

std::optional<EmbeddedCjkFont> choose_tab_cjk_font(const CjkCharacterSet& characters) {
  const auto candidates = discover_cjk_font_candidates(CjkFontEnvironment::system());
  return choose_cjk_face(characters, candidates);
}

}  // namespace mln::engrave
