#include "engine/service/export_midi.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/bar_grid/bar_grid.hpp"
#include "core/base/ascii_lower.hpp"
#include "core/base/numeric.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/unicode_trim.hpp"
#include "engine/domain/note.hpp"
#include "engine/service/export_publish.hpp"

namespace mln::service {
namespace {

constexpr std::string_view kUntitled = "Marrowline";
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kFingerBassProgram = 0x21;  // 33 zero-based: electric bass (finger)

class ByteWriter {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void bytes(std::initializer_list<std::uint8_t> list) { bytes_.insert(bytes_.end(), list); }
  void text(std::string_view s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
  void u16(std::uint16_t v) { bytes({static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}); }
  void u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(v >> shift));
  }
  // A variable-length quantity: 7 bits a byte, most significant first, the
  // top bit set on all but the last.
  void vlq(std::uint64_t v) {
    std::array<std::uint8_t, 10> groups{};
    std::size_t n = 0;
    do {
      groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
      v >>= 7;
    } while (v != 0);
    while (n > 1) u8(static_cast<std::uint8_t>(groups[--n] | 0x80));
    u8(groups[0]);
  }
  void meta(std::uint8_t type, std::string_view payload) {
    u8(0x00);
    bytes({0xFF, type});
    vlq(payload.size());
    text(payload);
  }
  void append(std::span<const std::uint8_t> other) { bytes_.insert(bytes_.end(), other.begin(), other.end()); }

