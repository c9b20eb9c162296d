/*
 * Builds AIFF files in memory from the inside out: the helpers at the top append big-endian
 * numbers and four-character ids, the chunk builders use them to fill a body, and aiff_bytes wraps
 * the finished chunks in the FORM container. Sizes are taken from the bodies unless the caller
 * overrides them, so a wrong size field changes the declared length and never the bytes that
 * follow. aiff_s16_file runs the whole path for a 16-bit ramp.
 */
#include "tests/support/aiff_bytes.hpp"

#include <bit>

namespace mln::test {
namespace {

// Appends the low `bytes` bytes of v, highest first: 0x1234 with bytes = 2 gives 0x12, 0x34.
void put_be(std::vector<std::byte>& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
}

// An id is exactly four bytes: a shorter one is filled with spaces, a longer one is cut.
void put_id(std::vector<std::byte>& out, const std::string& id) {
  for (std::size_t i = 0; i < 4; ++i) {
    out.push_back(static_cast<std::byte>(i < id.size() ? id[i] : ' '));
  }
}

}  // namespace

std::vector<std::byte> aiff_bytes(bool aifc, const std::vector<AiffChunk>& chunks,
                                  std::optional<std::uint32_t> form_size_field) {
  std::vector<std::byte> body;
  put_id(body, aifc ? "AIFC" : "AIFF");
  for (const auto& c : chunks) {
    put_id(body, c.id);
    put_be(body, c.size_field.value_or(static_cast<std::uint32_t>(c.body.size())), 4);
    body.insert(body.end(), c.body.begin(), c.body.end());
    // The pad byte follows the real body length and is not counted in the chunk's size field, even
    // when that field is overridden.
    if (c.body.size() & 1) body.push_back(std::byte{0});
  }
  std::vector<std::byte> out;
  put_id(out, "FORM");
  // The FORM size covers the form type and all chunks with their pad bytes, but not the eight
  // bytes of "FORM" and the size itself.
  put_be(out, form_size_field.value_or(static_cast<std::uint32_t>(body.size())), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

AiffChunk aiff_comm(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits,
                    std::uint32_t sample_rate, bool aifc, const char* compression) {
  AiffChunk c{"COMM", {}, std::nullopt};
  put_be(c.body, channels, 2);
  put_be(c.body, frames, 4);
  put_be(c.body, bits, 2);
  // 80-bit extended: sign and 15-bit exponent, then a 64-bit mantissa with
  // an explicit leading one.
  const int width = 64 - std::countl_zero(static_cast<std::uint64_t>(sample_rate));
  // For 44100 the width is 16 bits, so the exponent is 16383 + 15 = 16398 and the mantissa is
  // 44100 shifted left by 48, which puts its top bit at bit 63. The rate must be above 0, as a
  // width of 0 would ask for a shift by 64.
  const std::uint16_t exponent = static_cast<std::uint16_t>(16383 + width - 1);
  const std::uint64_t mantissa = static_cast<std::uint64_t>(sample_rate) << (64 - width);
  put_be(c.body, exponent, 2);
  put_be(c.body, mantissa, 8);
  if (aifc) {
    put_id(c.body, compression);
    c.body.push_back(std::byte{0});  // empty Pascal string
    c.body.push_back(std::byte{0});  // its pad byte
  }
  return c;
}

AiffChunk aiff_ssnd(std::span<const std::byte> samples) {
  AiffChunk c{"SSND", {}, std::nullopt};
  put_be(c.body, 0, 4);
  put_be(c.body, 0, 4);
  c.body.insert(c.body.end(), samples.begin(), samples.end());
  return c;
}

std::vector<std::byte> pcm_s16_be(std::span<const std::int16_t> samples) {
  std::vector<std::byte> out;
  for (auto s : samples) put_be(out, static_cast<std::uint16_t>(s), 2);
  return out;
}

std::vector<std::byte> aiff_s16_file(std::uint16_t channels, std::uint32_t frames,
                                     std::uint32_t sample_rate, bool aifc,
                                     bool chunk_after_sound) {
  std::vector<std::int16_t> s;
  for (std::uint32_t f = 0; f < frames; ++f) {
    for (std::uint16_t c = 0; c < channels; ++c) {
      // The modulo keeps values within 0 to 19999, which fit 16 bits. Channels differ by 300:
      // frame 1 holds 11 and 311.
      s.push_back(static_cast<std::int16_t>((f * 11 + c * 300) % 20000));
    }
  }
  std::vector<AiffChunk> chunks;
  if (aifc) chunks.push_back(AiffChunk{"FVER", {std::byte{0xA2}, std::byte{0x80}, std::byte{0x51}, std::byte{0x40}}, std::nullopt});
  chunks.push_back(aiff_comm(channels, frames, 16, sample_rate, aifc));
  const auto data = pcm_s16_be(s);
  chunks.push_back(aiff_ssnd(data));
  if (chunk_after_sound) {
    // Fifteen characters, an odd length, so this chunk also gets a pad byte.
    const std::string note = "after the sound";
    AiffChunk anno{"ANNO", {}, std::nullopt};
    for (char ch : note) anno.body.push_back(static_cast<std::byte>(ch));
    chunks.push_back(anno);
  }
  return aiff_bytes(aifc, chunks);
}

}  // namespace mln::test
