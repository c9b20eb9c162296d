/*
 * Turns an audio buffer into a 16-bit WAV file on a path or an open descriptor. Every entry point
 * first has the buffer's shape checked, and the casts and size sums further on rely on those
 * bounds. The header then goes out with zero sizes, the samples follow through a small buffer, and
 * positioned writes fill in the sizes last. If a write fails, the same patching step records what
 * did reach the file, and the first error is the one returned.
 */
#include "core/codec/wav_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <system_error>

namespace mln::codec {
namespace {

constexpr std::size_t kOutputBufferBytes = 8192;
constexpr const char* kChannelText = "Only mono and stereo are supported for WAV export";
constexpr const char* kInvalidText =
    "WAV export needs a valid sample rate, complete channel frames, and RIFF-bounded length";

CodecError io_error(int err) { return CodecError::io(std::generic_category().message(err)); }

// Bytes are stored lowest first by shifting, so the result does not depend on the byte order of
// the machine.
void put_u16(std::uint8_t* at, std::uint16_t v) noexcept {
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

// Counts into `written` every byte that reached the file, also on failure.
bool write_all(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t& written,
               int& err) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // A signal arrived before anything was written, so the same range is tried again.
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    // A write may take fewer bytes than asked, so the loop moves on by what was accepted and
    // offers the rest.
    data += n;
    size -= static_cast<std::size_t>(n);
    written += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Writes at a given offset without moving the descriptor's own position, so patching the header
// leaves that position after the last sample.
bool pwrite_all(int fd, const std::uint8_t* data, std::size_t size, off_t offset, int& err) noexcept {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Writes through an 8192-byte buffer and remembers how many data bytes have
// reached the file, so a failed write can still leave a consistent header.
class BufferedFdWriter {
 public:
  explicit BufferedFdWriter(int fd) noexcept : fd_(fd) {}

  bool put(const std::uint8_t* data, std::size_t size) noexcept {
    while (size > 0) {
      // There is always room here, because a buffer that becomes full is flushed before the next
      // pass. The 44-byte header leaves space for 4074 samples in the first block.
      const std::size_t room = kOutputBufferBytes - used_;
      const std::size_t n = std::min(room, size);
      std::memcpy(buffer_.data() + used_, data, n);
      used_ += n;
      data += n;
      size -= n;
      if (used_ == kOutputBufferBytes && !flush()) return false;
    }
    return true;
  }

  bool flush() noexcept {
    if (used_ == 0) return true;
    const bool ok = write_all(fd_, buffer_.data(), used_, written_, error_);
    // The buffer is emptied on failure too; what did reach the file is already counted in
    // `written_`.
    used_ = 0;
    if (!ok) return false;
    return true;
  }

  std::uint64_t bytes_written() const noexcept { return written_; }
  int error() const noexcept { return error_; }

 private:
  int fd_;
  std::array<std::uint8_t, kOutputBufferBytes> buffer_{};
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  int error_ = 0;
};

// Patches the RIFF size (offset 4) and the data size (offset 40).
bool patch_sizes(int fd, off_t start, std::uint32_t data_bytes, int& err) noexcept {
  std::uint8_t riff[4];
  std::uint8_t data[4];
  // 36 is the header without its first 8 bytes. The sum cannot wrap, since the shape check keeps
  // the data size at 4294967166 or less.
  put_u32(riff, 36 + data_bytes);
  put_u32(data, data_bytes);
  return pwrite_all(fd, riff, 4, start + 4, err) && pwrite_all(fd, data, 4, start + 40, err);
}

std::expected<void, CodecError> write_checked(int fd, const pcm::AudioBuffer& buffer,
                                              const WavShape& shape) {
  // The sizes are patched relative to this offset, so the WAV data need not begin at byte 0 of the
  // file. A pipe fails here, before anything is written to it.
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  if (start < 0) return std::unexpected(io_error(errno));

  BufferedFdWriter out(fd);
  // Both size fields start at 0 and are filled in when the samples are out.
  WavShape unsized = shape;
  unsized.data_bytes = 0;
  auto header = wav_header_bytes(unsized);
  // With a data size of 0 the header function would still store 36 here, so this field has to be
  // cleared separately.
  put_u32(header.data() + 4, 0);

  auto fail = [&](int err) -> std::expected<void, CodecError> {
    // Finish the partial file with sizes for the samples that reached it, so
    // what stays on disk reads as a shorter but valid file; failures here
    // are moot.
    const std::uint64_t data_written =
        out.bytes_written() > kWavHeaderBytes ? out.bytes_written() - kWavHeaderBytes : 0;
    // A separate variable keeps a failed patch from replacing the error that is reported. Clearing
    // the lowest bit drops half a sample: 20001 bytes in the file are 19957 after the header and
    // are recorded as 19956.
    int ignored = 0;
    (void)patch_sizes(fd, start, static_cast<std::uint32_t>(data_written & ~std::uint64_t{1}),
                      ignored);
    return std::unexpected(io_error(err));
  };

  if (!out.put(header.data(), header.size())) return fail(out.error());

  const std::uint64_t channels = shape.channels;
  // The division leaves no remainder, because the shape check refused incomplete frames.
  const std::uint64_t frames = buffer.samples.size() / channels;
  const float* s = buffer.samples.data();
  // Planar input is read in interleaved order on the fly (channel 0 first),
  // which gives the bytes of an interleaved copy without making one.
  for (std::uint64_t f = 0; f < frames; ++f) {
    for (std::uint64_t c = 0; c < channels; ++c) {
      // For planar stereo with 2 frames the indices run 0, 2, 1, 3; interleaved input gives 0, 1,
      // 2, 3.
      const std::uint64_t index = buffer.planar ? c * frames + f : f * channels + c;
      const auto v = static_cast<std::uint16_t>(wav_sample_value(s[index]));
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v & 0xFF),
                                     static_cast<std::uint8_t>(v >> 8)};
      if (!out.put(bytes, 2)) return fail(out.error());
    }
  }
  // Sends the last, partly filled block. For an empty buffer this is the step that writes the
  // header.
  if (!out.flush()) return fail(out.error());
  int err = 0;
  if (!patch_sizes(fd, start, shape.data_bytes, err)) return std::unexpected(io_error(err));
  return {};
}

// Closes the descriptor when the scope ends, also if an exception passes through. Copying is
// disabled because two owners would close the same number twice.
class FdCloser {
 public:
  explicit FdCloser(int fd) noexcept : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  // Closes now, reporting a failure (a late write error surfaces here).
  int close() noexcept {
    const int fd = fd_;
    // Cleared before closing so that the destructor does not close the number again, when it may
    // already belong to another file.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
  }

