/*
 * Turns a MidiSong into the bytes of a MIDI file. midi_file first gathers events at absolute
 * ticks, in whatever order the song lists them, then sorts them and writes each as the distance
 * from the one before. The track is built in its own buffer because its length has to precede it
 * in the file.
 */
#include "tools/devset/midi_song.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace mln::devset {

namespace {

constexpr int kTicksPerBeat = 480;

void put_u32(std::string& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xff));
}

// Fills seven bits at a time from the low end and emits them backwards, with the top bit set on
// each byte but the last: 480 becomes 83 60 in hex. Five bytes cover 32 bits.
void put_varlen(std::string& b, std::uint32_t v) {
  char bytes[5];
  int n = 0;
  bytes[n++] = static_cast<char>(v & 0x7f);
  while (v >>= 7) bytes[n++] = static_cast<char>((v & 0x7f) | 0x80);
  while (n) b.push_back(bytes[--n]);
}

}  // namespace

std::string midi_file(const MidiSong& song) {
  struct Event {
    std::uint32_t tick;
    int order;  // note-offs before note-ons at the same tick
    std::string bytes;
  };
  const double beat_s = 60.0 / song.bpm;
  // At 120 BPM, 0.25 s gives tick 240; times before 0 land on tick 0.
  const auto tick = [&](double s) {
    return static_cast<std::uint32_t>(std::lround(std::max(s, 0.0) / beat_s * kTicksPerBeat));
  };
  std::vector<Event> events;
  for (std::size_t ch = 0; ch < song.programs.size(); ++ch) {
    events.push_back({0, 0, {static_cast<char>(0xc0 | ch), static_cast<char>(song.programs[ch])}});
    // 8192 is no bend: 50 cents gives 10240, sent as 0 then 80. The clamp keeps +200 cents within
    // 14 bits.
    const int bend = std::clamp(8192 + static_cast<int>(std::lround(song.cents / 200.0 * 8192.0)), 0, 16383);
    events.push_back({0, 0, {static_cast<char>(0xe0 | ch), static_cast<char>(bend & 0x7f), static_cast<char>(bend >> 7)}});
  }
  for (const auto& [controller, value] : {std::pair{91, song.reverb}, std::pair{93, song.chorus}}) {
    if (value < 0 || value > 127) continue;
    // At least ten channels, so channel 9 is reached even with few programs.
    for (std::size_t ch = 0; ch < std::max<std::size_t>(song.programs.size(), 10); ++ch) {
      events.push_back({0, 0, {static_cast<char>(0xb0 | ch), static_cast<char>(controller), static_cast<char>(value)}});
    }
  }
  for (const MidiNote& n : song.notes) {
    const char ch = static_cast<char>(n.channel);
    events.push_back({tick(n.start_s), 2, {static_cast<char>(0x90 | ch), static_cast<char>(n.pitch), static_cast<char>(n.velocity)}});
    events.push_back({tick(n.end_s), 1, {static_cast<char>(0x80 | ch), static_cast<char>(n.pitch), 0}});
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  // 120 BPM gives 500000, sent as three bytes, high byte first.
  const auto us_per_beat = static_cast<std::uint32_t>(std::lround(beat_s * 1e6));
  std::string track = std::string("\x00\xff\x51\x03", 4);
  track.push_back(static_cast<char>((us_per_beat >> 16) & 0xff));
  track.push_back(static_cast<char>((us_per_beat >> 8) & 0xff));
  track.push_back(static_cast<char>(us_per_beat & 0xff));
  std::uint32_t now = 0;
  for (const Event& e : events) {
    put_varlen(track, e.tick - now);
    now = e.tick;
    track += e.bytes;
  }
  track += std::string("\x00\xff\x2f\x00", 4);
  std::string file = "MThd";
  put_u32(file, 6);
  file += std::string("\x00\x00\x00\x01", 4);
  file.push_back(static_cast<char>(kTicksPerBeat >> 8));
  file.push_back(static_cast<char>(kTicksPerBeat & 0xff));
  file += "MTrk";
  put_u32(file, static_cast<std::uint32_t>(track.size()));
  file += track;
  return file;
}

}  // namespace mln::devset
