/*
 * Writes a document and its audio as a zip bundle, replacing the target only with a finished
 * archive. Each asset first gets a size and digest: by hashing a file, by staging samples as a WAV
 * and measuring it, or from an earlier bundle's record. From these come the project JSON and then
 * the manifest, which is checked before the archive is begun. While being packed, each asset is
 * compared with its recorded size and digest. The archive grows under a temporary name in the
 * destination folder, is closed, and is then renamed over the target.
 */
#include "engine/infra/bundle_save.hpp"

// Sections: names and assets, staging, the verified copy, the archive
// write, the save.

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/ascii_lower.hpp"
#include "core/base/file_descriptor.hpp"
#include "core/base/leftovers.hpp"
#include "core/base/log.hpp"
#include "core/base/sha256.hpp"
#include "core/codec/wav_writer.hpp"
#include "engine/infra/detail/input_file.hpp"
#include "engine/infra/zip_archive.hpp"

namespace mln::infra {
namespace {

using std::filesystem::path;

// Decodes one sequence at a time: the lead byte gives the length, and each following byte adds six
// bits. Besides broken sequences it refuses overlong forms, surrogates and values above 0x10FFFF.
bool is_valid_utf8(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3
                                  : (b0 & 0xF8) == 0xF0   ? 4 : 0;
    // Tested before the loop reads s[i + k], so a sequence cut off at the end of the text is not
    // read past it.
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin holds the smallest code point that needs len bytes. The pair C0 80 decodes to 0, which
    // is below kMin[2] = 0x80, so this second spelling of NUL is refused.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

void random_bytes(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from got until the span is full.
    const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // getrandom only fails before the pool is ready or on a kernel without
      // it; names must stay unpredictable, so this is not papered over.
      throw std::runtime_error("no random source for temporary names");
    }
    got += static_cast<std::size_t>(n);
  }
}

std::string random_alnum(std::size_t count) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < count) {
    // A batch may lose bytes to the cut below, so the outer loop draws again until count
    // characters are there. Keeping 248 to 255 would give A to H five byte values each and the
    // other characters four.
    std::array<std::uint8_t, 16> bytes{};
    random_bytes(bytes);
    for (const std::uint8_t b : bytes) {
      // 248 = 4 × 62: values above it would bias the draw.
      if (b < 248 && out.size() < count) out.push_back(kAlphabet[b % 62]);
    }
  }
  return out;
}

path folder_of(const path& target) {
  // A bare name such as song.mlnproj has an empty parent; the dot then stands for the working
  // directory.
  path folder = target.parent_path();
  return folder.empty() ? path(".") : folder;
}

// ---- leftovers ---------------------------------------------------------------

constexpr TemporaryPattern kTemporaryBundle{".marrowline-project-", ".tmp"};
constexpr mode_t kBundleMode = 0644;

