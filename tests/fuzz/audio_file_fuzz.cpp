// Fuzz target of audio decoding from a file: the file snapshot's I/O and the
// container hint. The first byte picks the file's extension.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/codec/audio_decode.hpp"
#include "tests/fuzz/fuzz_decode_limits.hpp"

namespace {

constexpr const char* kHints[] = {"wav", "aif", "aiff", "flac", "mp3", "ogg", "opus", "m4a", "bin", ""};

const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("mln-audio-file-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string hint = kHints[data[0] % std::size(kHints)];
  const auto path = folder() / (hint.empty() ? std::string("input") : "input." + hint);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  (void)mln::codec::decode_file(path, mln::fuzz::fuzz_decode_limits());
  std::filesystem::remove(path);
  return 0;
}
