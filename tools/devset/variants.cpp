/*
 * Makes altered copies of one mix by running sox or ffmpeg once for each entry in a fixed table.
 * The start of a variant's name decides which program runs, and for gain, rate and MP3 the rest of
 * the name is the setting itself. Each copy is written under a temporary name and renamed when the
 * program succeeds. Copies that exist are skipped, and the first failure ends the run.
 */
#include "tools/devset/variants.hpp"

#include <cmath>

#include <fmt/format.h>

#include "tests/support/run_program.hpp"
#include "tools/devset/render.hpp"

namespace mln::devset {

namespace {

constexpr double kMixRate = 44100.0;
const std::filesystem::path kFfmpeg = "/usr/bin/ffmpeg";

// Whole samples at the mix's rate, so the truth moves by exactly this much.
double on_sample(double seconds) { return std::round(seconds * kMixRate) / kMixRate; }

}  // namespace

const std::vector<Variant>& variants() {
  // Built once, on the first call. The 0.913 s lead is rounded to 40263 samples, so lead_s holds
  // 0.912993 rather than the figure in the name.
  static const std::vector<Variant> all{
      {"silence-0.3", ".wav", on_sample(0.3)},   {"silence-1.1", ".wav", on_sample(1.1)},
      {"silence-0.913", ".wav", on_sample(0.913)}, {"gain-9", ".wav", 0.0},
      {"gain-12", ".wav", 0.0},                  {"rate-22050", ".wav", 0.0},
      {"rate-48000", ".wav", 0.0},               {"mp3-128", ".mp3", 0.0},
      {"mp3-192", ".mp3", 0.0},
  };
  return all;
}

std::filesystem::path variant_path(const std::filesystem::path& dir, const Variant& v) {
  return dir / (v.name + v.extension);
}

bool write_variants(const std::filesystem::path& mix, const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  for (const Variant& v : variants()) {
    const std::filesystem::path out = variant_path(dir, v);
    // Only existence is checked, so after the mix changes the old copies have to be deleted to be
    // made again.
    if (std::filesystem::exists(out)) continue;
    // Written beside and renamed, so a cut run leaves no half file behind.
    std::filesystem::path part = out;
    // The extension is repeated at the end, as in mp3-128.mp3.part.mp3, because both programs
    // choose the output format by it.
    part += ".part" + v.extension;
    // sox without dither (-D): the same input gives the same file.
    std::vector<std::string> args{kSox.string(), "-D", mix.string()};
    if (v.name.starts_with("silence-")) {
      // The s suffix makes sox count samples, not seconds: 0.3 s becomes 13230s.
      args.insert(args.end(), {part.string(), "pad", fmt::format("{}s", std::llround(v.lead_s * kMixRate))});
    } else if (v.name.starts_with("gain-")) {
      args.insert(args.end(), {part.string(), "gain", fmt::format("-{}", v.name.substr(5))});
    } else if (v.name.starts_with("rate-")) {
      // In sox an option applies to the file after it, so -r must stand before the output path to
      // set the new rate.
      args.insert(args.end(), {"-r", v.name.substr(5), part.string()});
    } else {
      // Any name without one of the prefixes above lands here and needs a four-character prefix
      // before its bit rate: mp3-128 gives 128k. The -y lets ffmpeg write over a part file left by
      // a cut run.
      args = {kFfmpeg.string(), "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", mix.string(),
              "-c:a",           "libmp3lame", "-b:a",       v.name.substr(4) + "k", part.string()};
    }
    const auto run = test::run_program(args);
    if (!run || run->exit_status != 0) return false;
    std::filesystem::rename(part, out, ec);
    if (ec) return false;
  }
  return true;
}

}  // namespace mln::devset
