// The small computations the tempo stages share.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include "core/fft/stft_spectrum.hpp"
#include "core/tempo/shared_features.hpp"

namespace mln::tempo {
namespace {

TEST(SharedFeatures, FrameSumsWeighBinsByIndex) {
  const std::vector<std::vector<float>> frames = {{3, 1, 2}, {0, 0, 1}};
  // The weight is the bin index and the magnitude is squared. The second frame tells this apart
  // from a squared index: 2 * 1 * 1 is 2, not 4.
  EXPECT_EQ(frame_hfc(frames), (std::vector<float>{9, 2}));  // 0*9 + 1*1 + 2*4
  EXPECT_EQ(frame_energy(frames), (std::vector<float>{14, 1}));
  // The upper bin is exclusive, so bins 1 to 2 mean bin 1 alone. An upper bin past the frame, such
  // as 9 in the next check, ends at the frame's last bin and is not an error.
  EXPECT_EQ(band_hfc(frames, 1, 2), (std::vector<float>{1, 0}));
  EXPECT_EQ(band_energy(frames, 1, 9), (std::vector<float>{5, 1}));  // cut to the frame
}

TEST(SharedFeatures, WindowAndWindowedFrame) {
  // The analysis window is core/fft's: symmetric, both ends zero.
  const std::vector<float> hann = fft::hann_window(4);
  const float expected[] = {0.0f, 0.75f, 0.75f, 0.0f};
  ASSERT_EQ(hann.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(hann[i], expected[i], 1e-6f);
  const std::vector<float> x = {2, 4, 6};
  const std::vector<float> w = {0.5f, 0.25f};
  // The output has the length of the window, not of the input: 2 * 0.5 and 4 * 0.25 give two
  // values and the third sample is unused. The imaginary parts are zero.
  EXPECT_EQ(windowed_complex_frame(x, w),
            (std::vector<std::complex<float>>{{1.0f, 0.0f}, {1.0f, 0.0f}}));
}

TEST(SharedFeatures, SemitoneBandsReachHalfASemitoneEitherSide) {
  // Semitones count from C0 as 0, so 57 is A4 at 440 Hz. Half a semitone is a factor of 2^(1/24),
  // which gives 427.47 and 452.89.
  const auto a4 = semitone_band_edges(57, 1, 20.0f, 5000.0f);
  ASSERT_EQ(a4.size(), 1u);
  EXPECT_NEAR(a4[0].first, 427.47f, 0.01f);
  EXPECT_NEAR(a4[0].second, 452.89f, 0.01f);
  // The lower edge of semitone 0 would be about 15.9 Hz and is raised to the limit of 20.
  const auto cut = semitone_band_edges(0, 2, 20.0f, 5000.0f);  // C0 near 16 Hz
  EXPECT_EQ(cut[0].first, 20.0f);
  // Semitone 120 lies near 16.7 kHz, so its upper edge is brought down to 5000.
  const auto top = semitone_band_edges(120, 1, 20.0f, 5000.0f);
  EXPECT_EQ(top[0].second, 5000.0f);
}

TEST(SharedFeatures, FrequenciesMapToTheNearestBin) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> f = {5.38f, 5.39f, 30000.0f, nan, -40.0f, 1e30f};
  // 5.38 / 10.77 is just under one half and 5.39 / 10.77 just over, which shows the rounding.
  // Out-of-range values go to bin 0 or 1024, and NaN goes to 0. The limits matter because
  // converting a float too large for the integer type is undefined in C++.
  EXPECT_EQ(frequencies_to_bins(f, 10.77f, 1025),
            (std::vector<std::size_t>{0, 1, 1024, 0, 0, 1024}));
}

TEST(SharedFeatures, PositionsToSeconds) {
  EXPECT_EQ(positions_to_seconds(std::vector<std::uint64_t>{0, 22050, 44100}, 44100),
            (std::vector<float>{0.0f, 0.5f, 1.0f}));
}

TEST(SharedFeatures, BiquadCarriesItsStateAcrossCalls) {
  // A default section passes its input through unchanged.
  BiquadSection identity;
  const std::vector<float> x = {1, -2, 3};
  EXPECT_EQ(biquad_filter(x, identity), x);

  // y = x + 0.5 x[n-1] - 0.25 y[n-1], once whole and once in two pieces.
  const BiquadSection filter{.b0 = 1.0f, .b1 = 0.5f, .a1 = 0.25f};
  BiquadSection whole = filter;
  // The outputs are 1, then 0.5 - 0.25 = 0.25, then -0.0625, then 2 + 0.015625. All are exact in
  // binary, so the vectors can be compared for equality.
  const std::vector<float> all = biquad_filter(std::vector<float>{1, 0, 0, 2}, whole);
  EXPECT_EQ(all, (std::vector<float>{1.0f, 0.25f, -0.0625f, 2.015625f}));
  BiquadSection pieces = filter;
  std::vector<float> joined = biquad_filter(std::vector<float>{1, 0}, pieces);
  // The call changes the section it is given, which is why each run starts from its own copy of
  // the filter. Without the carried state the first value here would be 0 instead of -0.25 * 0.25.
  const std::vector<float> rest = biquad_filter(std::vector<float>{0, 2}, pieces);
  joined.insert(joined.end(), rest.begin(), rest.end());
  EXPECT_EQ(joined, all);
}

TEST(SharedFeatures, CandidatesWithinThreeQuartersOfABpmAreSelected) {
  const std::vector<ScoredTempo> scored = {{120.5f, 0.9f, 0.8f, 0.7f}, {120.75f, 0.5f, 0.4f, 0.3f}};
  // The distance must be below 0.75: 120.5 is 0.5 away and is marked, while 120.75 lies exactly on
  // the bound and is not.
  const auto marked = mark_selected_candidates(scored, 120.0f);
  EXPECT_EQ(marked, (std::vector<TempogramCandidate>{{120.5f, 0.9f, 0.8f, 0.7f, true},
                                                     {120.75f, 0.5f, 0.4f, 0.3f, false}}));
}

TEST(SharedFeatures, ClusterScores) {
  const std::vector<CandidateCluster> clusters = {{120.0f, 1.5f, 3, 0.8f}, {90.0f, 0.9f, 1, 0.9f},
                                                  {60.0f, 1.7f, 1, 1.7f}};
  const auto plain = score_candidate_clusters(clusters, false);
  EXPECT_NEAR(plain[0].confidence, 0.78f, 1e-6f);
  EXPECT_EQ(plain[0].count, 3u);
  EXPECT_NEAR(plain[1].confidence, 0.9f, 1e-6f);
  // A score above 1 is cut to 1, here from 1.7.
  EXPECT_EQ(plain[2].confidence, 1.0f);
  const auto weakened = score_candidate_clusters(clusters, true);
  EXPECT_NEAR(weakened[0].confidence, 0.78f, 1e-6f);  // several members keep theirs
  // With the flag set, a cluster of one member keeps 0.7 of its score: 0.9 * 0.7 = 0.63.
  EXPECT_NEAR(weakened[1].confidence, 0.63f, 1e-6f);
}

TEST(SharedFeatures, BestKeyTakesTheLastOfEqualScores) {
  KeyTally tally;
  tally[MusicalKey::major(0)] = 1.0f;
  tally[MusicalKey::minor(9)] = 1.0f;
  tally[MusicalKey::major(7)] = 0.5f;
  // C major and A minor tie at 1.0 and the later entry wins. A strictly higher score, as added
  // next, wins whatever its place.
  EXPECT_EQ(best_scored_key(tally), (KeyScore{MusicalKey::minor(9), 1.0f}));
  tally[MusicalKey::major(2)] = 2.0f;
  EXPECT_EQ(best_scored_key(tally), (KeyScore{MusicalKey::major(2), 2.0f}));
}

TEST(SharedFeatures, DebugTexts) {
  const std::vector<KeyScore> scores = {{MusicalKey::minor(9), 0.8125f}, {MusicalKey::major(6), 1.0f}};
  EXPECT_EQ(format_key_scores(scores), (std::vector<std::string>{"Am:0.8125", "F#:1.0000"}));
  const std::array<std::string_view, 12> names = {"C", "C#", "D", "D#", "E", "F",
                                                  "F#", "G", "G#", "A", "A#", "B"};
  const std::vector<ChromaPeak> peaks = {{9, 0.5f}, {0, 0.25f}, {4, 0.125f}};
  EXPECT_EQ(format_chroma_peaks(peaks, 2, names), (std::vector<std::string>{"A:0.500", "C:0.250"}));
  const std::vector<ChromaPeak> bad = {{12, 1.0f}};
  // The limit of 1 makes the formatter look up index 12 among twelve names, which throws. With a
  // limit of 0 the same bad peak is never looked up and the list is empty.
  EXPECT_THROW(format_chroma_peaks(bad, 1, names), std::logic_error);
  EXPECT_TRUE(format_chroma_peaks(bad, 0, names).empty());
}

}  // namespace
}  // namespace mln::tempo
