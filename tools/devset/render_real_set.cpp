// render-real-set OUT_DIR [--variants]: writes the set of songs people wrote,
// rendered with each soundfont: OUT_DIR/<font>/<song>/ song.mid, mix.wav,
// truth.json, and with --variants the changed copies in variants/. Lists the
// songs left out and why. Needs scripts/setup-devset.

#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "tools/devset/real_songs.hpp"
#include "tools/devset/render.hpp"
#include "tools/devset/variants.hpp"

int main(int argc, char** argv) {
  namespace devset = mln::devset;
  if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--variants")) {
    fmt::print(stderr, "usage: render-real-set OUT_DIR [--variants]\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  // real_songs fills this with the songs it turned down, each with its reason, and the loop below
  // lists them on stdout before rendering starts.
  std::vector<devset::RefusedSong> refused;
  const auto songs = devset::real_songs(&refused);
  for (const auto& r : refused) fmt::print("left out {}: {}\n", r.name, r.why);
  for (const auto& font : devset::real_set_fonts()) {
    // Each font is checked only when its turn comes, so a missing second font ends the run with 1
    // after the first font's songs are written.
    if (!std::filesystem::exists(font.path)) {
      fmt::print(stderr, "render-real-set: {} is missing (run scripts/setup-devset)\n", font.path.string());
      return 1;
    }
    for (const auto& song : songs) {
      const std::filesystem::path dir = out / font.name / song.name;
      // A folder that is already complete skips the render, so a rerun after a failure picks up
      // where the last one stopped.
      if (!devset::real_song_ready(dir) && !devset::write_real_song(song, dir, font.path)) {
        fmt::print(stderr, "render-real-set: rendering {} with {} failed\n", song.name, font.name);
        return 1;
      }
      // This also runs for songs skipped above, so a later run with --variants adds the copies
      // without rendering again. It reads mix.wav, so it has to follow the render.
      if (argc == 3 && !devset::write_variants(dir / "mix.wav", dir / "variants")) {
        fmt::print(stderr, "render-real-set: the variants of {} failed\n", song.name);
        return 1;
      }
      fmt::print("{} {:.2f} BPM {} {:.1f}-{:.1f} s, bar 1 at {:.3f} s, bass program {}\n", dir.string(), song.bpm,
                 devset::half_name(song.half), song.excerpt_start_s, song.excerpt_start_s + song.seconds,
                 song.downbeats.front(), song.bass_program);
      // Output to a pipe or file is held back in blocks; the flush shows each song as it is done.
      std::fflush(stdout);
    }
  }
  return 0;
}
