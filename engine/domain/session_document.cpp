/*
 * Makes the blank session document and works out, from a document's fields, the values that
 * playback, views and exports read. Incoming beat times in seconds pass through adopt_beat_grid,
 * which thins them, evens them out and stores them beside the bar origin and tempo. Those three
 * fields are what document_bar_grid later turns into a grid, so bar positions follow whatever was
 * adopted last. Mixer gains and export records are computed afresh from the document on each call,
 * and no state is kept between calls.
 */
#include "engine/domain/session_document.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/base/numeric.hpp"
#include "engine/domain/chord_naming.hpp"
#include "engine/domain/note_records.hpp"

namespace mln::domain {
namespace {

constexpr float kFallbackTempoBpm = 120.0f;

// The finite test has to come first, because std::clamp hands a NaN straight back and it would
// then spread through the gain product.
float gain_factor(float value) noexcept {
  if (!std::isfinite(value)) return 1.0f;
  return std::clamp(value, 0.0f, 2.0f);
}

}  // namespace

SessionDocument new_session_document(bool show_degrees, bool follow_playhead) {
  SessionDocument doc;
  doc.tempo_bpm = 120.0f;
  doc.bass_strip = StemMixState{.volume = 1.0f, .muted = true, .soloed = false};
  doc.backing_strip = StemMixState{.volume = 1.0f, .muted = true, .soloed = false};
  doc.synth_strip = StemMixState{.volume = 1.0f, .muted = false, .soloed = true};
  doc.transport_status = playback::PlaybackStatus{};
  doc.show_degrees = show_degrees;
  doc.follow_playhead = follow_playhead;
  return doc;
}

// The bound is strict: exactly 20 falls back to 120. Callers may divide by the result, since it is
// never zero, negative or NaN.
float session_tempo_bpm(const std::optional<float>& tempo_bpm) noexcept {
  if (tempo_bpm && std::isfinite(*tempo_bpm) && *tempo_bpm > 20.0f) return *tempo_bpm;
  return kFallbackTempoBpm;
}

std::uint64_t session_length_ms(const SessionDocument& document) noexcept {
  const std::uint64_t audio = document.audio_metadata ? document.audio_metadata->duration_ms : 0;
  std::uint64_t end = audio;
  for (const Note& note : document.notes) end = std::max(end, note.end_ms);
  for (const auto& region : document.chord_regions) end = std::max(end, region.end_ms);

  // With audio the floor is one second. Without it, or with a duration of 0, the floor is eight
  // bars of 240000 / bpm ms each, four beats to a bar: 60 BPM gives 4000 ms a bar and 32000 ms in
  // all, while 120 BPM gives exactly the 16000 ms minimum.
  std::uint64_t floor = 1000;
  if (audio == 0) {
    const double bpm = session_tempo_bpm(document.tempo_bpm);
    const auto bar_ms = round_saturating<std::uint64_t>(240000.0 / bpm);
    const auto eight_bars = checked_mul(bar_ms, 8).value_or(std::numeric_limits<std::uint64_t>::max());
    floor = std::max<std::uint64_t>(16000, eight_bars);
  }
  return std::max(end, floor);
}

bar_grid::BarGrid bar_grid_of(std::span<const double> beat_grid_ms, std::uint64_t bar_origin_ms,
                              const std::optional<float>& tempo_bpm) {
  const auto origin = static_cast<double>(bar_origin_ms);
  if (!beat_grid_ms.empty()) {
    // The beats are copied because from_beats takes a vector and the span's owner must keep its
    // own. If it returns no grid, control drops to the uniform one below.
    auto grid = bar_grid::BarGrid::from_beats({beat_grid_ms.begin(), beat_grid_ms.end()}, origin);
    if (grid) return std::move(*grid);
  }
  return bar_grid::BarGrid::uniform(static_cast<double>(session_tempo_bpm(tempo_bpm)), origin);
}

bar_grid::BarGrid document_bar_grid(const SessionDocument& document) {
  return bar_grid_of(document.beat_grid_ms, document.bar_origin_ms, document.tempo_bpm);
}

// Thins in rounds, since dropping a beat raises the mean and with it the limit. For 0, 10, 500,
// 580, 1000 the mean is 250 and the limit 62.5, so 10 goes; the mean is then 333.3 and the limit
// 83.3, so 580 goes; the third round drops nothing and returns 0, 500, 1000.
std::vector<double> usable_grid_beats(std::vector<double> beats_ms) {
  // Each round can only lengthen the mean; a list still losing beats after
  // these is no grid of music.
  constexpr int kThinningRounds = 8;
  for (int round = 0; round < kThinningRounds; ++round) {
    const auto grid = bar_grid::BarGrid::from_beats(std::move(beats_ms), 0.0);
    if (!grid) return {};
    const std::span<const double> listed = grid->beats_ms();
    const double closest = kClosestBeatShare * grid->period_ms();
    std::vector<double> kept;
    kept.reserve(listed.size());
    for (const double beat : listed) {
      // The distance is taken from the last beat kept, not from the previous beat listed, so the
      // first of a close cluster survives and stands for it.
      if (kept.empty() || beat - kept.back() >= closest) kept.push_back(beat);
    }
    if (kept.size() == listed.size()) return kept;
    beats_ms = std::move(kept);
  }
  return {};
}

std::vector<double> grid_beats_ms(std::span<const float> beat_times_s) {
  std::vector<double> beats;
  beats.reserve(beat_times_s.size());
  for (const float s : beat_times_s) beats.push_back(static_cast<double>(s) * 1000.0);
  std::vector<double> out = usable_grid_beats(std::move(beats));
  // A fitted grid is one period from one phase, kept in float seconds: its
  // exact form saves as period and phase and reads back the same.
  if (out.size() >= 2 && bar_grid::is_uniform(out, 0.1)) {
    // n beats span n - 1 intervals, so the first and last beats fix the period and small jitter
    // between them has no effect.
    const double period = (out.back() - out.front()) / static_cast<double>(out.size() - 1);
    return uniform_beats_ms(out.front(), period, out.size());
  }
  return out;
}

std::vector<double> uniform_beats_ms(double first_ms, double period_ms, std::size_t count) {
  std::vector<double> out(count);
  if (count == 0) return out;
  // Each beat is computed from first_ms rather than from the beat before, so rounding errors don't
  // add up along the list.
  const auto fill = [&](double period) {
    for (std::size_t i = 0; i < count; ++i) out[i] = first_ms + static_cast<double>(i) * period;
  };
  fill(period_ms);
  if (count < 2) return out;
  // Rounding can leave the mean interval an ulp off the period; a few
  // rounds settle it.
  for (int round = 0; round < 4; ++round) {
    const double mean = (out.back() - out.front()) / static_cast<double>(count - 1);
    if (mean == period_ms) break;
    period_ms = mean;
    fill(period_ms);
  }
  return out;
}

void adopt_beat_grid(SessionDocument& document, std::span<const float> beat_times_s, std::uint64_t bar_origin_ms,
                     const std::optional<float>& tempo_bpm) {
  // The grid and origin must be stored before the tempo is read, because document_bar_grid builds
  // from these fields. With no usable beats and no tempo given, the document's earlier tempo
  // stays.
  document.beat_grid_ms = grid_beats_ms(beat_times_s);
  document.bar_origin_ms = bar_origin_ms;
  if (!document.beat_grid_ms.empty()) {
    document.tempo_bpm = static_cast<float>(document_bar_grid(document).bpm());
  } else if (tempo_bpm) {
    document.tempo_bpm = tempo_bpm;
  }
}

BarBeat bar_beat_at(const SessionDocument& document, std::uint64_t position_ms) {
  const bar_grid::BarGrid grid = document_bar_grid(document);
  // Sixteenths from bar 1, negative before it; floor keeps the bar before
  // the origin whole.
  const auto n = saturating_cast<std::int64_t>(std::floor(grid.beat_at(static_cast<double>(position_ms)) * 4.0));
  // C++ division truncates toward zero, so a negative quotient with a remainder needs one less. At
  // 120 BPM with the origin at 1000 ms, position 875 gives n = -1: bar index -1 and in_bar 15,
  // shown as bar 0, beat 4, sixteenth 4.
  const auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && (a < 0)); };
  const std::int64_t bar = floor_div(n, 16);
  const std::int64_t in_bar = n - bar * 16;
  return BarBeat{
      .bar = std::min<std::int64_t>(bar + 1, std::numeric_limits<std::uint32_t>::max()),
      .beat = static_cast<std::uint32_t>(in_bar / 4 + 1),
      .sixteenth = static_cast<std::uint32_t>(in_bar % 4 + 1),
  };
}

