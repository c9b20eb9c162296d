#include "engine/service/export_midi.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "core/base/ascii_lower.hpp"
#include "core/base/numeric.hpp"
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

struct NoteEvent {
  std::uint32_t tick = 0;
  std::uint8_t kind = 0;  // 0 off, 1 on: offs first at one tick
  std::uint8_t status = 0;
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;
};

std::vector<NoteEvent> note_events(std::span<const domain::FingeringInput> notes, float bpm) {
  std::vector<domain::MidiTickSpan> spans;
  spans.reserve(notes.size());
  for (const auto& note : notes) spans.push_back(domain::midi_span_from_fingering_input(note, bpm));
  std::ranges::stable_sort(spans, {}, &domain::MidiTickSpan::start_tick);

  // An earlier note of the same pitch still sounding ends where the next one
  // starts. One starting on the same tick is dropped: cutting it one tick
  // later would end the later note there and orphan that note's own off.
  std::vector<bool> dropped(spans.size(), false);
  std::array<std::optional<std::size_t>, 128> latest{};
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const domain::MidiTickSpan& current = spans[i];
    if (const auto earlier = latest[current.pitch]) {
      domain::MidiTickSpan& previous = spans[*earlier];
      if (previous.end_tick > current.start_tick) {
        if (previous.start_tick == current.start_tick) {
          dropped[*earlier] = true;
        } else {
          previous.end_tick = std::max(current.start_tick, previous.start_tick + 1);
        }
      }
    }
    latest[current.pitch] = i;
  }

  std::vector<NoteEvent> events;
  events.reserve(spans.size() * 2);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (dropped[i]) continue;
    const auto& s = spans[i];
    events.push_back({s.start_tick, 1, kNoteOn, s.pitch, s.velocity});
    events.push_back({s.end_tick, 0, kNoteOff, s.pitch, 0});
  }
  std::ranges::stable_sort(events, [](const NoteEvent& a, const NoteEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.kind < b.kind;
  });
  return events;
}

struct ChordMarker {
  std::uint32_t tick = 0;
  std::string_view label;
};

std::vector<ChordMarker> chord_markers(std::span<const harmony::ChordRegion> regions, float bpm) {
  std::vector<ChordMarker> markers;
  for (const auto& region : regions) {
    const std::string_view label = harmony::chord_region_name(region);
    if (label.empty() || label == "N") continue;
    markers.push_back({domain::midi_tick_at_ms(region.start_ms, bpm), label});
  }
  std::ranges::stable_sort(markers, {}, &ChordMarker::tick);
  return markers;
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

std::vector<std::uint8_t> midi_file_bytes(const domain::ExportDocument& document, float tempo_bpm) {
  const float bpm = midi_export_bpm(tempo_bpm);

  ByteWriter conductor;
  const std::string_view title = trim_unicode_white_space(document.title);
  conductor.meta(0x03, title.empty() ? kUntitled : title);
  const auto micros = round_saturating<std::uint32_t>(60'000'000.0 / static_cast<double>(bpm));
  conductor.bytes({0x00, 0xFF, 0x51, 0x03, static_cast<std::uint8_t>(micros >> 16),
                   static_cast<std::uint8_t>(micros >> 8), static_cast<std::uint8_t>(micros)});
  conductor.bytes({0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
  std::optional<MidiKeySignature> key;
  if (document.key_signature) key = midi_key_signature(*document.key_signature);
  const auto write_key = [&](ByteWriter& track) {
    if (!key) return;
    track.bytes({0x00, 0xFF, 0x59, 0x02, static_cast<std::uint8_t>(key->sharps_flats),
                 static_cast<std::uint8_t>(key->minor ? 1 : 0)});
  };
  write_key(conductor);
  std::uint32_t previous_tick = 0;
  for (const ChordMarker& marker : chord_markers(document.chord_regions, bpm)) {
    conductor.vlq(marker.tick - previous_tick);
    previous_tick = marker.tick;
    conductor.bytes({0xFF, 0x06});
    conductor.vlq(marker.label.size());
    conductor.text(marker.label);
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
    for (const NoteEvent& event : note_events(document.notes, bpm)) {
      bass.vlq(event.tick - previous_tick);
      previous_tick = event.tick;
      bass.bytes({event.status, event.pitch, event.velocity});
    }
    write_track(file, bass);
  }
  return std::move(file.data());
}

Result<void, TextError> export_midi_file(const domain::ExportDocument& document, const std::filesystem::path& target,
                                         float tempo_bpm) {
  const std::vector<std::uint8_t> bytes = midi_file_bytes(document, tempo_bpm);
  return publish_export_file(target, std::as_bytes(std::span(bytes)));
}

}  // namespace mln::service
