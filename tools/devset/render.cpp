#include "tools/devset/render.hpp"

#include <fstream>
#include <vector>

#include "tests/support/run_program.hpp"

namespace mln::devset {

bool renderer_available() {
  return std::filesystem::exists(kSoundfont) && test::program_installed(kFluidsynth);
}

std::filesystem::path render_song(const MidiSong& song, const std::filesystem::path& stem, std::uint32_t rate) {
  std::filesystem::path mid = stem;
  mid += ".mid";
  std::filesystem::path wav = stem;
  wav += ".wav";
  {
    std::ofstream out(mid, std::ios::binary);
    out << midi_file(song);
    if (!out) return {};
  }
  // Arguments go straight to the program, no shell between.
  const auto run = test::run_program({kFluidsynth.string(), "-ni", "-q", "-g", "0.5", "-r", std::to_string(rate), "-F",
                                      wav.string(), kSoundfont.string(), mid.string()});
  if (!run || run->exit_status != 0 || !std::filesystem::exists(wav)) return {};
  return wav;
}

}  // namespace mln::devset