  std::vector<std::uint8_t>& data() noexcept { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

void write_track(ByteWriter& file, ByteWriter& track) {
  track.bytes({0x00, 0xFF, 0x2F, 0x00});
  file.text("MTrk");
  // A track past 4 GiB would need more notes than a document holds.
  file.u32(static_cast<std::uint32_t>(track.data().size()));
  file.append(track.data());
}

// The file's ticks follow the bars the tab draws: bar 1 of the file starts
// at the tab's bar 1, a shortened first measure holding whatever comes
// before it (rounded up to a sixteenth), and the tempo follows the grid
// beat by beat, so every note keeps its time. Times in ms, ticks from 0 s.
class MidiTimeline {
 public:
  struct Anchor {
    double ms = 0.0;
    std::uint32_t tick = 0;
  };
  struct Meter {
    std::uint32_t tick = 0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator_power = 2;  // 2 for quarters
  };
  struct Tempo {
    std::uint32_t tick = 0;
    std::uint32_t micros_per_quarter = 500000;
  };

  MidiTimeline(const domain::ExportDocument& document, float bpm) : bpm_(bpm) {
    const auto origin = static_cast<double>(document.bar_origin_ms);
    auto tracked = bar_grid::BarGrid::from_beats(document.beat_grid_ms, origin);
    grid_ = tracked ? std::move(*tracked) : bar_grid::BarGrid::uniform(static_cast<double>(bpm), origin);
    tracked_ = tracked.has_value();

    // Beats between 0 s and bar 1: whole bars, then the pickup in sixteenths.
    const double before = std::max(-grid_.beat_at(0.0), 0.0);
    const double bars = std::floor(before / bar_grid::kBeatsPerBar);
    const double rest = before - bars * bar_grid::kBeatsPerBar;
    // A pickup within a hundredth of a sixteenth of a whole one is that one:
    // the bar origin is held to the millisecond.
    const double pickup_sixteenths = std::ceil(rest * 4.0 - 0.01);
    const double bar1_beats = bars * bar_grid::kBeatsPerBar + pickup_sixteenths / 4.0;
    // Bars starting further from 0 s than the file's ticks reach would put
    // every note at a false time.
    counts_bars_ = bar1_beats * kMidiTicksPerQuarter <= static_cast<double>(domain::kMaxMidiTick);
    bar1_tick_ = tick_count(bar1_beats * kMidiTicksPerQuarter);
    if (pickup_sixteenths > 0.0 && pickup_sixteenths < 16.0) {
      auto numerator = static_cast<std::uint8_t>(pickup_sixteenths);
      std::uint8_t power = 4;
      while (numerator % 2 == 0 && power > 2) {
        numerator = static_cast<std::uint8_t>(numerator / 2);
        --power;
      }
      meters_.push_back({0, numerator, power});
      meters_.push_back({tick_count(pickup_sixteenths / 4.0 * kMidiTicksPerQuarter), 4, 2});
    } else {
      meters_.push_back({0, 4, 2});
    }

    anchors_.push_back({0.0, 0});
    const auto add_anchor = [&](double ms) {
      const std::uint32_t tick = grid_tick(ms);
      if (ms > anchors_.back().ms && tick > anchors_.back().tick) anchors_.push_back({ms, tick});
    };
    if (tracked_) {
      for (const double beat : grid_.beats_ms()) add_anchor(beat);
    } else if (origin > 0.0) {
      add_anchor(origin);
    }
  }

  // The tick of a time, held to the file's last tick.
  std::uint32_t tick_at(std::uint64_t ms) const noexcept { return tick_count(ticks_at(ms)); }
  // Whether a time falls within the file's ticks.
  bool places(std::uint64_t ms) const noexcept {
    return round_saturating<std::uint64_t>(ticks_at(ms)) <= domain::kMaxMidiTick;
  }
  // The tab's bar of a time: bar 1 at the bar origin, 0 the bar before it.
  std::int64_t bar_at(std::uint64_t ms) const noexcept {
    const double bars = std::floor(grid_.beat_at(static_cast<double>(ms)) / bar_grid::kBeatsPerBar);
    return saturating_cast<std::int64_t>(bars) + 1;
  }

  std::vector<Tempo> tempos() const {
    std::vector<Tempo> out;
    for (std::size_t i = 0; i + 1 < anchors_.size(); ++i) {
      const Anchor& a = anchors_[i];
      const Anchor& b = anchors_[i + 1];
      const double quarters = static_cast<double>(b.tick - a.tick) / kMidiTicksPerQuarter;
      push_tempo(out, a.tick, micros((b.ms - a.ms) * 1000.0 / quarters));
    }
    const double last = tracked_ ? grid_.period_ms() * 1000.0 : 60'000'000.0 / static_cast<double>(bpm_);
    push_tempo(out, anchors_.back().tick, micros(last));
    return out;
  }

  const std::vector<Meter>& meters() const noexcept { return meters_; }
  // Whether bar 1 lies within the ticks a file can count.
  bool counts_bars() const noexcept { return counts_bars_; }

 private:
  static std::uint32_t tick_count(double ticks) noexcept {
    return std::min(round_saturating<std::uint32_t>(ticks), domain::kMaxMidiTick);
  }
  // MIDI holds at most 2^24 - 1 microseconds a quarter.
  static std::uint32_t micros(double value) noexcept {
    return std::clamp<std::uint32_t>(round_saturating<std::uint32_t>(value), 1, 0xFFFFFF);
  }
  static void push_tempo(std::vector<Tempo>& out, std::uint32_t tick, std::uint32_t value) {
    if (out.empty() || out.back().micros_per_quarter != value) out.push_back({tick, value});
  }

  std::uint32_t grid_tick(double ms) const noexcept { return tick_count(grid_ticks(ms)); }
  double grid_ticks(double ms) const noexcept {
    return static_cast<double>(bar1_tick_) + grid_.beat_at(ms) * kMidiTicksPerQuarter;
  }

  // Ticks from 0 s, unrounded and unbounded.
  double ticks_at(std::uint64_t ms) const noexcept {
    const auto t = static_cast<double>(ms);
    if (t >= anchors_.back().ms) return past_last_anchor(t);
    const auto above = std::upper_bound(anchors_.begin(), anchors_.end(), t,
                                        [](double v, const Anchor& a) { return v < a.ms; });
    const Anchor& a = *(above - 1);
    const Anchor& b = *above;
    return static_cast<double>(a.tick) + static_cast<double>(b.tick - a.tick) * (t - a.ms) / (b.ms - a.ms);
  }

  double past_last_anchor(double t) const noexcept {
    if (tracked_) return grid_ticks(t);
    // One tempo from the last anchor on, at the file's tempo as ever.
    const Anchor& a = anchors_.back();
    return static_cast<double>(a.tick) + (t - a.ms) / 1000.0 * (static_cast<double>(bpm_) / 60.0) * 480.0;
  }

  float bpm_;
  bar_grid::BarGrid grid_ = bar_grid::BarGrid::uniform(120.0, 0.0);
  bool tracked_ = false;
  bool counts_bars_ = true;
  std::uint32_t bar1_tick_ = 0;
  std::vector<Meter> meters_;
  std::vector<Anchor> anchors_;
};

struct NoteEvent {
  std::uint32_t tick = 0;
  std::uint8_t kind = 0;  // 0 off, 1 on: offs first at one tick
  std::uint8_t status = 0;
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;
};

struct NoteEvents {
  std::vector<NoteEvent> events;
  // The earliest note the file cannot place at its time: past the file's
  // last tick, or any note when bar 1 lies beyond it.
  std::optional<std::uint64_t> unplaced_ms;
};

NoteEvents note_events(std::span<const domain::FingeringInput> notes, float bpm, const MidiTimeline& timeline) {
  NoteEvents out;
  std::vector<domain::MidiTickSpan> spans;
  spans.reserve(notes.size());
  for (const auto& note : notes) {
    domain::MidiTickSpan span = domain::midi_span_from_fingering_input(note, bpm);
    const std::uint64_t start_ms = seconds_to_ms(note.start_s);
    const std::uint64_t end_ms = saturating_add(start_ms, seconds_to_ms(note.duration_s));
    span.start_tick = timeline.tick_at(start_ms);
    span.end_tick = std::max(timeline.tick_at(end_ms), span.start_tick + 1);
    const bool placed = timeline.counts_bars() && timeline.places(end_ms) && span.start_tick < domain::kMaxMidiTick;
    if (!placed && (!out.unplaced_ms || start_ms < *out.unplaced_ms)) out.unplaced_ms = start_ms;
    spans.push_back(span);
  }
  std::ranges::stable_sort(spans, {}, &domain::MidiTickSpan::start_tick);

  // One channel holds one sounding note a pitch: a player reads a second
  // note-on of a sounding pitch as a retrigger or a stack, and pairs the
  // offs as it likes. So an earlier note of the same pitch still sounding
  // ends where the next one starts, and of two starting on one tick the
  // longer is written (the later on a tie).
  std::vector<bool> dropped(spans.size(), false);
  std::array<std::optional<std::size_t>, 128> latest{};
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const domain::MidiTickSpan& current = spans[i];
    if (const auto earlier = latest[current.pitch]) {
      domain::MidiTickSpan& previous = spans[*earlier];
      if (previous.start_tick == current.start_tick) {
        if (previous.end_tick > current.end_tick) {
          dropped[i] = true;
          continue;
        }
        dropped[*earlier] = true;
      } else if (previous.end_tick > current.start_tick) {
        previous.end_tick = current.start_tick;
      }
    }
    latest[current.pitch] = i;
  }

  out.events.reserve(spans.size() * 2);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (dropped[i]) continue;
    const auto& s = spans[i];
    out.events.push_back({s.start_tick, 1, kNoteOn, s.pitch, s.velocity});
    out.events.push_back({s.end_tick, 0, kNoteOff, s.pitch, 0});
  }
  std::ranges::stable_sort(out.events, [](const NoteEvent& a, const NoteEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.kind < b.kind;
  });
  return out;
}

std::uint32_t meter_value(const MidiTimeline::Meter& m) noexcept {
  return static_cast<std::uint32_t>(m.numerator) << 8 | m.denominator_power;
}

void write_tempo(ByteWriter& track, std::uint32_t micros) {
  track.bytes({0xFF, 0x51, 0x03, static_cast<std::uint8_t>(micros >> 16), static_cast<std::uint8_t>(micros >> 8),
               static_cast<std::uint8_t>(micros)});
}

void write_meter(ByteWriter& track, std::uint32_t value) {
  track.bytes({0xFF, 0x58, 0x04, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value), 0x18, 0x08});
}

