#pragma once
// Songs on which the beat's phase, the grid's period or bar 1 is easy to get
// wrong, each tagged with the kind of trouble it holds (`BassSong::kind`):
//
//   "1 phase"  sixteenth funk whose first attack is on an "and", alone and
//              with 0.3 s of silence in front
//   "2 accents"  a guitar stabbing every "and" louder than the beats
//   "3 period"  100 BPM lines dense in sixteenths
//   "6 bar 1"  a first bar the note detector misses, drums and chords before
//              the bass, the bass alone before the drums
//
// Some have loose timing (10-20 ms) and reverb and chorus on.

#include <vector>

#include "tools/devset/bass_songs.hpp"

namespace mln::devset {

std::vector<BassSong> phase_songs();

}  // namespace mln::devset