// ".marrowline-stage-{stage}-{uuid}.wav" with a lower-case hyphenated UUID.
bool is_staged_wav_name(std::string_view name) noexcept {
  constexpr std::string_view head = ".marrowline-stage-";
  constexpr std::string_view tail = ".wav";
  if (!name.starts_with(head) || !name.ends_with(tail)) return false;
  name = name.substr(head.size(), name.size() - head.size() - tail.size());
  constexpr std::size_t uuid_length = 36;
  // For a bass file 41 characters remain here: bass, a hyphen and the 36 of the UUID. The length
  // test comes first so that the index cannot wrap, and it demands at least one character of stage
  // name.
  if (name.size() <= uuid_length + 1 || name[name.size() - uuid_length - 1] != '-') return false;
  const std::string_view stage = name.substr(0, name.size() - uuid_length - 1);
  // These must stay the names that save_project_bundle passes to stage_wav; a stage missing here
  // would not be swept after a killed save.
  if (stage != "source" && stage != "bass" && stage != "accompaniment") return false;
  const std::string_view uuid = name.substr(name.size() - uuid_length);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// ---- staging ---------------------------------------------------------------

// Staged WAV files of one save, removed when the save ends whatever the
// outcome; a path is recorded before its file is written. Each stays held
// until it is removed, so that another save's sweep leaves it alone.
class StagedFiles {
 public:
  explicit StagedFiles(FileSystem& fs) : fs_(fs) {}
  ~StagedFiles() {
    for (const path& p : paths_) fs_.remove(p);
  }
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  void record(path p) { paths_.push_back(std::move(p)); }
  void hold(FileDescriptor fd) { holds_.push_back(std::move(fd)); }

 private:
  FileSystem& fs_;
  std::vector<path> paths_;
  std::vector<FileDescriptor> holds_;  // closed after the removals above
};

// Writes the samples to a new hidden file in the folder and returns its path, by which
// measure_file and file_copy open it again.
Result<path, TextError> stage_wav(const path& folder, std::string_view stage,
                                  const pcm::AudioBuffer& audio, StagedFiles& staged) {
  auto failed = [stage](std::string_view why) {
    return text_error(fmt::format("Stage {} WAV failed: {}", stage, why));
  };
  for (int attempt = 0; attempt < 8; ++attempt) {
    path p = folder / fmt::format(".marrowline-stage-{}-{}.wav", stage, random_uuid_v4());
    staged.record(p);
    // An existing name or a symlink planted there is refused, not written through.
    FileDescriptor fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return failed(std::error_code(errno, std::generic_category()).message());
    }
    // Another save's sweep can remove the name between the open and this hold; the attempt is then
    // dropped and a new UUID drawn.
    if (!hold_temporary(fd.get(), p)) continue;
    auto written = codec::write_wav_to_fd(fd.get(), audio);
    // Handed over before the result is tested, so a half-written file also stays held until its
    // removal.
    staged.hold(std::move(fd));
    if (!written) return failed(written.error().message());
    return p;
  }
  return failed(std::make_error_code(std::errc::file_exists).message());
}

struct StagedAsset {
  path file;
  BundleAsset asset;
};

// Length and digest of a staged or given file, read as a regular file and
// never past its length at open.
Result<std::pair<std::uint64_t, std::string>, TextError> measure_file(const path& p) {
  auto file = detail::open_input_file(p);
  if (!file) return std::unexpected(file.error());
  const std::uint64_t size = file->size();
  auto digest = bundle_file_sha256_hex(p, size);
  if (!digest) return std::unexpected(digest.error());
  return std::pair{size, std::move(*digest)};
}

// ---- the verified copy -------------------------------------------------------

// Copies an asset into its entry while hashing it: never more than the
// declared size (and never more than 1 GiB), and the digest must match.
class VerifiedCopy final : public ZipStreamSource {
 public:
  using Reader = std::function<Result<std::size_t, TextError>(std::span<std::byte>)>;

  // limit_ is computed from the member, not from the moved parameter, and this depends on asset_
  // being declared before limit_.
  VerifiedCopy(Reader reader, BundleAsset asset)
      : reader_(std::move(reader)),
        asset_(std::move(asset)),
        limit_(std::min(asset_.size_bytes, kBundleAssetSizeLimit)) {}

  std::uint64_t declared_size() const override { return asset_.size_bytes; }

  Result<std::size_t, TextError> read(std::span<std::byte> out) override {
    // One byte past the limit is enough to see an asset that grew.
    const std::uint64_t room = limit_ - std::min(total_, limit_) + 1;
    // With a limit of 10 bytes and 8 already read, room is 3; a read that fills it brings the
    // total to 11 and the copy fails. At exactly 10 bytes room is still 1, so one more read is
    // possible, and its result of 0 confirms the end.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>({out.size(), std::uint64_t{65536}, room}));
    auto n = reader_(out.first(want));
    if (!n) return n;
    total_ += *n;
    if (total_ > limit_) {
      return text_error(fmt::format("Project asset '{}' is larger than declared.", asset_.entry));
    }
    hash_.update(out.first(*n));
    return *n;
  }

  // To be called after the last read. read catches an asset longer than declared; this catches a
  // shorter one by its length and a changed one of equal length by its digest.
  Result<void, TextError> finish() override {
    if (total_ != asset_.size_bytes) {
      return text_error(fmt::format("Project asset '{}' has {} bytes, expected {}.", asset_.entry,
                                    total_, asset_.size_bytes));
    }
    if (!digests_equal(hash_.finish_hex(), asset_.sha256)) {
      return text_error(
          fmt::format("Project asset '{}' failed SHA-256 verification.", asset_.entry));
    }
    return {};
  }

