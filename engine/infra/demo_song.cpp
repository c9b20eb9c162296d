/*
 * Builds the demo session from fixed tables and synthesizes audio for it. A four-bar bass phrase
 * is laid down twice on a sixteenth grid over a chord cycle that also repeats, and the waveform
 * preview is computed from the resulting notes, not from rendered sound. Rendering takes a
 * document as its input: the bass follows its notes and the backing follows its tempo, while the
 * pad chords and drum pattern come from the code here. The stems are limited first and the mix is
 * made from the limited stems.
 */
#include "engine/infra/demo_song.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/base/numeric.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/harmony/chord.hpp"
#include "engine/domain/note_ops.hpp"

namespace mln::infra {
namespace {

using domain::Note;
using domain::SessionDocument;
using domain::Technique;

// Bar and beat grid of the demo at 112 BPM.
constexpr double kSixteenthMs = 60000.0 / 112.0 / 4.0;  // 133.92857142857142
constexpr double kBeatMs = 60000.0 / 112.0;              // 535.7142857142857
constexpr double kBarMs = kSixteenthMs * 16.0;           // 2142.8571428571427
// One pass is 64 sixteenths, or four bars, so the second pass starts at bar five and the two
// together fill eight bars.
constexpr std::uint64_t kPatternOffsetSixteenths = 64;

// One note of the phrase in grid units. `technique` is cast directly to `domain::Technique`, so
// these numbers depend on the order of that enum.
struct PatternRow {
  std::uint64_t string;
  std::uint64_t step;    // sixteenths from the pass start
  std::uint64_t length;  // sixteenths
  std::uint8_t fret;
  std::uint8_t velocity;
  std::uint8_t technique;
};

// Each row starts where the one before it ends (0 + 3 = 3, 3 + 1 = 4), and the tail carries on at
// step 51, so the phrase is a single voice that fills its 64 sixteenths. Changing a length without
// moving the next step makes notes overlap or leaves a rest.
constexpr std::array<PatternRow, 24> kPatternHead{{
    {3, 0, 3, 0, 124, 0},   {3, 3, 1, 0, 40, 1},    {1, 4, 2, 2, 96, 0},
    {2, 6, 2, 2, 64, 2},    {3, 8, 2, 0, 120, 0},   {3, 10, 2, 3, 66, 4},
    {2, 12, 2, 0, 94, 0},   {2, 14, 2, 2, 62, 0},   {2, 16, 3, 3, 122, 0},
    {2, 19, 1, 3, 38, 1},   {1, 20, 2, 5, 98, 0},   {1, 22, 2, 2, 64, 3},
    {2, 24, 3, 3, 118, 0},  {2, 27, 1, 2, 60, 4},   {2, 28, 4, 0, 94, 0},
    {2, 32, 3, 0, 124, 0},  {2, 35, 1, 0, 42, 1},   {0, 36, 2, 2, 126, 5},
    {1, 38, 2, 2, 68, 0},   {2, 40, 2, 0, 102, 0},  {2, 42, 2, 3, 66, 2},
    {1, 44, 2, 0, 94, 0},   {1, 46, 2, 2, 70, 4},   {2, 48, 3, 2, 122, 0},
}};

// The rows at steps 56 and 60 are recognized by their step in `demo_note`, which gives them
// another string and fret in the second pass. Moving them here without changing it there loses
// that variation.
constexpr std::array<PatternRow, 5> kPatternTail{{
    {2, 51, 1, 2, 42, 1},
    {1, 52, 2, 4, 96, 0},
    {0, 54, 2, 4, 126, 5},
    {1, 56, 4, 1, 68, 0},
    {2, 60, 4, 2, 118, 4},
}};

// The symbol and degree label the chord regions, while `pad` is what sounds. Nothing derives one
// from the other, so a changed chord needs all three edited.
struct ChordStep {
  std::string_view symbol;
  std::string_view degree;
  std::array<int, 4> pad;  // MIDI notes of the backing pad
};

constexpr std::array<ChordStep, 4> kChordCycle{{
    {"Em7", "1m7", {52, 55, 59, 62}},
    {"Cmaj7", "b6maj7", {48, 52, 55, 59}},
    {"Am7", "4m7", {45, 48, 52, 55}},
    {"B7", "5(7)", {47, 51, 54, 57}},
}};

std::uint64_t round_ms(double ms) noexcept { return round_saturating<std::uint64_t>(ms); }

// Turns a table row into a note in milliseconds. `offset` shifts the row by whole sixteenths, and
// `counter` is shared by all notes so that ids stay unique across both passes.
Note demo_note(const PatternRow& row, std::uint64_t offset, bool second_pass, std::uint64_t& counter) {
  std::uint64_t string = row.string;
  std::uint8_t fret = row.fret;
  // The second pass turns the phrase's last two notes upward.
  if (second_pass && row.step == 56) {
    string = 0;
    fret = 2;
  } else if (second_pass && row.step == 60) {
    string = 1;
    fret = 4;
  }
  // Step and offset are added before scaling, so rounding errors do not build up along the phrase:
  // step 60 of the second pass is 124 * 133.93, which rounds to 16607 ms.
  const std::uint64_t start = round_ms(static_cast<double>(row.step + offset) * kSixteenthMs);
  // A note sounds for nine tenths of its slot, which leaves a gap before the next one. One
  // sixteenth gives 120.5 ms, rounded to 121; the 60 ms minimum would matter only for much shorter
  // slots.
  const std::uint64_t duration =
      std::max<std::uint64_t>(round_ms(static_cast<double>(row.length) * kSixteenthMs * 0.9), 60);
  // The cap keeps a rounded end from running past the stated length of the demo.
  const std::uint64_t end = std::min(start + duration, kDemoGrooveLengthMs);
  const auto open = domain::open_string_pitches(domain::Tuning::Standard);
  // The pitch is derived from string and fret, so the tab position and the sounding note agree.
  // The index is held to the four open strings and the fret to 24.
  const std::int32_t pitch =
      open[static_cast<std::size_t>(std::min<std::uint64_t>(string, 3))] +
      std::min<std::int32_t>(fret, 24);

  // The counter is raised before use. Starting from 1, the 58 notes are numbered note-2 to
  // note-59, and the counter ends at 59, the last number given out.
  ++counter;
  Note note;
  note.id = "note-" + std::to_string(counter);
  note.start_ms = start;
  note.end_ms = end;
  note.pitch = pitch;
  note.velocity = row.velocity;
  note.confidence = 0.96f;
  note.string = string;
  note.fret = fret;
  note.technique = static_cast<Technique>(row.technique);
  note.source_stem = "bass";
  return note;
}

std::vector<Note> demo_notes(std::uint64_t& counter) {
  std::vector<Note> notes;
  notes.reserve(2 * (kPatternHead.size() + kPatternTail.size()));
  for (int pass = 0; pass < 2; ++pass) {
    const std::uint64_t offset = pass == 0 ? 0 : kPatternOffsetSixteenths;
    for (const auto& row : kPatternHead) notes.push_back(demo_note(row, offset, pass == 1, counter));
    for (const auto& row : kPatternTail) notes.push_back(demo_note(row, offset, pass == 1, counter));
  }
  // Ids are already assigned at this point, so sorting cannot change which number a note carries.
  domain::sort_notes(notes);
  return notes;
}

std::vector<harmony::ChordRegion> demo_chords() {
  std::vector<harmony::ChordRegion> regions;
  regions.reserve(8);
  for (std::uint64_t bar = 0; bar < 8; ++bar) {
    const ChordStep& step = kChordCycle[bar % 4];
    harmony::ChordRegion region;
    // A symbol that does not parse leaves the default chord in place; the region is still added
    // with its degree and times, so the bars stay covered.
    if (auto chord = harmony::parse_chord_symbol(step.symbol)) region.chord = std::move(*chord);
    region.degree = std::string(step.degree);
    region.start_ms = round_ms(static_cast<double>(bar) * kBarMs);
    // The end is rounded from the same expression as the next bar's start, so neighbouring regions
    // meet exactly, as at 2143 ms between the first two. The last end is capped at the demo's
    // length.
    region.end_ms = std::min(round_ms(static_cast<double>(bar + 1) * kBarMs), kDemoGrooveLengthMs);
    region.confidence = 0.94f;
    regions.push_back(std::move(region));
  }
  return regions;
}

float clamp_abs(float x, float limit) noexcept { return std::clamp(x, -limit, limit); }

// The drums' noise: a 32-bit linear congruential generator mapped to -1..1.
class DemoNoise {
 public:
  float next() noexcept {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; a signed type would
    // make the overflow undefined.
    state_ = state_ * 1664525u + 1013904223u;
    // Dropping nine bits leaves 23, which a float holds exactly. Scaling gives values from -1 up
    // to but not including 1; a shifted value of 4,194,304 maps to 0.
    return static_cast<float>(state_ >> 9) * 0x1p-23f * 2.0f - 1.0f;
  }