std::uint64_t bar_origin_from_grid(std::span<const float> beat_times_s, std::span<const Note> notes) noexcept {
  std::vector<double> beats;
  beats.reserve(beat_times_s.size() + 1);
  for (const float b : beat_times_s) {
    if (std::isfinite(b) && b >= 0.0f) beats.push_back(b);
  }
  if (beats.empty()) return 0;
  std::sort(beats.begin(), beats.end());
  std::optional<double> first_note_s;
  for (const Note& note : notes) {
    const double s = static_cast<double>(note.start_ms) / 1000.0;
    if (!first_note_s || s < *first_note_s) first_note_s = s;
  }
  if (!first_note_s) return seconds_to_ms(beats.front());
  // A grid starts within a period after 0 s, so the beat that music
  // starting at 0 s falls on may lie just before it: the grid's step back
  // from its first beat counts too, as 0 s.
  std::optional<double> best;
  // With beats at 0.49 and 0.99 s and a note at 0 s, this candidate is -0.01, nearer than 0.49,
  // and the final max turns it into 0.
  if (beats.size() >= 2) best = beats[0] - (beats[1] - beats[0]);
  for (const double t : beats) {
    // The strict comparison over ascending beats keeps the earlier one on a tie: a note at 1.25 s
    // between beats at 1.0 and 1.5 picks 1.0.
    if (!best || std::abs(t - *first_note_s) < std::abs(*best - *first_note_s)) best = t;
  }
  return seconds_to_ms(std::max(*best, 0.0));
}

