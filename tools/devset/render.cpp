#include "tools/devset/render.hpp"

#include <fstream>
#include <vector>

#include "tests/support/run_program.hpp"

namespace mln::devset {

bool renderer_available() {
  return std::filesystem::exists(kSoundfont) && test::program_installed(kFluidsynth);
}

bool render_midi(const std::filesystem::path& mid, const std::filesystem::path& wav, std::uint32_t rate,
                 const std::filesystem::path& soundfont, bool float_samples) {
  // Arguments go straight to the program, no shell between. A float file
  // reader may still clip past full scale, so the float render is quieter.
  const auto run = test::run_program({kFluidsynth.string(), "-ni", "-q", "-R", "1", "-C", "1", "-g",
                                      float_samples ? "0.1" : "0.5", "-r",
                                      std::to_string(rate), "-O", float_samples ? "float" : "s16", "-F", wav.string(),
                                      soundfont.string(), mid.string()});
  return run && run->exit_status == 0 && std::filesystem::exists(wav);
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
  return render_midi(mid, wav, rate) ? wav : std::filesystem::path{};
}

}  // namespace mln::devset