 private:
  // The fixed start value makes the drum noise repeat from one render to the next.
  std::uint32_t state_ = 324508639u;
};

// The four-note pad of every bar, panned alternately left and right.
void add_pad(std::vector<float>& left, std::vector<float>& right, std::uint64_t frames,
             std::uint64_t bar_frames) {
  constexpr float rate = static_cast<float>(kDemoGrooveSampleRate);
  constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
  // The bound includes a last, possibly partial bar. When the frames divide evenly, that bar
  // starts at the end and its count is 0, so nothing is written past the buffers. `bar_frames`
  // must not be zero.
  for (std::uint64_t bar = 0; bar <= frames / bar_frames; ++bar) {
    const std::uint64_t first = bar_frames * bar;
    const std::uint64_t count = std::min(bar_frames, frames - first);
    const ChordStep& step = kChordCycle[bar % 4];
    for (std::size_t k = 0; k < step.pad.size(); ++k) {
      const float pan = k % 2 == 0 ? 0.38f : 0.62f;
      const float note = static_cast<float>(std::clamp(step.pad[k], 0, 127));
      // Equal-tempered tuning with MIDI note 69 at 440 Hz: note 57 lies twelve semitones lower and
      // gives 220 Hz.
      const float omega = two_pi * (440.0f * std::exp2((note - 69.0f) / 12.0f));
      for (std::uint64_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / rate;
        // A sine with a quieter octave above it. The 30 ms ramp starts it from silence, which
        // avoids a click as the chord is struck again at each bar, and the exponential lets it
        // fade over the bar.
        const float v = (0.25f * std::sin(2.0f * omega * t) + std::sin(omega * t)) *
                        std::min(t / 0.03f, 1.0f) * std::exp(-1.15f * t) * 0.075f;
        left[first + i] += (1.0f - pan) * v;
        right[first + i] += pan * v;
      }
    }
  }
}

// Kick, snare and hi-hat on the sixteenth grid, drawing noise in frame order.
void add_drums(std::vector<float>& left, std::vector<float>& right, std::uint64_t frames,
               std::uint64_t sixteenth_frames) {
  constexpr float rate = static_cast<float>(kDemoGrooveSampleRate);
  constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
  DemoNoise noise;
  for (std::uint64_t r = 0; r * sixteenth_frames < frames; ++r) {
    const std::uint64_t first = r * sixteenth_frames;
    const std::uint64_t in_bar = r % 16;
    // The kick falls on sixteenths 0, 6, 8 and 10 of the bar. Those on 0 and 8 are the louder
    // ones, since the bar's 16 steps divide by 8.
    if (in_bar == 0 || in_bar == 6 || in_bar == 8 || in_bar == 10) {
      const float amplitude = r % 8 == 0 ? 0.42f : 0.28f;
      float phase = 0.0f;
      for (std::uint64_t j = 0; j < 7056 && first + j < frames; ++j) {
        const float t = static_cast<float>(j) / rate;
        // The frequency falls from 143 Hz towards 48 Hz, so the phase is summed frame by frame.
        // Multiplying the current frequency by the time would bend the pitch wrongly.
        phase += (95.0f * std::exp(-28.0f * t) + 48.0f) * two_pi / rate;
        const float s = std::sin(phase) * std::exp(-16.0f * t) * amplitude;
        left[first + j] += s;
        right[first + j] += s;
      }
    }
    if (in_bar == 4 || in_bar == 12) {
      // The test against `frames` cuts off a hit that would ring beyond the end of the buffers.
      for (std::uint64_t j = 0; j < 6174 && first + j < frames; ++j) {
        const float t = static_cast<float>(j) / rate;
        const float tone = std::sin(1225.2212f * t) * std::exp(-24.0f * t) * 0.22f;
        // Snare and hi-hat draw from one generator, and on steps 4 and 12 the snare draws first.
        // Changing the length or order of either one changes all the noise that follows.
        const float n = std::exp(-22.0f * t) * noise.next() * 0.16f;
        left[first + j] += 0.92f * n + tone;
        right[first + j] += tone + 1.08f * n;
      }
    }
    // The hi-hat plays on every second sixteenth, louder on the quarter notes.
    if (r % 2 == 0) {
      const float amplitude = r % 4 == 0 ? 0.10f : 0.06f;
      float prev = 0.0f;
      for (std::uint64_t j = 0; j < 1984 && first + j < frames; ++j) {
        const float x = noise.next();
        const float t = static_cast<float>(j) / rate;
        // Taking the difference between neighbouring noise values weakens the low frequencies,
        // which leaves a bright, thin sound.
        const float w = std::exp(-65.0f * t) * (x - prev) * amplitude;
        prev = x;
        left[first + j] += 0.72f * w;
        right[first + j] += 1.18f * w;
      }
    }
  }
}

// Samples are interleaved, so frame i has its left value at 2 * i and its right value at 2 * i +
// 1. Resizing also fills them with zeros.
pcm::AudioBuffer stereo_buffer(std::uint64_t frames) {
  pcm::AudioBuffer buffer;
  buffer.layout = pcm::ChannelLayout::stereo();
  buffer.sample_rate = kDemoGrooveSampleRate;
  buffer.planar = false;
  buffer.samples.resize(static_cast<std::size_t>(frames * 2));
  return buffer;
}

std::uint64_t frames_for_ms(std::uint64_t ms) noexcept {
  return round_saturating<std::uint64_t>(static_cast<double>(ms) / 1000.0 * kDemoGrooveSampleRate);
}

}  // namespace

SessionDocument build_demo_groove_document() {
  SessionDocument doc;
  std::uint64_t counter = 1;
  doc.notes = demo_notes(counter);
  // This must follow `demo_notes`, which advances the counter through its reference.
  doc.next_note_id = counter;
  doc.chord_regions = demo_chords();
  doc.waveform = demo_waveform_columns(doc.notes, 640);
  // The same notes at two resolutions, coarse first; the coarse level repeats `doc.waveform`.
  doc.waveform_levels = {doc.waveform, demo_waveform_columns(doc.notes, 2560)};

  doc.title = std::string(kDemoGrooveTitle);
  doc.source_name = std::string(demo_groove_file_name());
  // These values are declared, not measured, because no audio has been rendered here. The length,
  // frame count and sample rate must agree with each other.
  doc.audio_metadata = domain::AudioMetadata{
      .path = std::string(kDemoGrooveSourceId),
      .sample_rate = kDemoGrooveSampleRate,
      .channels = 2,
      .duration_ms = kDemoGrooveLengthMs,
      .total_frames = kDemoGrooveFrames,
      .peak_amplitude = 0.88f,
  };
  doc.key_signature = harmony::KeySignature{.tonic = "E", .mode = "minor", .confidence = 0.96f};
  doc.tempo_bpm = 112.0f;
  doc.tuning = domain::Tuning::Standard;
  doc.is_demo = true;
  doc.stems_available = true;
  doc.bass_strip = domain::StemMixState{.volume = 1.0f, .muted = false, .soloed = false};
  doc.backing_strip = domain::StemMixState{.volume = 1.0f, .muted = false, .soloed = false};
  // The demo's synth is a copy of its bass stem: muted so the bass is not doubled.
  doc.synth_strip = domain::StemMixState{.volume = 1.0f, .muted = true, .soloed = false};
  doc.master_gain = 1.0f;
  doc.speed = 1.0;
  doc.pitch_shift = 0.0f;
  // The region covers one pass of the phrase, four bars of 2142.86 ms, and starts out disabled.
  doc.loop_region = domain::LoopRegion{.start_ms = 0, .end_ms = 8571, .enabled = false};
  // Length, speed, pitch shift and gain repeat the document's own settings, so a change to one of
  // them belongs in both places.
  doc.transport_status = playback::PlaybackStatus{
      .position_ms = 0,
      .session_length_ms = kDemoGrooveLengthMs,
      .speed = 1.0,
      .pitch_shift = 0.0f,
      .master_gain = 1.0f,
      .playing = static_cast<std::uint8_t>(playback::PlayingState::Stopped),
  };
  doc.meter_blend = true;
  doc.scroll_ms = 0;
  doc.zoom = 1.6f;
  doc.snap_to_grid = true;
  doc.quantize_grid = domain::kQuantizeGridSixteenth;
  doc.show_degrees = false;
  doc.follow_playhead = true;
  doc.dirty = false;
  return doc;
}

// Draws a plausible waveform from note times and velocities without rendering sound. The work
// grows with columns times notes; zero columns give an empty result.
std::vector<waveform::WaveformColumn> demo_waveform_columns(std::span<const Note> notes,
                                                            std::uint64_t columns) {
  std::vector<waveform::WaveformColumn> out;
  out.reserve(static_cast<std::size_t>(columns));
  const double length = static_cast<double>(kDemoGrooveLengthMs);
  for (std::uint64_t i = 0; i < columns; ++i) {
    // Each column is sampled at its centre, which keeps the first and last ones inside the demo's
    // length.
    const double t = (static_cast<double>(i) + 0.5) / static_cast<double>(columns) * length;
    const double beat = t / kBeatMs;
    const double pulse = std::exp(-9.5 * (beat - std::floor(beat)));

    float envelope = 0.0f;
    for (const Note& note : notes) {
      const double start = static_cast<double>(note.start_ms);
      if (!(start <= t && t <= static_cast<double>(note.end_ms))) continue;
      // The check above has already shown that the end is not before the start, so the unsigned
      // difference cannot wrap. The minimum of 1 avoids dividing by zero for an empty note.
      const double span =
          static_cast<double>(std::max<std::uint64_t>(note.end_ms - note.start_ms, 1));
      const auto h = static_cast<float>((t - start) / span);
      // The level rises over the first fourteenth of the note, then decays, and is scaled by
      // velocity. Overlapping notes contribute the strongest level, not their sum.
      const float e = std::exp(-1.45f * h) * std::min(14.0f * h, 1.0f) *
                      (static_cast<float>(note.velocity) / 127.0f) * 0.72f;
      envelope = std::max(envelope, e);
    }
    const float wobble = std::abs(std::sin(0.61f * static_cast<float>(i))) * 0.05f;
    const float peak =
        std::clamp(wobble + 0.04f + (0.24f * static_cast<float>(pulse) + envelope), 0.06f, 0.95f);
    // The peak is at least 0.06, so the upper bound stays above the lower one, as `std::clamp`
    // requires.
    const float rms = std::clamp(0.58f * peak, 0.03f, peak);
    out.push_back({.peak = peak, .rms = rms});
  }
  return out;
}

DemoGrooveAudio render_demo_groove_audio(const SessionDocument& document) {
  const std::uint64_t frames = frames_for_ms(domain::session_length_ms(document));
  BassVoice voice = render_bass_voice(document.notes, frames);

  float tempo = 120.0f;
  // A tempo that is missing, not finite or at most 20 falls back to 120, and one between 20 and 40
  // is raised to 40. So 15 renders at 120 and 30 at 40.
  if (document.tempo_bpm && std::isfinite(*document.tempo_bpm) && *document.tempo_bpm > 20.0f) {
    tempo = std::max(*document.tempo_bpm, 40.0f);
  }
  // The minimum of one frame matters: sixteen times this value is a divisor in `add_pad`, and a
  // zero step would keep the loop in `add_drums` from ending.
  const auto sixteenth_frames = std::max<std::uint64_t>(
      round_saturating<std::uint64_t>(60.0f / tempo * 0.25f * static_cast<float>(kDemoGrooveSampleRate)), 1);

  // Pad and drums add into these buffers, so they have to start at zero.
  std::vector<float> backing_left(static_cast<std::size_t>(frames), 0.0f);
  std::vector<float> backing_right(static_cast<std::size_t>(frames), 0.0f);
  add_pad(backing_left, backing_right, frames, 16 * sixteenth_frames);
  add_drums(backing_left, backing_right, frames, sixteenth_frames);

  DemoGrooveAudio audio{
      .mix = stereo_buffer(frames),
      .bass = stereo_buffer(frames),
      .accompaniment = stereo_buffer(frames),
  };
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i) {
    const float bass_l = clamp_abs(std::tanh(voice.left[i]), 0.96f);
    const float bass_r = clamp_abs(std::tanh(voice.right[i]), 0.96f);
    const float back_l = clamp_abs(backing_left[i], 0.92f);
    const float back_r = clamp_abs(backing_right[i], 0.92f);
    audio.bass.samples[2 * i] = bass_l;
    audio.bass.samples[2 * i + 1] = bass_r;
    audio.accompaniment.samples[2 * i] = back_l;
    audio.accompaniment.samples[2 * i + 1] = back_r;
    // The mix uses the limited stems, scaled down and bent by `tanh`, so it is not their plain
    // sum. With both at their limits, 0.62 * 0.92 + 0.72 * 0.96 = 1.26, which `tanh` brings to
    // about 0.85.
    audio.mix.samples[2 * i] = clamp_abs(std::tanh(0.62f * back_l + 0.72f * bass_l), 0.96f);
    audio.mix.samples[2 * i + 1] = clamp_abs(std::tanh(0.62f * back_r + 0.72f * bass_r), 0.96f);
  }
  return audio;
}

std::string_view demo_groove_file_name() noexcept { return "midnight-pocket-groove.wav"; }

}  // namespace mln::infra
