// The installed models on a synthetic bass line: Basic Pitch finds every
// note, CREPE reads held tones in tune and puts an octave error right.
// Skipped, saying why, when setup has not installed the models.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/pitch/basic_pitch.hpp"
#include "core/pitch/crepe.hpp"
#include "core/pitch/crepe_refinement.hpp"
#include "core/pitch/note_decoding.hpp"
#include "core/pitch/tests/model_fixtures.hpp"
#include "tests/support/tiny_models.hpp"

namespace mln::pitch {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 44100;

// The tone's pitch as a MIDI note number and its length in milliseconds; tones follow one another
// without a gap.
struct Tone {
  int midi;
  std::uint64_t ms;
};

// starts_ms[i] is the onset of tones[i] in the clip, the reference that both tests measure
// against.
struct Rendered {
  pcm::AudioBuffer audio;
  std::vector<std::uint64_t> starts_ms;
};

// Equal temperament around note 69 at 440 Hz: 57 gives 220 Hz, and 28, the lowest note used here,
// about 41.2 Hz.
double midi_hz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// Saw-like tones (partials 1/k below 2 kHz) after 300 ms of silence, each
// plucked (fast attack, exponential decay) or held at a steady level.
Rendered render(const std::vector<Tone>& tones, bool plucked) {
  Rendered out{.audio = {.layout = pcm::ChannelLayout::mono(), .samples = {}, .sample_rate = kRate, .planar = false},
               .starts_ms = {}};
  std::vector<float>& s = out.audio.samples;
  // 44100 * 3 / 10 is 13230 zero samples, so the first onset falls at exactly 300 ms.
  s.assign(kRate * 3 / 10, 0.0f);
  for (const Tone& tone : tones) {
    // Taken from the samples written so far, not from the sum of the lengths, so the onset matches
    // the audio even where a length does not come out as a whole number of samples.
    out.starts_ms.push_back(s.size() * 1000 / kRate);
    const double hz = midi_hz(tone.midi);
    const std::uint64_t n = tone.ms * kRate / 1000;
    const double seconds = static_cast<double>(tone.ms) / 1000.0;
    for (std::uint64_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      double v = 0.0;
      // The highest tone rendered here, note 55 at about 196 Hz, has its eighth partial near 1568
      // Hz, so these tones all get eight partials; the 2 kHz limit starts to drop some once the
      // fundamental reaches 250 Hz.
      for (int k = 1; k <= 8 && k * hz < 2000.0; ++k) v += std::sin(2.0 * std::numbers::pi * k * hz * t) / k;
      const double attack = std::min(1.0, t / 0.004);
      const double release = std::min(1.0, (seconds - t) / 0.004);
      // The 4 ms ramps keep held tones from clicking at either end. A plucked tone decays with a
      // time constant of 0.45 of its length, so it has fallen to about 11% (exp(-1/0.45)) when the
      // next one starts.
      const double envelope = plucked ? std::exp(-t / (seconds * 0.45)) * attack : attack * release;
      s.push_back(static_cast<float>(0.3 * v * envelope));
    }
  }
  s.resize(s.size() + kRate * 3 / 10, 0.0f);
  return out;
}

fs::path installed(const char* relative) { return mln::test::source_dir() / "resources/models" / relative; }

TEST(RealModels, BasicPitchFindsEveryNoteOfAPluckedLine) {
  const fs::path model = installed("basic-pitch-onnx/model.onnx");
  if (!fs::is_regular_file(model)) GTEST_SKIP() << "Basic Pitch not installed at " << model << " (run scripts/setup)";
  const std::vector<Tone> line{{28, 400}, {33, 300}, {36, 250}, {40, 400}, {43, 250}, {45, 300},
                               {47, 250}, {50, 350}, {52, 250}, {55, 500}, {31, 300}, {38, 250}};
  const Rendered clip = render(line, true);

  BasicPitchSession session = test::open_basic_pitch(model);
  test::ProgressLog progress;
  auto planes = run_basic_pitch(session, clip.audio, cancel::CancellationToken(), progress.callback());
  // ASSERT rather than EXPECT, because the planes are dereferenced below.
  ASSERT_TRUE(planes) << planes.error().message();
  ASSERT_FALSE(progress.fractions.empty());
  EXPECT_EQ(progress.fractions.back(), 1.0f);
  for (float f : progress.fractions) EXPECT_LE(f, 1.0f);

  auto candidates = decode_note_candidates(one_run_decode_config(24, 72), std::nullopt, *planes);
  ASSERT_TRUE(candidates);
  // Looks for missed notes: each played note needs one candidate of exactly its pitch within 50 ms
  // of its onset. Extra candidates do not fail the test.
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool found = std::any_of(candidates->begin(), candidates->end(), [&](const NoteCandidate& c) {
      // The times are unsigned, so the smaller is taken from the larger; a plain difference would
      // wrap to a huge value for a candidate that comes early.
      const std::uint64_t apart = c.start_ms > clip.starts_ms[i] ? c.start_ms - clip.starts_ms[i]
                                                                 : clip.starts_ms[i] - c.start_ms;
      return c.pitch == line[i].midi && apart <= 50;
    });
    EXPECT_TRUE(found) << "note " << line[i].midi << " at " << clip.starts_ms[i] << " ms";
  }
}

TEST(RealModels, CrepeTrackReadsHeldTonesInTuneAndCorrectsAnOctave) {
  const fs::path model = installed("crepe-onnx/full.onnx");
  if (!fs::is_regular_file(model)) GTEST_SKIP() << "CREPE not installed at " << model << " (run scripts/setup)";
  const std::vector<Tone> tones{{28, 500}, {35, 500}, {40, 500}, {47, 500}, {55, 500}};
  const Rendered clip = render(tones, false);

  CrepeSession session = test::open_crepe(model, 256);
  auto activations = run_crepe(session, clip.audio, std::nullopt, 0.001f, cancel::CancellationToken(), nullptr);
  ASSERT_TRUE(activations) << activations.error().message();
  const auto track = build_crepe_track(*activations, clip.audio, 24, 72);

  std::vector<NoteCandidate> octave_errors;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    // The steady middle of the tone, clear of the 64 ms frames at its edges.
    const std::uint64_t from = clip.starts_ms[i] + 100;
    // For the first tone, 500 ms long from 300 ms, the window is 400 to 700 ms.
    const std::uint64_t to = clip.starts_ms[i] + tones[i].ms - 100;
    for (const CrepeTrackFrame& f : track) {
      if (f.time_ms < from || f.time_ms > to) continue;
      // The tolerance is a tenth of a semitone, or 10 cents.
      EXPECT_NEAR(f.pitch, static_cast<float>(tones[i].midi), 0.1f) << "tone " << tones[i].midi << " at " << f.time_ms;
      EXPECT_TRUE(f.voiced);
    }
    // Each candidate is placed 12 semitones too high on purpose, such as 40 for the tone 28, over
    // the span where the track was just checked.
    octave_errors.push_back({.source = "basic-pitch", .start_ms = from, .end_ms = to, .confidence = 0.8f,
                             .pitch = static_cast<std::uint8_t>(tones[i].midi + 12), .velocity = 90});
  }
  const auto confirmed = confirm_with_crepe(octave_errors, track);
  // The loop below pairs results with tones by index, so a dropped or added note has to stop the
  // test here.
  ASSERT_EQ(confirmed.size(), tones.size());
  for (std::size_t i = 0; i < tones.size(); ++i) EXPECT_EQ(confirmed[i].pitch, tones[i].midi);
}

}  // namespace
}  // namespace mln::pitch
