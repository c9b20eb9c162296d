#pragma once
// Hand-built AIFF and AIFF-C bytes, chunk by chunk, with every size field
// free to lie, for the chunk structure checks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mln::test {

struct AiffChunk {
  std::string id{};  // four characters
  std::vector<std::byte> body{};
  std::optional<std::uint32_t> size_field{};  // the true body size when unset
};

// "FORM" <size> "AIFF" (or "AIFC") followed by the chunks, each padded to an
// even length.
std::vector<std::byte> aiff_bytes(bool aifc, const std::vector<AiffChunk>& chunks,
                                  std::optional<std::uint32_t> form_size_field = std::nullopt);

// The common chunk (18 bytes; AIFF-C adds the compression type and an empty
// name). The rate is written as an 80-bit extended float.
AiffChunk aiff_comm(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits,
                    std::uint32_t sample_rate, bool aifc = false, const char* compression = "NONE");

// The sound chunk: offset 0, block size 0, then the sample bytes.
AiffChunk aiff_ssnd(std::span<const std::byte> samples);

// Big-endian 16-bit sample bytes.
std::vector<std::byte> pcm_s16_be(std::span<const std::int16_t> samples);

// A whole well-formed 16-bit file of `frames` frames of a ramp, optionally
// with a further chunk after the sound chunk.
std::vector<std::byte> aiff_s16_file(std::uint16_t channels, std::uint32_t frames,
                                     std::uint32_t sample_rate, bool aifc = false,
                                     bool chunk_after_sound = false);

}  // namespace mln::test