TrackGains effective_track_gains(const SessionDocument& document) noexcept {
  const float master = gain_factor(document.master_gain);
  // A strip that is both soloed and muted still counts here, so it silences the unsoloed strips
  // while staying silent itself.
  const bool any_solo =
      document.bass_strip.soloed || document.backing_strip.soloed || document.synth_strip.soloed;
  const auto gain = [&](const StemMixState& strip) {
    if (strip.muted) return 0.0f;
    if (!strip.soloed && any_solo) return 0.0f;
    // Each factor is clamped but the product is not, so a strip can reach 4.0.
    return gain_factor(strip.volume) * master;
  };
  return TrackGains{
      .bass = gain(document.bass_strip),
      .backing = gain(document.backing_strip),
      .synth = gain(document.synth_strip),
  };
}

ExportDocument build_export_document(const SessionDocument& document) {
  ExportDocument out;
  out.title = document.title;
  out.tuning_key = std::string(tuning_key(document.tuning));
  out.chord_regions = document.chord_regions;
  out.notes.reserve(document.notes.size());
  // Notes are copied in document order, the same order the tab uses, so a tab entry's note_index
  // also finds its note in this list.
  for (const Note& note : document.notes) out.notes.push_back(fingering_input_from_note(note));
  out.bass_tab = bass_tab_from_notes(document);
  out.tracks = bass_track_from_notes(document);
  out.key_signature = effective_key(document.chord_regions, document.key_signature);
  out.stem_paths = document.stem_paths;
  out.tempo_bpm = session_tempo_bpm(document.tempo_bpm);
  out.bar_origin_ms = document.bar_origin_ms;
  out.beat_grid_ms = document.beat_grid_ms;
  return out;
}

TabString bass_tab_from_notes(const SessionDocument& document) {
  const std::size_t lists = document.tuning == Tuning::FiveString ? 5 : 4;
  TabString tab;
  tab.strings.resize(lists);
  for (std::size_t i = 0; i < document.notes.size(); ++i) {
    const Note& note = document.notes[i];
    // On a four-list tab, a note with string 4 goes to list 3 instead of indexing past the end.
    const std::size_t list =
        static_cast<std::size_t>(std::min<std::uint64_t>(note.string, lists - 1));
    // These times are unsigned, so an end before the start would wrap to a huge length; such
    // notes, and empty ones, get 1 ms.
    const std::uint64_t length_ms = note.end_ms > note.start_ms ? note.end_ms - note.start_ms : 1;
    tab.strings[list].push_back(ProjectTabNote{
        .note_index = i,
        .start_s = static_cast<double>(note.start_ms) / 1000.0,
        .duration_s = static_cast<double>(length_ms) / 1000.0,
        .pitch = static_cast<std::uint8_t>(std::clamp<std::int32_t>(note.pitch, 0, 127)),
        .velocity = std::min<std::uint8_t>(note.velocity, 127),
        .fret = note.fret,
    });
  }
  return tab;
}

// The track is returned even when the document has no notes, with an empty note list.
std::vector<TranscriptionTrack> bass_track_from_notes(const SessionDocument& document) {
  TranscriptionTrack track;
  track.id = "bass-main";
  track.instrument = "bass";
  track.tuning = std::string(tuning_key(document.tuning));
  track.notes.reserve(document.notes.size());
  for (const Note& note : document.notes) track.notes.push_back(transcribed_note_from_note(note));
  std::vector<TranscriptionTrack> tracks;
  tracks.push_back(std::move(track));
  return tracks;
}

}  // namespace mln::domain