// A conductor event after the first tick: a tempo, a meter or a chord name.
struct ConductorEvent {
  std::uint32_t tick = 0;
  std::uint8_t order = 0;  // at one tick: tempo, meter, marker
  std::uint32_t value = 0;
  std::string_view label{};
};

std::vector<ConductorEvent> conductor_events(std::span<const harmony::ChordRegion> regions,
                                             const MidiTimeline& timeline) {
  std::vector<ConductorEvent> events;
  for (const auto& region : regions) {
    const std::string_view label = harmony::chord_region_name(region);
    if (label.empty() || label == "N") continue;
    events.push_back({timeline.tick_at(region.start_ms), 2, 0, label});
  }
  for (const auto& tempo : timeline.tempos()) {
    if (tempo.tick != 0) events.push_back({tempo.tick, 0, tempo.micros_per_quarter, {}});
  }
  for (const auto& meter : timeline.meters()) {
    if (meter.tick != 0) events.push_back({meter.tick, 1, meter_value(meter), {}});
  }
  std::ranges::stable_sort(events, [](const ConductorEvent& a, const ConductorEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  return events;
}

}  // namespace

float midi_export_bpm(float tempo_bpm) noexcept {
  if (!std::isfinite(tempo_bpm) || !(tempo_bpm > 0.0f)) return 120.0f;
  return std::clamp(tempo_bpm, 20.0f, 300.0f);
}

std::optional<MidiKeySignature> midi_key_signature(const harmony::KeySignature& key) {
  const std::string mode = ascii_lower(trim_unicode_white_space(key.mode));
  if (mode != "major" && mode != "minor") return std::nullopt;
  const bool minor = mode == "minor";

  struct Row {
    std::string_view tonic;
    std::int8_t major;
    std::int8_t minor;
  };
  static constexpr std::array<Row, 21> kKeys{{
      {"C", 0, -3},   {"G", 1, -2},   {"D", 2, -1},   {"A", 3, 0},    {"E", 4, 1},    {"B", 5, 2},
      {"F", -1, -4},  {"C#", 7, 4},   {"D#", -3, 6},  {"F#", 6, 3},   {"G#", -4, 5},  {"A#", -2, 7},
      {"B#", 0, -3},  {"E#", -1, -4}, {"Cb", -7, 2},  {"Db", -5, 4},  {"Eb", -3, -6}, {"Fb", 4, 1},
      {"Gb", -6, 3},  {"Ab", -4, -7}, {"Bb", -2, -5},
  }};
  const std::string_view tonic = trim_unicode_white_space(key.tonic);
  for (const Row& row : kKeys) {
    if (row.tonic == tonic) return MidiKeySignature{minor ? row.minor : row.major, minor};
  }
  return std::nullopt;
}

namespace {

// "1:05.250", or "2:01:05.250" from an hour on.
std::string clock_text(std::uint64_t ms) {
  const std::uint64_t seconds = ms / 1000;
  if (seconds < 3600) return fmt::format("{}:{:02}.{:03}", seconds / 60, seconds % 60, ms % 1000);
  return fmt::format("{}:{:02}:{:02}.{:03}", seconds / 3600, seconds / 60 % 60, seconds % 60, ms % 1000);
}

// A note the file cannot place, by its time and its bar in the tab.
struct UnplacedNote {
  std::uint64_t start_ms = 0;
  std::int64_t bar = 0;
  bool bar_one_beyond = false;  // no note can be placed: bar 1 lies past the file's ticks
};

struct MidiFile {
  std::vector<std::uint8_t> bytes;
  std::optional<UnplacedNote> unplaced;
};

MidiFile midi_file(const domain::ExportDocument& document, float tempo_bpm) {
  const float bpm = midi_export_bpm(tempo_bpm);
  const MidiTimeline timeline(document, bpm);
  std::optional<UnplacedNote> unplaced;

  ByteWriter conductor;
  const std::string_view title = trim_unicode_white_space(document.title);
  conductor.meta(0x03, title.empty() ? kUntitled : title);
  conductor.u8(0x00);
  write_tempo(conductor, timeline.tempos().front().micros_per_quarter);
  conductor.u8(0x00);
  write_meter(conductor, meter_value(timeline.meters().front()));
  std::optional<MidiKeySignature> key;
  if (document.key_signature) key = midi_key_signature(*document.key_signature);
  const auto write_key = [&](ByteWriter& track) {
    if (!key) return;
    track.bytes({0x00, 0xFF, 0x59, 0x02, static_cast<std::uint8_t>(key->sharps_flats),
                 static_cast<std::uint8_t>(key->minor ? 1 : 0)});
  };
  write_key(conductor);
  std::uint32_t previous_tick = 0;
  for (const ConductorEvent& event : conductor_events(document.chord_regions, timeline)) {
    conductor.vlq(event.tick - previous_tick);
    previous_tick = event.tick;
    if (event.order == 0) {
      write_tempo(conductor, event.value);
    } else if (event.order == 1) {
      write_meter(conductor, event.value);
    } else {
      conductor.bytes({0xFF, 0x06});
      conductor.vlq(event.label.size());
      conductor.text(event.label);
    }
  }

  const bool has_notes = !document.notes.empty();
  ByteWriter file;
  file.text("MThd");
  file.u32(6);
  file.u16(1);
  file.u16(has_notes ? 2 : 1);
  file.u16(kMidiTicksPerQuarter);
  write_track(file, conductor);

  if (has_notes) {
    ByteWriter bass;
    bass.meta(0x03, "Bass");
    // Some notation programs read the key only from tracks with notes.
    write_key(bass);
    bass.bytes({0x00, 0xC0, kFingerBassProgram});
    previous_tick = 0;
    const NoteEvents notes = note_events(document.notes, bpm, timeline);
    if (notes.unplaced_ms) {
      unplaced = UnplacedNote{*notes.unplaced_ms, timeline.bar_at(*notes.unplaced_ms), !timeline.counts_bars()};
    }
    for (const NoteEvent& event : notes.events) {
      bass.vlq(event.tick - previous_tick);
      previous_tick = event.tick;
      bass.bytes({event.status, event.pitch, event.velocity});
    }
    write_track(file, bass);
  }
  return {std::move(file.data()), unplaced};
}

}  // namespace

std::vector<std::uint8_t> midi_file_bytes(const domain::ExportDocument& document, float tempo_bpm) {
  return midi_file(document, tempo_bpm).bytes;
}

Result<void, TextError> export_midi_file(const domain::ExportDocument& document, const std::filesystem::path& target,
                                         float tempo_bpm) {
  const MidiFile file = midi_file(document, tempo_bpm);
  if (const auto& note = file.unplaced) {
    return text_error(fmt::format("Failed to write MIDI: the note at {} in bar {} cannot be placed: {} beyond the "
                                  "last time a MIDI file can hold at this tempo.",
                                  clock_text(note->start_ms), note->bar,
                                  note->bar_one_beyond ? "bar 1 lies" : "it lies"));
  }
  return publish_export_file(target, std::as_bytes(std::span(file.bytes)));
}

}  // namespace mln::service
