/*
 * Builds a zip archive in a string, one local record after another, while a second string collects
 * the matching central directory entries. The directory is appended last, followed by the end
 * record that points back to it. Two small helpers move such byte strings to and from disk.
 */
#include "tests/support/zip_bytes.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mln::test {
namespace {

// The reflected CRC-32 that zip uses, one table lookup a byte. The table is built on the first
// call; empty data gives 0.
std::uint32_t crc32(const std::string& data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char ch : data) c = table[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace

// Content is stored uncompressed, and its checksum and compressed size describe the real bytes.
// Only the uncompressed size can be overridden. Names and entries are taken as given, so
// duplicates stay.
std::string build_zip(const std::vector<ZipTestEntry>& entries) {
  std::string out;
  std::string central;
  for (const ZipTestEntry& e : entries) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32(e.content);
    const std::uint64_t size = e.declared_size.value_or(e.content.size());
    // 0xFFFFFFFF itself counts as too large, because in a 32-bit size field that value means "look
    // in the ZIP64 field".
    const bool zip64 = size >= 0xFFFFFFFFull;
    std::string extra;
    if (zip64) {
      put16(extra, 0x0001);
      put16(extra, 16);
      // ZIP64 fixes this order: uncompressed size, then compressed size. Their 16 bytes match the
      // length written above. Since both are present, both 32-bit fields must hold the marker.
      put64(extra, size);
      put64(extra, e.content.size());
    }
    const std::uint32_t size32 = zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
    const std::uint32_t comp32 = zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.content.size());
    // Version needed to extract: 4.5 for ZIP64, otherwise 2.0.
    const std::uint16_t version = zip64 ? 45 : 20;

    put32(out, 0x04034b50);
    put16(out, version);
    put16(out, 0);  // flags
    put16(out, 0);  // stored
    put16(out, 0);  // time
    put16(out, 0x21);  // 1980-01-01
    put32(out, crc);
    put32(out, comp32);
    put32(out, size32);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, static_cast<std::uint32_t>(extra.size()));
    out += e.name;
    out += extra;
    out += e.content;

    put32(central, 0x02014b50);
    // The high byte names the host system, 3 for Unix; the low byte is the version.
    put16(central, (3u << 8) | version);
    put16(central, version);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, comp32);
    put32(central, size32);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, static_cast<std::uint32_t>(extra.size()));
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    // Where the local header starts, taken before it was written; readers go from the directory to
    // the data through it.
    put32(central, offset);
    central += e.name;
    central += extra;
  }
  // Must be taken before the directory is appended, as the end record stores its starting
  // position.
  const std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // Entries on this disk, then in total; the two are equal in a single-part archive. The fields
  // hold 16 bits.
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

// Binary mode keeps line-feed bytes from being translated on Windows. A failed open leaves the
// stream failed, so the one check after the write covers it too.
void write_bytes_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

// An empty file gives an empty string; only a failed open throws.
std::string read_bytes_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace mln::test
