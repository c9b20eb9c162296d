// The analysis pipeline as a whole: validation, trimming, the degraded
// paths, the result's warnings and metadata, and calls on two threads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "core/base/log.hpp"
#include "core/tempo/analyze_audio.hpp"
#include "core/tempo/log_targets.hpp"
#include "tests/support/tonal_signal.hpp"

namespace mln::tempo {
namespace {

// Feeds synthetic audio to analyze_audio and checks the result or error it returns. The musical
// tests build their signal with song, whose beat positions and chords are known in advance, so
// tempo, beats and key have expected values; the others use silence, a short sine or damaged
// samples. Log captures are created before the call they observe. One test bypasses the pipeline
// and gives add_result_warnings a hand-filled result to pin its thresholds.
constexpr std::uint32_t kRate = 44100;

// Chords over a bass line with a decaying noise click on every beat.
std::vector<float> song(double seconds, double bpm, double intro_s = 0.0) {
  test::TonalSignal s(kRate, seconds);
  const test::ChordStep steps[] = {{0, false}, {5, false}, {7, false}, {0, false}};
  s.chord_progression(steps, 2.0);
  std::vector<float> mono = s.render().mono();
  std::uint32_t noise = 12345;
  const double period = 60.0 / bpm;
  for (std::size_t i = 0; i < mono.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double phase = std::fmod(t, period);
    // Unsigned overflow wraps, so the sequence is well defined and the same on each call; the
    // concurrency and tempo tests thus get repeatable input.
    noise = noise * 1664525u + 1013904223u;
    // The shift leaves 24 bits, which a float holds exactly: 0..16777215 divided by 8388608 lies
    // in 0..2, and the subtraction centres it on 0.
    const float white = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
    // The phase restarts at 0 on each beat, so the click is loudest there and falls by a factor e
    // every 1/60 s; 50 ms after the beat about 5 percent is left.
    mono[i] = mono[i] * 0.5f + 0.6f * white * static_cast<float>(std::exp(-phase * 60.0));
  }
  // The silence goes in after the clicks are laid, so the first click falls on the first sample of
  // music and not on the start of the intro.
  if (intro_s > 0.0) mono.insert(mono.begin(), static_cast<std::size_t>(intro_s * kRate), 0.0f);
  return mono;
}

TEST(Analysis, ValidatesInput) {
  // The rate is 0 here as well, so this also fixes the order of the checks: empty samples are
  // reported before a bad rate.
  EXPECT_EQ(analyze_audio({}, 0, default_analysis_config()).error().message(),
            "Invalid input: Empty audio samples");
  EXPECT_EQ(analyze_audio(std::vector<float>(10, 0.5f), 0, default_analysis_config()).error().message(),
            "Invalid input: Invalid sample rate");
  const std::vector<float> silent(kRate, 0.0f);
  EXPECT_EQ(analyze_audio(silent, kRate, default_analysis_config()).error().message(),
            "Processing error: Audio is entirely silent after trimming");
  AnalysisConfig untrimmed = default_analysis_config();
  // With trimming off, the same silence is no error and the full second is analysed.
  untrimmed.enable_silence_trimming = false;
  const auto r = analyze_audio(silent, kRate, untrimmed);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->metadata.duration_seconds, 1.0f);
}

TEST(Analysis, ShortInputDegradesToTheDefaults) {
  // 1000 samples are fewer than the 2048 key detection needs, yet the analysis must return a
  // result with default fields instead of an error.
  std::vector<float> samples(1000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.05f * static_cast<float>(i));
  LogCapture capture;
  const auto r = analyze_audio(samples, kRate, default_analysis_config()).value();
  EXPECT_EQ(r.bpm, 0.0f);
  EXPECT_EQ(r.bpm_confidence, 0.0f);
  EXPECT_EQ(r.key, MusicalKey::major(0));
  EXPECT_EQ(r.key_confidence, 0.0f);
  EXPECT_EQ(r.beat_grid, BeatGrid{});
  // Comparing the whole vector pins the order and number of the warnings as well as their text.
  EXPECT_EQ(r.metadata.warnings,
            (std::vector<std::string>{
                "BPM detection failed: insufficient onsets or estimation error",
                "Low beat grid stability: 0 (may indicate tempo variation)",
                "Low key detection confidence: 0 (may indicate ambiguous or atonal music)",
                "Low key clarity: 0 (track may be atonal or have weak tonality)"}));
  EXPECT_EQ(r.metadata.flags, std::vector<AnalysisFlag>{AnalysisFlag::WeakTonality});
  EXPECT_TRUE(capture.contains(log_target::kAnalysis, "Could not compute STFT for tempogram"));
  EXPECT_TRUE(capture.contains(log_target::kAnalysis,
                               "Skipping key detection: insufficient samples (need at least 2048 samples)"));
  EXPECT_EQ(r.metadata.methods, (std::vector<std::string>{"energy_flux", "chroma_extraction", "key_detection"}));
  EXPECT_EQ(r.metadata.algorithm_version, "0.1.0-alpha");
  EXPECT_FALSE(r.metadata.tempogram_candidates);
  EXPECT_FALSE(r.metadata.multi_resolution_attempted);
}

TEST(Analysis, WarningThresholdsAreStrict) {
  AnalysisResult at;
  // These three values sit exactly on their limits, where no warning may appear; one float step
  // lower is enough to bring one.
  at.grid_stability = 0.5f;
  at.key_confidence = 0.3f;
  at.key_clarity = 0.2f;
  add_result_warnings(at, false);
  EXPECT_TRUE(at.metadata.warnings.empty());
  EXPECT_TRUE(at.metadata.flags.empty());
  AnalysisResult below = at;
  // This literal rounds to the float just below 0.2f. The other two fields stay on their limits,
  // so a single warning is expected.
  below.key_clarity = 0.19999999f;
  add_result_warnings(below, false);
  EXPECT_EQ(below.metadata.warnings,
            std::vector<std::string>{"Low key clarity: 0.19999999 (track may be atonal or have weak tonality)"});
}

TEST(Analysis, TempoBeatsAndKeyOfASong) {
  // A tempo on the FFT tempogram's grid for 20 s (bin 47 of 2048 at 44100 /
  // 512 frames a second): the beat slots then stay on the clicks.
  const std::vector<float> samples = song(20.0, 118.6011);
  AnalysisConfig wrapper = default_analysis_config();
  wrapper.tempogram_max_candidates = 8;
  wrapper.emit_tempogram_candidates = true;
  const auto r = analyze_audio(samples, kRate, wrapper).value();
  // Neighbouring tempogram bins are 60 * 86.13 / 2048, about 2.52 BPM apart, so a tolerance of 1.5
  // rejects an estimate one bin off.
  EXPECT_NEAR(r.bpm, 118.6f, 1.5f);
  // Twenty seconds at this tempo hold about 40 clicks, so 10 is a loose floor.
  ASSERT_GE(r.beat_grid.beats.size(), 10u);
  EXPECT_EQ(r.beat_grid.bar_starts, r.beat_grid.downbeats);
  EXPECT_TRUE(std::is_sorted(r.beat_grid.beats.begin(), r.beat_grid.beats.end()));
  // The expected key follows from the 0, 5, 7, 0 progression that song plays.
  EXPECT_EQ(r.key, MusicalKey::major(0));
  ASSERT_TRUE(r.metadata.tempogram_candidates);
  EXPECT_FALSE(r.metadata.tempogram_candidates->empty());
  // The bound is above the 8 configured, so the test does not claim that 8 caps the reported list.
  EXPECT_LE(r.metadata.tempogram_candidates->size(), 25u);
  EXPECT_TRUE(r.metadata.multi_resolution_attempted);
  EXPECT_EQ(r.metadata.onset_presence, 1.0f);
  EXPECT_EQ(r.metadata.trim_start_samples, 0u);
  EXPECT_GT(r.metadata.processing_time_ms, 0.0f);
}

TEST(Analysis, SilentIntroIsCutAndReported) {
  const auto r = analyze_audio(song(10.0, 120.0, 1.0), kRate, default_analysis_config()).value();
  EXPECT_LE(r.metadata.trim_start_samples, 44100u);
  // The cut may come up to 2048 samples before the music but not after its start: 42052..44100.
  // Those 2048 samples are 0.046 s, which the duration tolerance of 0.05 s covers.
  EXPECT_GE(r.metadata.trim_start_samples, 44100u - 2048u);
  EXPECT_NEAR(r.metadata.duration_seconds, 10.0f, 0.05f);
  ASSERT_FALSE(r.beat_grid.beats.empty());
  // Beats stay on the trimmed axis: the first lies near the start of the music.
  EXPECT_LT(r.beat_grid.beats.front(), 1.0f);
}

TEST(Analysis, ConcurrentCallsAgree) {
  const std::vector<float> samples = song(8.0, 100.0);
  // Both start as errors, so a result its thread never assigned fails the assertions below.
  Result<AnalysisResult, DspError> a = std::unexpected(DspError{});
  Result<AnalysisResult, DspError> b = std::unexpected(DspError{});
  std::thread t1([&] { a = analyze_audio(samples, kRate, default_analysis_config()); });
  std::thread t2([&] { b = analyze_audio(samples, kRate, default_analysis_config()); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  // The elapsed time differs between runs, so it is made equal before the rest of the two results
  // is compared.
  a->metadata.processing_time_ms = b->metadata.processing_time_ms = 0.0f;
  EXPECT_EQ(*a, *b);
}

TEST(Analysis, NonFiniteSamplesGiveAResultOrAnError) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::vector<float> base = song(4.0, 120.0);
  for (const float bad : {kNan, kInf, -kInf}) {
    std::vector<float> s = base;
    // In 4 s, or 176400 samples, this replaces 45 of them, beginning with the first.
    for (std::size_t i = 0; i < s.size(); i += 4001) s[i] = bad;
    for (const NormalizationMethod m : {NormalizationMethod::Peak, NormalizationMethod::RMS, NormalizationMethod::Loudness}) {
      AnalysisConfig c = default_analysis_config();
      c.normalization_method = m;
      const auto r = analyze_audio(s, kRate, c);
      if (r) {
        // Either outcome is accepted, but a NaN tempo fails, since a comparison with NaN is false.
        EXPECT_GE(r->bpm, 0.0f);
      }
    }
    const auto all_bad = analyze_audio(std::vector<float>(30000, bad), kRate, default_analysis_config());
    if (all_bad) {
      EXPECT_GE(all_bad->bpm, 0.0f);
    }
  }
}

}  // namespace
}  // namespace mln::tempo
