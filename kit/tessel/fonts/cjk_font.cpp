/*
 * Finds one usable CJK font file and keeps its bytes for the process. cjk_font_bytes runs the
 * default search once; load_cjk_font walks the candidates in the order the search helper gives;
 * read_font_file puts each one through the folder check, the bounded read, brotli decoding for
 * ".br" names and the signature check. A failure at any of these steps rejects that candidate and
 * the search goes on, so a caller gets accepted bytes or nothing.
 */
#include "kit/tessel/fonts/cjk_font.hpp"

#include <brotli/decode.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "core/base/cjk_font_search.hpp"
#include "core/base/fallible_reserve.hpp"
#include "core/base/file_descriptor.hpp"
#include "core/base/utf8_text.hpp"

namespace tessel {
namespace fs = std::filesystem;
namespace {

// Only owner and write bits count: 0644 and 0755 pass, 0664 and 0777 fail. The sticky bit is
// ignored, so a folder with mode 1777 fails too.
bool trusted_owner_and_mode(const struct stat& st) {
  const bool owner_ok = st.st_uid == 0 || st.st_uid == ::getuid();
  return owner_ok && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Every folder from the file's up to `top` (inclusive) must be trusted.
bool folders_trusted(const fs::path& file, const fs::path& top) {
  fs::path dir = file.parent_path();
  const fs::path stop = top.lexically_normal();
  // The walk is bounded; a path that has not ended after 64 folders is refused.
  for (int guard = 0; guard < 64; ++guard) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !trusted_owner_and_mode(st)) return false;
    // Tested after the folder itself was checked, so `top` is included. A folder that is its own
    // parent is the filesystem root, which ends the walk when `top` is not an ancestor.
    if (dir.lexically_normal() == stop || dir == dir.parent_path()) return true;
    dir = dir.parent_path();
  }
  return false;
}

std::optional<std::vector<std::uint8_t>> read_bounded(const fs::path& path) {
  // Non-blocking, so a FIFO never hangs the search; no symbolic link last.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  const mln::FileDescriptor owned(fd);
  struct stat st {};
  // fstat looks at the opened descriptor, so the checks apply to the very file that is read below,
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !trusted_owner_and_mode(st)) return std::nullopt;
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_font_bytes) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  if (!mln::try_resize(bytes, static_cast<std::uint64_t>(st.st_size))) return std::nullopt;
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) return std::nullopt;
    // The file became shorter after fstat; the resize below drops the unread tail.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> in) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::vector<std::uint8_t> out;
  // The output starts at 16 MiB and doubles to 32 and then 64; a stream that fills 64 MiB and
  // wants more is refused.
  bool ok = static_cast<bool>(mln::try_resize(out, 16ull << 20));
  // The decoder gets the whole input at once, so a request for more input means a truncated
  // stream.
  std::size_t avail_in = in.size();
  const std::uint8_t* next_in = in.data();
  std::size_t produced = 0;
  while (ok) {
    std::size_t avail_out = out.size() - produced;
    // Progress is kept as an offset because a resize can move the buffer.
    std::uint8_t* next_out = out.data() + produced;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    produced = static_cast<std::size_t>(next_out - out.data());
    if (r == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      if (out.size() >= max_font_bytes) {
        ok = false;  // larger than any font we accept
        break;
      }
      const std::uint64_t next = std::min<std::uint64_t>(max_font_bytes, out.size() * 2);
      ok = static_cast<bool>(mln::try_resize(out, next));
      continue;
    }
    ok = false;  // error, or the input ended early
  }
  BrotliDecoderDestroyInstance(st);
  if (!ok) return std::nullopt;
  out.resize(produced);
  out.shrink_to_fit();
  return out;
}

}  // namespace

bool looks_like_font(std::span<const std::uint8_t> b) noexcept {
  // Also keeps the four-byte comparisons below inside the input.
  if (b.size() < 12) return false;
  static constexpr std::uint8_t truetype[4] = {0x00, 0x01, 0x00, 0x00};
  return std::memcmp(b.data(), truetype, 4) == 0 || std::memcmp(b.data(), "OTTO", 4) == 0 ||
         std::memcmp(b.data(), "true", 4) == 0 || std::memcmp(b.data(), "ttcf", 4) == 0;
}

std::optional<std::vector<std::uint8_t>> read_font_file(const fs::path& path, const fs::path& trusted_top) {
  if (!folders_trusted(path, trusted_top)) return std::nullopt;
  auto bytes = read_bounded(path);
  if (!bytes) return std::nullopt;
  if (path.extension() == ".br") {
    auto decoded = brotli_decode(*bytes);
    // The signature is tested on the decoded bytes, as the compressed ones carry none.
    if (!decoded || !looks_like_font(*decoded)) return std::nullopt;
    return decoded;
  }
  if (!looks_like_font(*bytes)) return std::nullopt;
  return bytes;
}

std::optional<fs::path> module_directory() {
  Dl_info info{};
  // The address of a function in this code makes dladdr report the module that contains it, which
  // may be a shared library and not the executable.
  if (::dladdr(reinterpret_cast<void*>(&looks_like_font), &info) == 0 || info.dli_fname == nullptr) return std::nullopt;
  const std::string name = info.dli_fname;
  if (name.empty() || !mln::is_valid_utf8(name)) return std::nullopt;
  std::error_code ec;
  fs::path p = fs::canonical(fs::path(name), ec);
  if (ec) return std::nullopt;
  return p.parent_path();
}

FontSearch default_font_search() {
  FontSearch s;
  if (auto m = module_directory()) s.roots.push_back(*m);
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path dir = exe.parent_path();
    bool listed = false;
    for (const fs::path& r : s.roots) listed = listed || r.lexically_normal() == dir.lexically_normal();
    if (!listed) s.roots.push_back(dir);
  }
  s.system_files = mln::ui_cjk_font_order({}).trailing_files;
  return s;
}

std::optional<FoundFont> load_cjk_font(const FontSearch& search) {
  mln::CjkFontSearchOrder order = mln::ui_cjk_font_order(search.roots);
  // The caller's system files replace the helper's own list, so an empty list limits the search to
  // the roots.
  order.trailing_files = search.system_files;
  std::optional<FoundFont> found;
  (void)mln::search_cjk_font_files(order, [&found](const mln::CjkFontCandidate& candidate) {
    auto bytes = read_font_file(candidate.file, candidate.top);
    if (!bytes) return mln::CjkFontSearchStep::Continue;
    found = FoundFont{std::move(*bytes), candidate.file};
    return mln::CjkFontSearchStep::Stop;
  });
  return found;
}

std::span<const std::uint8_t> cjk_font_bytes() {
  static std::once_flag once;
  static std::vector<std::uint8_t>* bytes = nullptr;  // kept for the process lifetime
  std::call_once(once, [] {
    auto found = load_cjk_font(default_font_search());
    // Never deleted, so returned spans stay valid even during static destruction. A failed search
    // stores an empty vector and is not repeated.
    bytes = new std::vector<std::uint8_t>(found ? std::move(found->bytes) : std::vector<std::uint8_t>{});
  });
  return *bytes;
}

}  // namespace tessel
