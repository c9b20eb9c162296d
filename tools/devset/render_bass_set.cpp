// render-bass-set OUT_DIR [--long]: writes the transcription development set,
// one folder per song (song.mid, mix.wav, bass.wav, truth_notes.csv,
// truth.json); with --long also the 3-minute song. Needs fluidsynth and the
// General MIDI soundfont (scripts/setup-devset).

#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "tools/devset/bass_songs.hpp"
#include "tools/devset/render.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--long")) {
    fmt::print(stderr, "usage: render-bass-set OUT_DIR [--long]\n");
    return 2;
  }
  if (!mln::devset::renderer_available()) {
    fmt::print(stderr, "render-bass-set: fluidsynth or the soundfont is missing (run scripts/setup-devset)\n");
    return 1;
  }
  const std::filesystem::path out = argv[1];
  auto songs = mln::devset::bass_songs();
  if (argc == 3) songs.push_back(mln::devset::long_bass_song());
  for (const auto& song : songs) {
    if (!mln::devset::write_bass_song(song, out / song.name)) {
      fmt::print(stderr, "render-bass-set: rendering {} failed\n", song.name);
      return 1;
    }
    fmt::print("{}\n", (out / song.name).string());
  }
  return 0;
}
