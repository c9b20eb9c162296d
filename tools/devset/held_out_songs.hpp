#pragma once
// Songs of every kind of the beat figures, at other tempos, keys and seeds
// than the development set's, for the figures of songs no rule was tuned on.
// Names start "h"; each carries its kind as the set's songs do.

#include <vector>

#include "tools/devset/bass_songs.hpp"

namespace mln::devset {

std::vector<BassSong> held_out_songs();

}  // namespace mln::devset