 private:
  Reader reader_;
  BundleAsset asset_;
  std::uint64_t limit_;
  std::uint64_t total_ = 0;
  Sha256 hash_;
};

Result<std::unique_ptr<ZipStreamSource>, TextError> file_copy(const path& p,
                                                              const BundleAsset& asset) {
  auto file = detail::open_input_file(p);
  if (!file) return std::unexpected(file.error());
  // std::function needs a callable that can be copied, so the open file is held through a
  // shared_ptr. It stays open for as long as the copy object lives.
  auto shared = std::make_shared<detail::InputFile>(std::move(*file));
  return std::make_unique<VerifiedCopy>(
      [shared](std::span<std::byte> out) { return shared->read(out); }, asset);
}

// ---- the archive write -------------------------------------------------------

struct WritePlan {
  std::string manifest_json;
  std::string project_json;
  struct Source {
    BundleAsset asset;
    // Set only for rendered audio; write_bundle_archive tests it before it looks at given.
    std::optional<path> staged;
    // Borrowed from the content argument of save_project_bundle, which lives until the archive
    // write has returned.
    const BundleSource* given = nullptr;
  };
  std::optional<Source> source;
  std::vector<StagedAsset> stems;  // ascending by name
};

// The temporary bundle: removed unless it was published.
class TemporaryBundle {
 public:
  // A second descriptor keeps the file held from the close through the rename.
  TemporaryBundle(FileSystem& fs, path p, int fd)
      : fs_(fs), path_(std::move(p)), fd_(fd), hold_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {}
  ~TemporaryBundle() {
    if (fd_ >= 0) (void)fs_.close(fd_);
    if (!published_) fs_.remove(path_);
  }
  TemporaryBundle(const TemporaryBundle&) = delete;
  TemporaryBundle& operator=(const TemporaryBundle&) = delete;

  int fd() const noexcept { return fd_; }
  const path& file() const noexcept { return path_; }
  Result<void, TextError> close() {
    const int fd = fd_;
    // Cleared before the close, and so even when that fails: the destructor must not close the
    // same number again, as it may belong to another file by then.
    fd_ = -1;
    if (auto r = fs_.close(fd); !r) return text_error(r.error().message());
    return {};
  }
  // To be called only after the rename has succeeded; from then on the temporary name is no longer
  // this object's to remove.
  void mark_published() noexcept { published_ = true; }

 private:
  FileSystem& fs_;
  path path_;
  int fd_;
  FileDescriptor hold_;
  bool published_ = false;
};

Result<std::unique_ptr<TemporaryBundle>, TextError> create_temporary_bundle(FileSystem& fs,
                                                                            const path& folder) {
  for (int attempt = 0; attempt < 65536; ++attempt) {
    // The prefix and suffix must stay those of kTemporaryBundle, or the sweep would not recognise
    // what a killed save leaves. Six characters from 62 give about 56.8 billion names, so a clash
    // is rare.
    path p = folder / fmt::format(".marrowline-project-{}.tmp", random_alnum(6));
    auto fd = fs.create_exclusive(p, 0600);
    if (fd) {
      // A sweep removed the name before it was held: take another.
      if (!hold_temporary(*fd, p)) {
        (void)fs.close(*fd);
        continue;
      }
      return std::make_unique<TemporaryBundle>(fs, std::move(p), *fd);
    }
    // Only a taken name is worth another try; a missing permission would fail the same way again.
    if (fd.error() != std::errc::file_exists) return text_error(fd.error().message());
  }
  return text_error(std::make_error_code(std::errc::file_exists).message());
}

