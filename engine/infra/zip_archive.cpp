/*
 * Reads and writes project bundles as zip archives through libzip. For reading,
 * open_bundle_archive hands a descriptor to libzip, and the resulting ZipReader looks entries up
 * by index or name and opens streams that depend on its archive. For writing, the add methods just
 * register content; finish() makes libzip pull it, through stream_callback for streamed entries,
 * and push the archive out through destination_callback. Both callbacks hold raw pointers into the
 * writer's heap-allocated State, which must therefore stay at one address until the archive is
 * closed or discarded. Calls run start, adds, then a single finish.
 */
#include "engine/infra/zip_archive.hpp"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "engine/infra/detail/input_file.hpp"

namespace mln::infra {
namespace {

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text belongs to the error object, so it is copied out before zip_error_fini releases it.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

// ---- reading ---------------------------------------------------------------

struct ZipEntryStream::State {
  zip_file_t* file = nullptr;
  ~State() {
    if (file != nullptr) zip_fclose(file);
  }
};

// The moves and destructors are defaulted here, not in the header, because unique_ptr needs the
// complete State to delete it. A moved-from stream has no State and may just be assigned to or
// destroyed.
ZipEntryStream::ZipEntryStream(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ZipEntryStream::ZipEntryStream(ZipEntryStream&&) noexcept = default;
ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&&) noexcept = default;
ZipEntryStream::~ZipEntryStream() = default;

Result<std::size_t, TextError> ZipEntryStream::read(std::span<std::byte> out) {
  // An empty span returns 0 without touching the entry, so a caller must pass room for at least
  // one byte to take 0 as the end.
  if (out.empty()) return std::size_t{0};
  const zip_int64_t n = zip_fread(state_->file, out.data(), out.size());
  // Read errors are kept on the entry's own handle, not on the archive.
  if (n < 0) return text_error(zip_file_strerror(state_->file));
  return static_cast<std::size_t>(n);
}

struct ZipReader::State {
  zip_t* archive = nullptr;
  ~State() {
    // Discarding closes the archive without writing anything back. Streams opened from it must be
    // gone by then.
    if (archive != nullptr) zip_discard(archive);
  }
};

ZipReader::ZipReader(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

std::uint64_t ZipReader::entry_count() const noexcept {
  const zip_int64_t n = zip_get_num_entries(state_->archive, 0);
  // libzip reports a missing archive as -1, which must not turn into a huge unsigned count.
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<ZipEntryInfo, TextError> ZipReader::entry(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(state_->archive, index, ZIP_FL_ENC_RAW, &st) != 0) {
    return text_error(zip_strerror(state_->archive));
  }
  // libzip flags the fields it could fill in. The archive may hold no error text when one is
  // absent, so the text for an inconsistent archive is used, and the name is never built from a
  // null pointer.
  if ((st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0 || st.name == nullptr) {
    return text_error(zip_code_text(ZIP_ER_INCONS));
  }
  return ZipEntryInfo{st.name, st.size};
}

Result<std::uint64_t, TextError> ZipReader::locate(std::string_view name) const {
  // A string_view need not end in a NUL byte, which libzip requires. The raw flag matches the
  // stored bytes without converting their encoding, as entry() reports them.
  const std::string z(name);
  const zip_int64_t index = zip_name_locate(state_->archive, z.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return text_error(zip_strerror(state_->archive));
  return static_cast<std::uint64_t>(index);
}

Result<ZipEntryStream, TextError> ZipReader::open_entry(std::uint64_t index) const {
  // With no flags set, libzip expands the data and verifies its checksum while it is read.
  zip_file_t* file = zip_fopen_index(state_->archive, index, 0);
  if (file == nullptr) return text_error(zip_strerror(state_->archive));
  auto state = std::make_unique<ZipEntryStream::State>();
  state->file = file;
  return ZipEntryStream(std::move(state));
}

Result<ZipReader, TextError> open_bundle_archive(const std::filesystem::path& path) {
  auto file = detail::open_input_file(path);
  if (!file) return std::unexpected(file.error());
  int error_code = 0;
  // On failure libzip leaves the descriptor alone, so it stays with `file`; release() is reached
  // only after success.
  zip_t* archive = zip_fdopen(file->fd(), ZIP_RDONLY, &error_code);
  if (archive == nullptr) {
    return text_error(
        fmt::format("Invalid Marrowline project bundle: {}", zip_code_text(error_code)));
  }
  // libzip works on its own duplicate and has closed ours.
  (void)file->release();
  auto state = std::make_unique<ZipReader::State>();
  state->archive = archive;
  return ZipReader(std::move(state));
}

// ---- writing ---------------------------------------------------------------

DosTime dos_time_utc(std::time_t t) noexcept {
  std::tm tm{};
  // tm_year counts from 1900, so 80 to 207 means 1980 to 2107, the span that seven bits of years
  // since 1980 can hold. The fallback date has year 0, month 1 and day 1, since zero is no valid
  // month or day.
  if (::gmtime_r(&t, &tm) == nullptr || tm.tm_year < 80 || tm.tm_year > 207) {
    return DosTime{0, static_cast<std::uint16_t>((1 << 5) | 1)};
  }
  // Seconds are stored in steps of two: 13:45:31 becomes 26624 + 1440 + 15 = 28079 and reads back
  // as 13:45:30.
  const auto time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  // tm_mon starts at 0, hence the + 1. For 2024-03-05 this gives 44 * 512 + 3 * 32 + 5 = 22629.
  const auto date =
      static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return DosTime{time, date};
}

// libzip keeps this object's address as callback data. Moving a ZipWriter moves just the pointer
// to it, so the address stays valid.
struct ZipWriter::State {
  // Both the file system and the descriptor are borrowed: they must stay usable through finish(),
  // and nothing here closes the descriptor.
  FileSystem* fs = nullptr;
  int fd = -1;
  DosTime time;
  zip_t* archive = nullptr;
  zip_error_t error;
  // The first failure of one of our callbacks, reported in place of
  // libzip's generic text.
  std::string failure;
  // libzip reads these bytes in place. A separate allocation per string keeps the addresses fixed
  // when the vector grows, even for short strings that store their text inline.
  std::vector<std::unique_ptr<std::string>> buffers;
  struct Stream {
    State* owner = nullptr;
    std::unique_ptr<ZipStreamSource> source;
    zip_error_t error;
    bool finished = false;
  };
  std::vector<std::unique_ptr<Stream>> streams;

  State() { zip_error_init(&error); }
  ~State() {
    // The archive goes first: discarding it frees its sources, which still call back into the
    // streams and this State.
    if (archive != nullptr) zip_discard(archive);
    for (auto& s : streams) zip_error_fini(&s->error);
    zip_error_fini(&error);
  }

  void fail(std::string text) {
    // Later failures are often consequences of the first, so they do not overwrite it.
    if (failure.empty()) failure = std::move(text);
  }
};

namespace {

// The archive destination: libzip writes, seeks and tells through here; the
// bytes go through the FileSystem seam.
zip_int64_t destination_callback(void* userdata, void* data, zip_uint64_t len,
                                 zip_source_cmd_t cmd) {
  auto* s = static_cast<ZipWriter::State*>(userdata);
  // Keeps the system's text for finish() and gives libzip the matching codes; -1 makes the running
  // operation fail.
  auto os_failure = [&](int error_number, int zip_code) -> zip_int64_t {
    s->fail(detail::os_error_text(error_number));
    zip_error_set(&s->error, zip_code, error_number);
    return -1;
  };
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    // libzip takes a read error with ENOENT to mean that the archive does not exist yet, and so
    // starts a new one.
    case ZIP_SOURCE_STAT:
      // A fresh archive: nothing to read back.
      zip_error_set(&s->error, ZIP_ER_READ, ENOENT);
      return -1;
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_REMOVE:
    // Rolling back does not undo writes: bytes already sent remain in the descriptor, which is the
    // caller's to deal with.
    case ZIP_SOURCE_ROLLBACK_WRITE: return 0;
    case ZIP_SOURCE_READ: return 0;
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL: return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
      if (::lseek(s->fd, 0, SEEK_SET) < 0) return os_failure(errno, ZIP_ER_SEEK);
      return 0;
    case ZIP_SOURCE_WRITE: {
      auto r = s->fs->write_all(s->fd, std::span(static_cast<const std::byte*>(data),
                                                 static_cast<std::size_t>(len)));
      if (!r) return os_failure(r.error().value(), ZIP_ER_WRITE);
      // write_all reports success or failure, not a partial count, so success means the full
      // length.
      return static_cast<zip_int64_t>(len);
    }
    // libzip moves back to complete an entry's header once its data is written. The macro checks
    // that the argument block is large enough and sets the error itself when it is not.
    case ZIP_SOURCE_SEEK_WRITE: {
      auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &s->error);
      if (args == nullptr) return -1;
      if (::lseek(s->fd, static_cast<off_t>(args->offset), args->whence) < 0) {
        return os_failure(errno, ZIP_ER_SEEK);
      }
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
      const off_t at = ::lseek(s->fd, 0, SEEK_CUR);
      if (at < 0) return os_failure(errno, ZIP_ER_TELL);
      return static_cast<zip_int64_t>(at);
    }
    case ZIP_SOURCE_COMMIT_WRITE: {
      // The sync runs inside zip_close, so its failure also makes finish() fail.
      auto r = s->fs->sync(s->fd);
      if (!r) return os_failure(r.error().value(), ZIP_ER_WRITE);
      return 0;
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// One streamed entry: libzip pulls its content while writing the archive.
zip_int64_t stream_callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* stream = static_cast<ZipWriter::State::Stream*>(userdata);
  auto failure = [&](TextError e) -> zip_int64_t {
    // A libzip error carries just codes, so the source's own text is kept in the owning State for
    // finish() to return.
    stream->owner->fail(std::move(e.text));
    zip_error_set(&stream->error, ZIP_ER_READ, 0);
    return -1;
  };
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_READABLE;
    // Opening does not rewind the source, so its content can be pulled once.
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &stream->error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = stream->source->declared_size();
      // libzip ignores a field whose valid bit is not set.
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_READ: {
      // Further reads after the end return 0 without calling the source, which keeps finish() to a
      // single call.
      if (stream->finished) return 0;
      auto n = stream->source->read(std::span(static_cast<std::byte*>(data),
                                              static_cast<std::size_t>(len)));
      if (!n) return failure(std::move(n.error()));
      if (*n == 0) {
        // Set before finish() runs, so a failed finish() is not repeated either.
        stream->finished = true;
        if (auto r = stream->source->finish(); !r) return failure(std::move(r.error()));
      }
      return static_cast<zip_int64_t>(*n);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&stream->error, data, len);
    default: zip_error_set(&stream->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

}  // namespace

ZipWriter::ZipWriter(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter, TextError> ZipWriter::start(FileSystem& fs, int fd, DosTime time) {
  auto state = std::make_unique<State>();
  state->fs = &fs;
  state->fd = fd;
  state->time = time;
  zip_error_t error;
  zip_error_init(&error);
  // The State's address survives the later move into the ZipWriter.
  zip_source_t* destination = zip_source_function_create(destination_callback, state.get(), &error);
  if (destination == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text_error(std::move(text));
  }
  zip_t* archive = zip_open_from_source(destination, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    // A successful open hands the destination to the archive; after a failed one it is still ours
    // to free. That must happen while State is alive, because freeing calls destination_callback.
    zip_source_free(destination);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text_error(std::move(text));
  }
  zip_error_fini(&error);
  state->archive = archive;
  return ZipWriter(std::move(state));
}

namespace {

Result<void, TextError> add_entry(ZipWriter::State& s, std::string_view name, zip_source_t* source,
                                  zip_int32_t method) {
  const std::string z(name);
  // Adding passes ownership of the source to the archive only on success, hence the free below.
  // Without an overwrite flag, a name that is already present is an error.
  const zip_int64_t index = zip_file_add(s.archive, z.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return text_error(zip_strerror(s.archive));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  // Unix permissions rw-r--r--: without them unzip makes the files
  // world-writable.
  constexpr zip_uint32_t kRegularFile0644 = (S_IFREG | 0644u) << 16;
  // From here the archive owns the source, so a failure must not free it again. The mode sits in
  // the upper 16 bits of the attributes: 0x81A4 becomes 0x81A40000.
  if (zip_set_file_compression(s.archive, i, method, 0) != 0 ||
      zip_file_set_dostime(s.archive, i, s.time.time, s.time.date, 0) != 0 ||
      zip_file_set_external_attributes(s.archive, i, 0, ZIP_OPSYS_UNIX, kRegularFile0644) != 0) {
    return text_error(zip_strerror(s.archive));
  }
  return {};
}

}  // namespace

Result<void, TextError> ZipWriter::add_bytes(std::string_view name, std::string bytes) {
  State& s = *state_;
  s.buffers.push_back(std::make_unique<std::string>(std::move(bytes)));
  const std::string& held = *s.buffers.back();
  // The final 0 tells libzip not to free the bytes, which `held` keeps alive until the State goes.
  zip_source_t* source = zip_source_buffer(s.archive, held.data(), held.size(), 0);
  if (source == nullptr) return text_error(zip_strerror(s.archive));
  return add_entry(s, name, source, ZIP_CM_DEFLATE);
}

Result<void, TextError> ZipWriter::add_stream(std::string_view name,
                                              std::unique_ptr<ZipStreamSource> source) {
  State& s = *state_;
  auto stream = std::make_unique<State::Stream>();
  stream->owner = &s;
  stream->source = std::move(source);
  zip_error_init(&stream->error);
  State::Stream* raw = stream.get();
  // Stored before libzip learns of it, so the raw pointer stays valid even when adding the entry
  // fails and the source is freed.
  s.streams.push_back(std::move(stream));
  zip_source_t* zs = zip_source_function(s.archive, stream_callback, raw);
  if (zs == nullptr) return text_error(zip_strerror(s.archive));
  return add_entry(s, name, zs, ZIP_CM_STORE);
}

Result<void, TextError> ZipWriter::finish() {
  State& s = *state_;
  if (zip_close(s.archive) == 0) {
    // A successful close has already freed the archive, so clearing the pointer stops the
    // destructor from discarding it again.
    s.archive = nullptr;
    return {};
  }
  // The text is copied before the discard, which destroys the archive that holds it. A failed
  // close leaves the archive open, so it has to be discarded here.
  std::string text = !s.failure.empty() ? s.failure : std::string(zip_strerror(s.archive));
  zip_discard(s.archive);
  s.archive = nullptr;
  return text_error(std::move(text));
}

}  // namespace mln::infra
