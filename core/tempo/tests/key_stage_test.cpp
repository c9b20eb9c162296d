// The key stage: the streamed key spectrogram against the whole one, frame
// weights, the detector choice and its fallbacks.
#include <gtest/gtest.h>

#include <vector>

#include "core/base/log.hpp"
#include "core/tempo/chroma.hpp"
#include "core/tempo/chroma_spectrogram.hpp"
#include "core/tempo/key_detector.hpp"
#include "core/tempo/key_stage.hpp"
#include "core/tempo/log_targets.hpp"
#include "tests/support/tonal_signal.hpp"

namespace mln::tempo {
namespace {

// Four equally long chords on C, F, G and C, which together settle the key as C major. At 4
// seconds each chord lasts one second.
std::vector<float> c_major(double seconds) {
  test::TonalSignal s(44100, seconds);
  const test::ChordStep steps[] = {{0, false}, {5, false}, {7, false}, {0, false}};
  s.chord_progression(steps, seconds / 4.0);
  return s.render().mono();
}

// Every field that shapes the chroma is copied from the config. One left at its default could make
// the exact comparisons below fail for a reason unrelated to streaming.
PeakChromaParams peak_params(const AnalysisConfig& c) {
  PeakChromaParams p;
  p.sample_rate = 44100;
  p.fft_size = c.key_frame_size;
  p.max_peaks = c.chroma_max_peaks;
  p.sigma = c.sigma;
  p.harmonic_decay = c.chroma_harmonic_decay;
  p.power = c.chroma_magnitude_power;
  p.harmonics = c.chroma_harmonics;
  p.whitening_window = c.whitening_window_bins;
  return p;
}

TEST(KeyStage, StreamedChromaEqualsTheWholeSpectrogramPath) {
  const std::vector<float> signal = c_major(4.0);
  const AnalysisConfig c = default_analysis_config();
  const Spectrogram whole = magnitude_spectrogram(signal, c.key_frame_size, c.key_hop_size).value();
  const auto masked = enhance_harmonics(whole, c.margin, c.mask_p).value();
  // The comparison is exact, so the streamed path must mask each frame with the same neighbours
  // and do the same arithmetic as the whole spectrogram, at its first and last frames too.
  EXPECT_EQ(key_chroma(signal, 44100, {}, {}, c).value(), peak_chromagram(masked, peak_params(c)).value());

  AnalysisConfig smooth = c;
  // Without the mask the frames are smoothed over time instead, with the same margin.
  smooth.harmonic_mask = false;
  const auto smoothed = smooth_spectrogram_time(whole, c.margin).value();
  EXPECT_EQ(key_chroma(signal, 44100, {}, {}, smooth).value(), peak_chromagram(smoothed, peak_params(c)).value());

  AnalysisConfig narrow = c;
  // A margin of 0 is the smallest window, and both paths must still agree on it.
  narrow.margin = 0;
  EXPECT_EQ(key_chroma(signal, 44100, {}, {}, narrow).value(),
            peak_chromagram(enhance_harmonics(whole, 0, c.mask_p).value(), peak_params(c)).value());
}

TEST(KeyStage, FindsTheKeyAndDegrades) {
  const std::vector<float> signal = c_major(8.0);
  const AnalysisConfig c = default_analysis_config();
  const auto key = estimate_key(signal, 44100, {}, {}, c).value();
  EXPECT_EQ(key.key, MusicalKey::major(0));
  EXPECT_GT(key.clarity, 0.0f);

  // Under 1024 frames segment voting does not apply: the same answer without it.
  AnalysisConfig no_voting = c;
  no_voting.enable_segment_voting = false;
  EXPECT_EQ(estimate_key(signal, 44100, {}, {}, no_voting).value(), key);

  // Longer than the shared frame but shorter than the key frame: no frames,
  // no chroma, the default key.
  LogCapture capture;
  // One hundred samples short of a frame, so the spectrogram is empty. The failure is logged and
  // the default outcome returned, so the caller gets no error.
  const std::vector<float> short_signal(c.key_frame_size - 100, 0.3f);
  EXPECT_EQ(estimate_key(short_signal, 44100, {}, {}, c).value(), KeyOutcome{});
  EXPECT_TRUE(capture.contains(log_target::kAnalysis,
                               "Key detection failed: Invalid input: Empty chroma vectors, using default"));
}

TEST(KeyStage, SegmentVotingOnLongInput) {
  AnalysisConfig c = default_analysis_config();
  // Shorter segments, overlapping by half, bring voting into play for an 8 second signal, which is
  // too short for it under the default settings.
  c.segment_frames = 120;
  c.segment_hop_frames = 60;
  const auto key = estimate_key(c_major(8.0), 44100, {}, {}, c).value();
  EXPECT_EQ(key.key, MusicalKey::major(0));
  EXPECT_GE(key.confidence, 0.0f);
}

TEST(KeyStage, FrameWeightsNeedTenWeightedFrames) {
  const AnalysisConfig c = default_analysis_config();
  // All 20 frames start silent with equal energy, so only the tonal ones filled in below can get a
  // weight.
  std::vector<std::vector<float>> chroma(20, std::vector<float>(12, 0.0f));
  std::vector<float> energies(20, 1.0f);
  for (std::size_t i = 0; i < 9; ++i) chroma[i][i % 12] = 1.0f;  // nine tonal frames
  // Nine weighted frames are one too few, and no weights are returned at all, not a list of zeros.
  EXPECT_FALSE(key_frame_weights(chroma, energies, c));
  // The tenth tonal frame reaches the minimum, and the list now covers all 20 frames, silent ones
  // included.
  chroma[9][0] = 1.0f;
  const auto w = key_frame_weights(chroma, energies, c);
  ASSERT_TRUE(w);
  EXPECT_EQ((*w)[0], 1.0f);   // one pitch class: tonalness 1, median energy
  EXPECT_EQ((*w)[15], 0.0f);  // all zeros: no tonalness
}

}  // namespace
}  // namespace mln::tempo