Result<void, TextError> write_bundle_archive(FileSystem& fs, const path& target,
                                             std::string_view name_text, WritePlan plan) {
  struct stat st {};
  // stat follows links, and a target that does not exist yet passes. An existing folder or device
  // is refused before a temporary file is made.
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return text_error("Project output must name a regular file.");
  }
  const path folder = folder_of(target);
  // Made in the target's own folder because a rename cannot cross file systems. It is declared
  // before the writer, so on an early return the descriptor outlives the writer that uses it.
  auto temp = create_temporary_bundle(fs, folder);
  if (!temp) return std::unexpected(temp.error());

  auto writer = ZipWriter::start(fs, (*temp)->fd(), dos_time_utc(std::time(nullptr)));
  if (!writer) return std::unexpected(writer.error());
  if (auto r = writer->add_bytes(kManifestEntry, std::move(plan.manifest_json)); !r) return r;
  if (auto r = writer->add_bytes(kProjectEntry, std::move(plan.project_json)); !r) return r;

  // An earlier bundle holding the source stays open until the archive is
  // written; it may be the target itself, replaced only by the rename.
  std::optional<ZipReader> earlier;
  if (plan.source) {
    const BundleAsset& asset = plan.source->asset;
    std::unique_ptr<ZipStreamSource> copy;
    if (plan.source->staged) {
      auto c = file_copy(*plan.source->staged, asset);
      if (!c) return std::unexpected(c.error());
      copy = std::move(*c);
    } else if (const auto* file = std::get_if<SourceFile>(plan.source->given)) {
      auto c = file_copy(file->path, asset);
      if (!c) return std::unexpected(c.error());
      copy = std::move(*c);
    } else {
      // Rendered audio has a staged path and was handled above, so given holds a FromBundle here;
      // std::get would throw on another kind.
      const auto& ref = std::get<FromBundle>(*plan.source->given).ref;
      auto opened = open_bundle_archive(ref.bundle_path);
      if (!opened) return std::unexpected(opened.error());
      earlier.emplace(std::move(*opened));
      auto index = earlier->locate(ref.entry);
      if (!index) return text_error(fmt::format("Bundled source missing: {}", index.error().text));
      auto entry = earlier->open_entry(*index);
      if (!entry) return std::unexpected(entry.error());
      auto shared = std::make_shared<ZipEntryStream>(std::move(*entry));
      // asset carries the size and digest from the reference, so an earlier bundle whose source
      // has changed since is refused instead of being copied under a new digest.
      copy = std::make_unique<VerifiedCopy>(
          [shared](std::span<std::byte> out) { return shared->read(out); }, asset);
    }
    if (auto r = writer->add_stream(asset.entry, std::move(copy)); !r) return r;
  }
  for (const StagedAsset& stem : plan.stems) {
    auto c = file_copy(stem.file, stem.asset);
    if (!c) return std::unexpected(c.error());
    if (auto r = writer->add_stream(stem.asset.entry, std::move(*c)); !r) return r;
  }

  // Readable like every other export; the temporary file was private.
  if (auto r = fs.set_mode((*temp)->fd(), kBundleMode); !r) return text_error(r.error().message());
  // Writes everything, then syncs the temporary file (the destination's commit).
  if (auto r = writer->finish(); !r) return r;
  earlier.reset();
  // A close can report a write error that came late, so its result is checked while the old target
  // is still in place.
  if (auto r = (*temp)->close(); !r) return r;

  // Up to this call the target has not been touched: an error further up leaves the former project
  // as it was and drops the temporary file.
  if (auto r = fs.rename((*temp)->file(), target); !r) {
    return text_error(fmt::format("Cannot publish {}: {}", name_text, r.error().message()));
  }
  (*temp)->mark_published();
  // The bundle is in place; a folder that cannot be synced only weakens
  // durability after a crash, so the save still succeeds.
  if (auto r = fs.sync_directory(folder); !r) {
    log_warn("bundle", [&] {
      return fmt::format("saved {} but could not sync its folder: {}", name_text,
                         r.error().message());
    });
  }
  return {};
}

}  // namespace

// ---- names and assets ----------------------------------------------------------

std::string random_uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  random_bytes(b);
  // Version 4 sits in the high half of byte 6 and the variant bits 10 at the top of byte 8: 0xAB
  // in byte 6 becomes 0x4B, 0xFF in byte 8 becomes 0xBF. The other 122 bits stay random.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  const std::string hex = to_hex(b);
  // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at positions 8, 13, 18 and 23, where
  // is_staged_wav_name looks for them.
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                     hex.substr(16, 4), hex.substr(20));
}

path ensure_bundle_extension(const path& p) {
  const std::string ext = p.extension().string();
  // The comparison ignores case, so song.MLNPROJ is kept as it is. Another extension is replaced,
  // not extended: song.v2 becomes song.mlnproj. A bare dot at the end gives ext a size of 1 and is
  // replaced too.
  if (ext.size() > 1 && ascii_iequals(std::string_view(ext).substr(1), "mlnproj")) return p;
  path out = p;
  out.replace_extension("mlnproj");
  return out;
}

