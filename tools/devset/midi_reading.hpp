#pragma once
// Reading a Standard MIDI File (format 0 or 1, ticks per quarter note): its
// tempo map, time signatures and every note-on with the program its channel
// played at that moment. What the songs' truth is made from.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mln::devset {

struct MidiTempo {
  long tick = 0;
  long us_per_quarter = 500000;
};

struct MidiSignature {
  long tick = 0;
  int numerator = 4;
  int denominator = 4;
};

struct MidiNoteOn {
  long tick = 0;
  int channel = 0;  // 9 is the drum kit
  int pitch = 0;
  int velocity = 0;
  int program = 0;  // 0-based, the channel's at the note
};

struct MidiScore {
  int ticks_per_quarter = 480;
  std::vector<MidiTempo> tempos;         // sorted; one at tick 0 (120 BPM when the file has none there)
  std::vector<MidiSignature> signatures; // sorted; 4/4 at tick 0 when the file has none there
  std::vector<MidiNoteOn> notes;         // sorted by tick
  long last_tick = 0;                    // the last event's

  double seconds_at(long tick) const;
  long tick_at(double seconds) const;
};

// The file's bytes read; an error names what is wrong.
std::expected<MidiScore, std::string> read_midi(std::string_view bytes);

}  // namespace mln::devset
