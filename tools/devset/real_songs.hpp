#pragma once
// Songs people wrote, for the beat figures on music no rule was made from:
// MIDI songs from two Debian game packages (scripts/setup-devset), one
// excerpt of about a minute each, in 4/4 at one tempo, where a bass on a
// General MIDI bass program and the drum kit play. The truth (beats, bar
// lines, bar 1, tempo) is the file's own tempo map and bar grid, never
// anything heard in the audio.
//
//   real_songs(&refused)           the songs that qualify, each with its half
//   write_real_song(song, dir, sf) dir/song.mid, mix.wav (the excerpt rendered
//                                  with that soundfont), truth.json

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mln::devset {

inline const std::filesystem::path kOpenMsxDir = "/usr/share/games/openttd/baseset/openmsx";
inline const std::filesystem::path kFreedoomDir = "/usr/share/games/doom";

// Rules are tuned on one half and the figures reported on the other.
enum class Half { Tuning, Report };

struct RealSong {
  std::string name;    // "<package>-<song>", also the folder name
  std::string source;  // the file (or WAD and lump) it comes from
  Half half = Half::Tuning;
  std::string midi;    // the whole file's bytes
  double bpm = 0.0;
  double excerpt_start_s = 0.0;  // in the whole song, on a sample of the render
  double seconds = 0.0;
  int bass_program = 0;  // 1-based GM program, 33-40
  std::vector<double> beats;      // in the excerpt, from the first sound on
  std::vector<double> downbeats;  // the first is bar 1
};

struct RefusedSong {
  std::string name;
  std::string why;
};

// A lump of a WAD ("IWAD" or "PWAD": the lump count and the directory's
// offset; each directory entry a lump's offset, size and 8-character name),
// refused when it is a MUS lump, not MIDI.
std::expected<std::string, std::string> wad_lump(std::string_view wad, std::string_view name);

// Fixed order and halves; songs missing from the machine are refused.
std::vector<RealSong> real_songs(std::vector<RefusedSong>* refused = nullptr);

// Renders the whole song, keeps the excerpt. False when rendering failed.
bool write_real_song(const RealSong& song, const std::filesystem::path& dir, const std::filesystem::path& soundfont);

std::string_view half_name(Half half);

// The fonts the set is rendered with: FluidR3 and a second GM font.
struct SoundFont {
  std::string name;  // the folder of its renders
  std::filesystem::path path;
};
const std::vector<SoundFont>& real_set_fonts();

// The folder holds a rendered song (mix.wav and truth.json).
bool real_song_ready(const std::filesystem::path& dir);

}  // namespace mln::devset
