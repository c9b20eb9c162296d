#pragma once
// Songs whose drums make the tempo hard to read: slow songs under dense
// hats, train beats (the snare on every "and", or kick and snare on every
// eighth), shuffles, and a fast rock beat. Reverb and chorus on, timing
// loosened by 10-20 ms. Names start "t4-" (slow songs, the half/double
// check) or "t5-" (drum feels read at 2:3 or 3:4); each kind comes at least
// twice, "-a" songs to tune on and "-b" songs to report.

#include <vector>

#include "tools/devset/bass_songs.hpp"

namespace mln::devset {

std::vector<BassSong> tempo_feel_songs();
// The same kinds at other tempos and seeds, for the held-out figures.
std::vector<BassSong> held_out_feel_songs();

}  // namespace mln::devset