Result<std::string, TextError> source_file_name(const path& p) {
  const std::string name = p.filename().string();
  if (name.empty() || !is_valid_utf8(name)) {
    return text_error("The source audio file name is not valid UTF-8.");
  }
  return validate_original_name(name);
}

Result<BundleAsset, TextError> build_source_asset(std::string_view original_name,
                                                  std::uint64_t size, std::string digest) {
  if (size == 0 || size > kBundleAssetSizeLimit) {
    return text_error("Source audio size exceeds bundle limits.");
  }
  // Entry and media type both follow from the original name: take.FLAC goes to assets/source.flac,
  // a name without an extension to assets/source.bin.
  return BundleAsset{
      .entry = source_asset_entry(original_name),
      .original_name = std::string(original_name),
      .media_type = std::string(media_type_for_extension(source_asset_extension(original_name))),
      .size_bytes = size,
      .sha256 = std::move(digest),
  };
}

std::optional<BundleSourceRef> clone_bundle_source_info(const BundleFile& bundle) {
  // Copies the record so that a later save can take the source over from this bundle. No file is
  // opened here.
  if (!bundle.manifest.source) return std::nullopt;
  const BundleAsset& s = *bundle.manifest.source;
  return BundleSourceRef{bundle.path, s.entry, s.original_name, s.sha256, s.size_bytes};
}

// ---- the save ------------------------------------------------------------------