 private:
  int fd_;
};

std::expected<void, CodecError> write_new_file(const std::filesystem::path& path,
                                               const pcm::AudioBuffer& buffer, int flags,
                                               mode_t mode) {
  // This must come before the open: the flags may include O_TRUNC, and a refused buffer would
  // otherwise empty an existing file.
  const auto shape = check_wav_shape(buffer.layout, buffer.sample_rate, buffer.samples.size());
  if (!shape) return std::unexpected(shape.error());
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(io_error(errno));
  FdCloser closer(fd);
  auto written = write_checked(fd, buffer, *shape);
  const int close_err = closer.close();
  // The write error takes precedence over a close error, as it came first.
  if (!written) return written;
  if (close_err != 0) return std::unexpected(io_error(close_err));
  return {};
}

}  // namespace

std::expected<WavShape, CodecError> check_wav_shape(const pcm::ChannelLayout& layout,
                                                    std::uint32_t sample_rate,
                                                    std::uint64_t sample_count) {
  const std::uint64_t channels = layout.channel_count();
  if (channels != 1 && channels != 2) {
    return std::unexpected(CodecError::unsupported_channel_layout(kChannelText));
  }
  // Computed in 64 bits so that an excessive rate is seen and not wrapped: 1073741824 Hz in stereo
  // gives 4294967296, which would be 0 in 32 bits.
  const std::uint64_t byte_rate = std::uint64_t{sample_rate} * channels * 2;
  // The count is compared before it is doubled, so even the largest 64-bit count is refused
  // without overflow.
  if (sample_rate == 0 || byte_rate > UINT32_MAX || sample_count % channels != 0 ||
      sample_count >= kWavSampleCountLimit) {
    return std::unexpected(CodecError::invalid_input(kInvalidText));
  }
  return WavShape{.channels = static_cast<std::uint16_t>(channels),
                  .sample_rate = sample_rate,
                  .byte_rate = static_cast<std::uint32_t>(byte_rate),
                  .block_align = static_cast<std::uint16_t>(channels * 2),
                  .data_bytes = static_cast<std::uint32_t>(sample_count * 2)};
}

std::array<std::uint8_t, kWavHeaderBytes> wav_header_bytes(const WavShape& shape) {
  std::array<std::uint8_t, kWavHeaderBytes> h{};
  std::memcpy(h.data() + 0, "RIFF", 4);
  put_u32(h.data() + 4, 36 + shape.data_bytes);
  std::memcpy(h.data() + 8, "WAVE", 4);
  std::memcpy(h.data() + 12, "fmt ", 4);
  // The length of the format fields that follow, from offset 20 up to the "data" tag at 36.
  put_u32(h.data() + 16, 16);
  put_u16(h.data() + 20, 1);
  put_u16(h.data() + 22, shape.channels);
  put_u32(h.data() + 24, shape.sample_rate);
  put_u32(h.data() + 28, shape.byte_rate);
  put_u16(h.data() + 32, shape.block_align);
  put_u16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put_u32(h.data() + 40, shape.data_bytes);
  return h;
}

std::int16_t wav_sample_value(float x) noexcept {
  // NaN has to be caught first: the comparison in std::max is false for it, so it would come out
  // as -1.0 and be written as -32768.
  if (std::isnan(x)) return 0;
  // The inverse of reading 16-bit input as s / 32768: a sample read from a
  // 16-bit file is written back as the integer it came from, so a stem
  // saved again keeps its bytes. The power-of-two scale is exact in float.
  const float y = std::round(std::min(1.0f, std::max(-1.0f, x)) * 32768.0f);
  // 1.0 scales to 32768, which does not fit in 16 bits, so the limit must be applied before the
  // cast.
  return static_cast<std::int16_t>(std::clamp(y, -32768.0f, 32767.0f));
}

std::expected<void, CodecError> write_wav_file(const std::filesystem::path& path,
                                               const pcm::AudioBuffer& buffer) {
  // The mode applies when the file is created; an existing file keeps its permissions.
  return write_new_file(path, buffer, O_CREAT | O_TRUNC, 0666);
}

std::expected<void, CodecError> write_wav_file_exclusive(const std::filesystem::path& path,
                                                         const pcm::AudioBuffer& buffer,
                                                         mode_t mode) {
  return write_new_file(path, buffer, O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

// An error that appears when the descriptor is closed is not seen here, so the caller has to check
// its own close.
std::expected<void, CodecError> write_wav_to_fd(int fd, const pcm::AudioBuffer& buffer) {
  const auto shape = check_wav_shape(buffer.layout, buffer.sample_rate, buffer.samples.size());
  if (!shape) return std::unexpected(shape.error());
  return write_checked(fd, buffer, *shape);
}

}  // namespace mln::codec
