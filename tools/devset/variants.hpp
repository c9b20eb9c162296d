#pragma once
// The same song changed in ways nobody hears: digital silence in front, a
// lower gain, another sample rate, MP3 coding. The beat grid, bar 1 and the
// key should stay where they were (the beats moved by the silence).

#include <filesystem>
#include <string>
#include <vector>

namespace mln::devset {

struct Variant {
  std::string name;      // also the file's stem
  std::string extension;  // ".wav" or ".mp3"
  double lead_s = 0.0;    // silence added in front, to the sample
};

// Three lengths of silence (one on no analysis frame), two gains, two
// rates, two MP3 bit rates.
const std::vector<Variant>& variants();

// `dir`/<name><extension> from a 44.1 kHz `mix`, made when missing (sox,
// ffmpeg). False when a program failed.
bool write_variants(const std::filesystem::path& mix, const std::filesystem::path& dir);

std::filesystem::path variant_path(const std::filesystem::path& dir, const Variant& v);

}  // namespace mln::devset