Result<BundleFile, TextError> save_project_bundle(const path& target,
                                                  const domain::MarrowlineProjectDocument& document,
                                                  BundleContent content,
                                                  const BundleSaveOptions& options) {
  FileSystem& fs = options.file_system ? *options.file_system : system_file_system();
  if (auto r = domain::check_project_document(document); !r) return std::unexpected(r.error());
  const path final_path = ensure_bundle_extension(target);
  // Through a link the file behind it is replaced, in its own folder; the
  // link and the path the caller keeps stay as they are.
  const auto destination = publish_destination(final_path);
  if (!destination) return text_error(destination.error().message());
  const path folder = folder_of(*destination);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    return text_error("The project folder does not exist.");
  }

  // What a killed save left in this folder; files held by a live save stay.
  (void)remove_leftovers(folder, [](std::string_view name) {
    return kTemporaryBundle.matches(name) || is_staged_wav_name(name);
  });

  // Destroyed when the function returns, so the staged files exist during the whole archive write
  // and are removed on each way out.
  StagedFiles staged(fs);
  std::optional<WritePlan::Source> source;
  if (content.source) {
    BundleSource& given = *content.source;
    if (const auto* file = std::get_if<SourceFile>(&given)) {
      // A regular file only, bounded before it is hashed.
      auto opened = detail::open_input_file(file->path);
      if (!opened) return std::unexpected(opened.error());
      const std::uint64_t size = opened->size();
      auto name = source_file_name(file->path);
      if (!name) return std::unexpected(name.error());
      if (size == 0 || size > kBundleAssetSizeLimit) {
        return text_error("Source audio size exceeds bundle limits.");
      }
      auto digest = bundle_file_sha256_hex(file->path, size);
      if (!digest) return std::unexpected(digest.error());
      auto asset = build_source_asset(*name, size, std::move(*digest));
      if (!asset) return std::unexpected(asset.error());
      source = WritePlan::Source{std::move(*asset), std::nullopt, &given};
    } else if (const auto* from = std::get_if<FromBundle>(&given)) {
      auto name = validate_original_name(from->ref.original_name);
      if (!name) return std::unexpected(name.error());
      auto asset = build_source_asset(*name, from->ref.size_bytes, from->ref.sha256);
      if (!asset) return std::unexpected(asset.error());
      source = WritePlan::Source{std::move(*asset), std::nullopt, &given};
    } else {
      auto& rendered = std::get<Rendered>(given);
      auto name = validate_original_name(rendered.name);
      if (!name) return std::unexpected(name.error());
      const path as_path(*name);
      std::string stored = *name;
      // The samples are staged as WAV, so the stored name must say so: take.flac becomes take.wav,
      // while take.WAV is kept.
      if (!ascii_iequals(as_path.extension().string(), ".wav")) {
        const std::string stem = as_path.stem().string();
        stored = fmt::format("{}.wav", stem.empty() ? "source" : stem);
      }
      auto staged_file = stage_wav(folder, "source", rendered.audio.buffer(), staged);
      if (!staged_file) return std::unexpected(staged_file.error());
      auto measured = measure_file(*staged_file);
      if (!measured) return std::unexpected(measured.error());
      auto asset = build_source_asset(stored, measured->first, std::move(measured->second));
      if (!asset) return std::unexpected(asset.error());
      source = WritePlan::Source{std::move(*asset), *staged_file, &given};
    }
  }

  std::map<std::string, StagedAsset> stems;
  const std::pair<std::string_view, const std::optional<pcm::SharedAudio>*> stem_inputs[] = {
      {"bass", &content.bass}, {"accompaniment", &content.accompaniment}};
  for (const auto& [name, buffer] : stem_inputs) {
    if (!buffer->has_value()) continue;
    auto file = stage_wav(folder, name, (*buffer)->buffer(), staged);
    if (!file) return std::unexpected(file.error());
    auto measured = measure_file(*file);
    if (!measured) return std::unexpected(measured.error());
    const bool bass = name == "bass";
    // The map sorts by name, so accompaniment is packed before bass although bass is staged first.
    stems.emplace(std::string(name),
                  StagedAsset{*file, BundleAsset{
                                         .entry = std::string(bass ? kBassStemEntry
                                                                   : kAccompanimentStemEntry),
                                         .original_name = bass ? "bass.wav" : "accompaniment.wav",
                                         .media_type = "audio/wav",
                                         .size_bytes = measured->first,
                                         .sha256 = std::move(measured->second),
                                     }});
  }

  // The changes below go into this copy; the caller's document keeps its own file name and path.
  domain::MarrowlineProjectDocument stored = domain::prepare_project_document_for_bundle(document);
  if (source) {
    stored.project.source_file_name = source->asset.original_name;
    // The facts of the recording name the file the bundle holds, as they do
    // once it is opened again: no path of this machine goes into the bundle,
    // and a save after opening writes the same.
    if (stored.project.audio_metadata) stored.project.audio_metadata->path = source->asset.original_name;
  }
  std::string project_json = domain::project_document_to_json(stored);
  // open_bundle reads this entry with the same 16 MiB limit, so a larger document could be saved
  // but not opened again.
  if (project_json.size() > kBundleProjectSizeLimit) {
    return text_error("Project document exceeds safe size limit.");
  }

  BundleManifest manifest;
  manifest.project_schema_version = stored.schema_version;
  manifest.project_size_bytes = project_json.size();
  // Size and digest are those of this exact text, so project_json must not change between here and
  // the archive.
  manifest.project_sha256 = sha256_hex(project_json);
  if (source) manifest.source = source->asset;
  for (const auto& [name, stem] : stems) manifest.stems.emplace(name, stem.asset);
  // open_bundle runs the same check, so a manifest that would fail there is refused here, before
  // the archive is begun.
  if (auto r = validate_bundle_manifest(manifest); !r) return std::unexpected(r.error());
  auto manifest_json = render_manifest_json(manifest);
  if (!manifest_json) return std::unexpected(manifest_json.error());

  const std::string name_text = final_path.filename().string();
  if (name_text.empty() || !is_valid_utf8(name_text)) return text_error("Invalid project path.");

  WritePlan plan{std::move(*manifest_json), std::move(project_json), std::move(source), {}};
  for (auto& [name, stem] : stems) plan.stems.push_back(std::move(stem));
  if (auto r = write_bundle_archive(fs, *destination, name_text, std::move(plan)); !r) {
    return std::unexpected(r.error());
  }
  // Gives back the path with its extension but with a link left unresolved, and the manifest as
  // written; the pair can be passed to decode_bundle_audio directly.
  return BundleFile{final_path, std::move(manifest)};
}

Result<path, TextError> save_project_bundle_path(const path& target,
                                                 const domain::MarrowlineProjectDocument& document,
                                                 BundleContent content,
                                                 const BundleSaveOptions& options) {
  // The same save, but the manifest is dropped and only the final path, extension included, is
  // kept.
  auto saved = save_project_bundle(target, document, std::move(content), options);
  if (!saved) return std::unexpected(saved.error());
  return std::move(saved->path);
}

}  // namespace mln::infra
