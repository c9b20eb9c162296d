/*
 * Parses the bytes of a Standard MIDI File into a MidiScore and converts between ticks and seconds
 * over its tempo map. A cursor that cannot run past the input feeds one pass over the tracks,
 * which gathers tempos, signatures, program changes and note-ons separately. They are then sorted
 * by tick, given defaults at tick 0 where needed, and merged so that each note carries its
 * channel's program. Both conversions rely on the tempos being sorted.
 */
#include "tools/devset/midi_reading.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include <fmt/format.h>

namespace mln::devset {

namespace {

// A forward cursor over bytes it does not own, so the input must outlive it and the views it hands
// out. at_ never exceeds the size, because seek() and take() clamp.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool done() const { return at_ >= bytes_.size(); }
  std::size_t at() const { return at_; }
  void seek(std::size_t at) { at_ = std::min(at, bytes_.size()); }
  // The subtraction is unsigned and cannot wrap only because at_ stays within the size.
  bool has(std::size_t n) const { return bytes_.size() - at_ >= n; }

  // Going through unsigned char keeps a 0xff byte at 255, distinct from the -1 that means the end.
  int byte() { return done() ? -1 : static_cast<unsigned char>(bytes_[at_++]); }
  std::uint32_t big_endian(int n) {
    std::uint32_t v = 0;
    // Missing bytes count as zero, so a header cut short ends up with division 0 and is refused in
    // read_midi().
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<std::uint32_t>(std::max(byte(), 0));
    return v;
  }
  // A variable-length quantity: at most 4 bytes.
  long varlen() {
    long v = 0;
    for (int i = 0; i < 4; ++i) {
      const int b = byte();
      if (b < 0) return -1;
      // Seven bits per byte, high group first: 0x81 0x48 gives (1 << 7) | 72 = 200.
      v = (v << 7) | (b & 0x7f);
      if ((b & 0x80) == 0) return v;
    }
    // A fourth byte that still has its top bit set is an error, reported like running out of
    // input.
    return -1;
  }
  std::string_view take(std::size_t n) {
    n = std::min(n, bytes_.size() - at_);
    const std::string_view out = bytes_.substr(at_, n);
    at_ += n;
    return out;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

struct ProgramChange {
  long tick;
  int channel;
  int program;
};

}  // namespace

// Adds up whole tempo stretches before the tick, then the remainder. With 480 ticks per quarter,
// 500000 us from tick 0 and 1000000 us from tick 960, tick 1440 is 1.0 + 1.0 = 2.0 s. Of several
// tempos at one tick the last wins, as the earlier ones span no ticks.
double MidiScore::seconds_at(long tick) const {
  double s = 0.0;
  long from = 0;
  long us = 500000;
  for (const MidiTempo& t : tempos) {
    if (t.tick >= tick) break;
    s += static_cast<double>(t.tick - from) * static_cast<double>(us) / ticks_per_quarter / 1e6;
    from = t.tick;
    us = t.us_per_quarter;
  }
  return s + static_cast<double>(tick - from) * static_cast<double>(us) / ticks_per_quarter / 1e6;
}

// Finds the first tick that is not earlier than the given time, so it rounds up: at 480 ticks per
// quarter and 120 BPM, 0.001 s is 0.96 ticks and gives 1. Zero or negative times give 0.
long MidiScore::tick_at(double seconds) const {
  // The bound starts at 1 or more so that doubling can grow it past the last event.
  long lo = 0, hi = std::max(last_tick, 1L);
  while (seconds_at(hi) < seconds) hi *= 2;
  while (lo < hi) {
    const long mid = lo + (hi - lo) / 2;
    if (seconds_at(mid) < seconds) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::expected<MidiScore, std::string> read_midi(std::string_view bytes) {
  Reader r(bytes);
  if (r.take(4) != "MThd") return std::unexpected("not a Standard MIDI File (no MThd)");
  const std::uint32_t header_length = r.big_endian(4);
  // Taken from the declared length, so that extra fields in a longer header are skipped.
  const std::size_t header_end = r.at() + header_length;
  const std::uint32_t format = r.big_endian(2);
  const std::uint32_t tracks = r.big_endian(2);
  const std::uint32_t division = r.big_endian(2);
  if (format > 1) return std::unexpected(fmt::format("MIDI format {} is not read", format));
  if (division == 0 || (division & 0x8000) != 0) return std::unexpected("SMPTE time division is not read");
  r.seek(header_end);

  MidiScore score;
  score.ticks_per_quarter = static_cast<int>(division);
  std::vector<ProgramChange> programs;
  // Events of one tick keep the order of their tracks, so a program change
  // written before a note at the same tick applies to it.
  std::vector<std::tuple<long, std::uint32_t, std::size_t, MidiNoteOn>> notes;
  for (std::uint32_t track = 0; track < tracks && !r.done(); ++track) {
    if (!r.has(8)) break;
    const std::string_view id = r.take(4);
    const std::uint32_t length = r.big_endian(4);
    const std::size_t end = std::min(r.at() + length, bytes.size());
    if (id != "MTrk") {
      r.seek(end);
      continue;
    }
    long tick = 0;
    int running = 0;
    while (r.at() < end) {
      const long delta = r.varlen();
      if (delta < 0) return std::unexpected(fmt::format("track {}: a bad delta time", track));
      tick += delta;
      // Counted before the event is looked at, so the end-of-track event's delta extends the score
      // too.
      score.last_tick = std::max(score.last_tick, tick);
      int status = r.byte();
      // A track that stops here keeps the notes already read, unlike a bad delta time, which fails
      // the file.
      if (status < 0) break;
      if (status == 0xff) {
        const int type = r.byte();
        const long n = r.varlen();
        if (n < 0) return std::unexpected(fmt::format("track {}: a bad meta event", track));
        const std::string_view data = r.take(static_cast<std::size_t>(n));
        if (type == 0x51 && data.size() == 3) {
          const long us = (static_cast<unsigned char>(data[0]) << 16) | (static_cast<unsigned char>(data[1]) << 8) |
                          static_cast<unsigned char>(data[2]);
          if (us > 0) score.tempos.push_back({tick, us});
        } else if (type == 0x58 && data.size() >= 2) {
          // The denominator is stored as a power of two: 6/8 comes as 6 and 3, and 1 << 3 is 8.
          score.signatures.push_back({tick, static_cast<unsigned char>(data[0]), 1 << (data[1] & 0x0f)});
        } else if (type == 0x2f) {
          break;
        }
        continue;
      }
      if (status == 0xf0 || status == 0xf7) {
        const long n = r.varlen();
        if (n < 0) return std::unexpected(fmt::format("track {}: a bad system exclusive event", track));
        r.take(static_cast<std::size_t>(n));
        continue;
      }
      int first;
      // Data bytes have the top bit clear, so such a byte here reuses the last status. After 90 3C
      // 64, a delta and 3E 64 start pitch 62 on the same channel.
      if (status & 0x80) {
        running = status;
        first = r.byte();
      } else {
        if (running == 0) return std::unexpected(fmt::format("track {}: running status with no status", track));
        first = status;
        status = running;
      }
      const int kind = status & 0xf0;
      const int channel = status & 0x0f;
      // Program change and channel pressure carry one data byte; reading a second would swallow
      // the next delta time.
      const int second = kind == 0xc0 || kind == 0xd0 ? 0 : r.byte();
      if (first < 0 || second < 0) break;
      if (kind == 0xc0) {
        programs.push_back({tick, channel, first});
      } else if (kind == 0x90 && second > 0) {
        // Velocity 0 means note-off in MIDI. The program stays 0 until every track has been read,
        // since another track may set it.
        notes.emplace_back(tick, track, r.at(), MidiNoteOn{tick, channel, first, second, 0});
      }
    }
    // Moves to the declared end even if the track ended early or its last event read beyond it.
    r.seek(end);
  }
  std::stable_sort(score.tempos.begin(), score.tempos.end(),
                   [](const MidiTempo& a, const MidiTempo& b) { return a.tick < b.tick; });
  // Must follow the sort, as front() has to be the earliest tempo.
  if (score.tempos.empty() || score.tempos.front().tick > 0) score.tempos.insert(score.tempos.begin(), MidiTempo{});
  std::stable_sort(score.signatures.begin(), score.signatures.end(),
                   [](const MidiSignature& a, const MidiSignature& b) { return a.tick < b.tick; });
  if (score.signatures.empty() || score.signatures.front().tick > 0) {
    score.signatures.insert(score.signatures.begin(), MidiSignature{});
  }
  std::stable_sort(programs.begin(), programs.end(),
                   [](const ProgramChange& a, const ProgramChange& b) { return a.tick < b.tick; });
  // The byte offset makes each key unique, so an unstable sort still gives one fixed order.
  std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) < std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
  });
  // A program change at a note's tick applies to it (trackers write both at once).
  int current[16] = {};
  // Only moves forward, which works because both lists are sorted by tick. Channels start at
  // program 0.
  std::size_t next_program = 0;
  for (auto& [tick, track, order, note] : notes) {
    while (next_program < programs.size() && programs[next_program].tick <= tick) {
      current[programs[next_program].channel] = programs[next_program].program;
      ++next_program;
    }
    note.program = current[note.channel];
    score.notes.push_back(note);
  }
  return score;
}

}  // namespace mln::devset
