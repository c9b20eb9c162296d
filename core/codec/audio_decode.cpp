/*
 * Turns a file, an open snapshot or bytes in memory into one audio buffer. Each way in validates
 * the limits, has the AIFF chunk structure checked, rewinds the source and passes it to the shared
 * stream decoding step. The file path goes through the snapshot path, so both behave alike once
 * the file is open. Errors come back as values, and the first one ends the call.
 */
#include "core/codec/audio_decode.hpp"

#include <array>

#include "core/base/utf8_text.hpp"
#include "core/codec/aiff_chunks.hpp"
#include "core/codec/detail/stream_decoder.hpp"

namespace mln::codec {
namespace {

pcm::ChannelLayout layout_for(std::uint64_t channels) {
  if (channels == 1) return pcm::ChannelLayout::mono();
  if (channels == 2) return pcm::ChannelLayout::stereo();
  return pcm::ChannelLayout::multichannel(channels);
}

// The notes are written only once decoding has succeeded, so after a failure the caller's record
// is unchanged. The samples are moved, not copied, into the buffer.
std::expected<pcm::AudioBuffer, CodecError> run(ByteSource& source,
                                                const std::optional<std::string>& hint,
                                                const DecodeLimits& limits, EncoderGaps gaps,
                                                DecodeNotes* notes) {
  auto decoded = detail::decode_stream(source, hint, limits, gaps);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (notes != nullptr) *notes = DecodeNotes{.unreadable_stretches = decoded->unreadable_stretches};
  return pcm::AudioBuffer{
      .layout = layout_for(decoded->channels),
      .samples = std::move(decoded->samples),
      .sample_rate = decoded->sample_rate,
      .planar = false,
  };
}

}  // namespace

// Takes the text after the last dot with its case unchanged: "a.tar.gz" gives "gz", "song.MP3"
// gives "MP3", and ".flac" gives none because its dot starts the name.
std::optional<std::string> container_hint(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name == "." || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return std::nullopt;
  return ext;
}

std::expected<pcm::AudioBuffer, CodecError> decode_file(const std::filesystem::path& path,
                                                        const DecodeLimits& limits,
                                                        EncoderGaps gaps, DecodeNotes* notes) {
  // Checked before the file is opened, so bad limits are reported even when the path is bad too.
  if (auto r = validate_limits(limits); !r) return std::unexpected(r.error());
  auto snapshot = FileSnapshot::open(path, limits);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  return decode_file_snapshot(*snapshot, container_hint(path), limits, gaps, notes);
}

std::expected<pcm::AudioBuffer, CodecError> decode_file_snapshot(
    FileSnapshot& snapshot, const std::optional<std::string>& hint, const DecodeLimits& limits,
    EncoderGaps gaps, DecodeNotes* notes) {
  // Repeated here because callers can also enter with a snapshot they opened themselves.
  if (auto r = validate_limits(limits); !r) return std::unexpected(r.error());
  if (snapshot.length() >= 12) {
    if (auto r = check_aiff_chunks(snapshot); !r) return std::unexpected(r.error());
    // The chunk check leaves the position wherever it stopped; decoding has to begin at byte 0.
    if (auto r = snapshot.seek(SeekFrom::Start, 0); !r) {
      return std::unexpected(CodecError::io(r.error().text));
    }
  }
  return run(snapshot, hint, limits, gaps, notes);
}

std::expected<pcm::AudioBuffer, CodecError> decode_bytes(std::span<const std::byte> bytes,
                                                         const DecodeLimits& limits,
                                                         EncoderGaps gaps, DecodeNotes* notes) {
  if (auto r = validate_limits(limits); !r) return std::unexpected(r.error());
  // A size equal to the limit is accepted. This comes before anything is parsed.
  if (bytes.size() > limits.max_encoded_bytes) {
    return std::unexpected(
        CodecError::limit_exceeded("encoded byte count", bytes.size(), limits.max_encoded_bytes));
  }
  // The bytes are read in place: nothing is corrected in them (the AIFF size
  // field is presented unchanged), so no owned copy is needed.
  MemorySource source(bytes);
  if (auto r = check_aiff_chunks(source); !r) return std::unexpected(r.error());
  if (auto r = source.seek(SeekFrom::Start, 0); !r) {
    return std::unexpected(CodecError::io(r.error().text));
  }
  return run(source, std::nullopt, limits, gaps, notes);
}

}  // namespace mln::codec
