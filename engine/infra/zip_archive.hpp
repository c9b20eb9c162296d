#pragma once
// The zip layer of project bundles, over libzip (kept out of this header).
//
//   ZipReader / ZipEntryStream   a bundle opened read-only, entries streamed
//   ZipStreamSource              content pulled while the archive is written
//   ZipWriter                    a new archive written into a descriptor that
//                                the caller created, through the FileSystem
//                                seam, with our own sync; libzip never makes
//                                a temporary file or renames anything
//   dos_time_utc                 a zip entry time from a wall-clock time

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/base/publish.hpp"
#include "core/base/result.hpp"

namespace mln::infra {

struct ZipEntryInfo {
  std::string name;        // the raw bytes of the name
  std::uint64_t size = 0;  // expanded size as the central directory declares it
};

// One entry being read, expanded. Must not outlive its ZipReader.
class ZipEntryStream {
 public:
  ZipEntryStream(ZipEntryStream&&) noexcept;
  ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
  ~ZipEntryStream();

  // Up to out.size() bytes; 0 at the end. Damaged data and checksum
  // failures are the archive reader's texts.
  Result<std::size_t, TextError> read(std::span<std::byte> out);

 private:
  friend class ZipReader;
  struct State;
  explicit ZipEntryStream(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

class ZipReader {
 public:
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  std::uint64_t entry_count() const noexcept;
  // The archive reader's text when the entry cannot be read.
  Result<ZipEntryInfo, TextError> entry(std::uint64_t index) const;
  // The index of the entry named exactly `name`, or the archive reader's text.
  Result<std::uint64_t, TextError> locate(std::string_view name) const;
  Result<ZipEntryStream, TextError> open_entry(std::uint64_t index) const;

 private:
  friend Result<ZipReader, TextError> open_bundle_archive(const std::filesystem::path& path);
  struct State;
  explicit ZipReader(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

// Opens a bundle read-only. Failures: the operating system's text when the
// file cannot be opened (or is not a regular file), else "Invalid Marrowline
// project bundle: {}" with the archive reader's text.
Result<ZipReader, TextError> open_bundle_archive(const std::filesystem::path& path);

// The content of a stored entry, pulled by the writer when it writes the
// archive. A failure of read() or finish() fails the whole archive, with the
// source's own text.
class ZipStreamSource {
 public:
  virtual ~ZipStreamSource() = default;
  // The expected length of the content.
  virtual std::uint64_t declared_size() const = 0;
  // Up to out.size() bytes; 0 at the end.
  virtual Result<std::size_t, TextError> read(std::span<std::byte> out) = 0;
  // Called once after read() returned 0, before the entry is completed.
  virtual Result<void, TextError> finish() = 0;
};

// A zip entry's modification time in DOS form.
struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  friend bool operator==(const DosTime&, const DosTime&) = default;
};

// `t` in UTC; 1980-01-01 00:00:00 when it falls outside the DOS range
// (1980 to 2107).
DosTime dos_time_utc(std::time_t t) noexcept;

class ZipWriter {
 public:
  // Starts an empty archive that will be written into `fd` (open for
  // writing, at offset 0) through `fs`. The caller keeps the descriptor.
  static Result<ZipWriter, TextError> start(FileSystem& fs, int fd, DosTime time);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  // A DEFLATE entry (the writer's default level) holding `bytes`.
  Result<void, TextError> add_bytes(std::string_view name, std::string bytes);
  // A stored entry whose content comes from `source` during finish().
  Result<void, TextError> add_stream(std::string_view name, std::unique_ptr<ZipStreamSource> source);

  // Writes every entry and the central directory, then syncs the descriptor.
  // The first failure's text: a source's, the operating system's, or the
  // archive writer's.
  Result<void, TextError> finish();

  struct State;  // opaque; public for the libzip callbacks

 private:
  explicit ZipWriter(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace mln::infra
