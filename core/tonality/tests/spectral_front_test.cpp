/*
 * Checks the way from samples to per-frame evidence, both through analyze_spectral_frames and
 * through its parts: frame sizes, tuning offset, side blend weight and tonal clarity. The
 * end-to-end tests render synthetic signals, run them through front() and compare whole frame
 * lists. Several expect exact equality, so a side signal that should not count must leave the mono
 * result unchanged to the last bit. A deferred side has an order to keep: it is made once, after
 * the mono has been read for the last time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/tonality/spectral_front.hpp"
#include "core/tonality/tests/spectrum_fixtures.hpp"
#include "tests/support/tonal_signal.hpp"

namespace mln::tonality {
namespace {

std::vector<FrameEvidence> front(const std::vector<float>& mono, const std::vector<float>* side,
                                 std::uint32_t rate, float duration, ChordAnalysisConfig config = {}) {
  std::optional<std::span<const float>> side_span;
  // A null side stays an absent optional. An empty span would count as a side of another length
  // and be refused.
  if (side) side_span = *side;
  auto input = TonalSpectralInput::create(mono, side_span, rate, duration);
  EXPECT_TRUE(input);
  auto frames = analyze_spectral_frames(*input, config);
  EXPECT_TRUE(frames);
  // A failed analysis comes back as an empty list, so tests that compare two results first assert
  // that one is not empty.
  return frames ? *frames : std::vector<FrameEvidence>{};
}

float seconds(const std::vector<float>& x, std::uint32_t rate) {
  return static_cast<float>(x.size()) / static_cast<float>(rate);
}

TEST(SpectralFrameConfig, FrameAndHopFollowTheRate) {
  struct Case {
    std::uint32_t rate;
    std::uint64_t frame, hop;
  };
  // The hop is a tenth of a second, 22050 giving 2205, but at least 256 and at most the frame:
  // 192000 would give 19200 and is held to 16384.
  const Case cases[] = {{0, 8192, 256},       {8000, 8192, 800},     {22050, 8192, 2205},
                        {32000, 16384, 3200}, {44100, 16384, 4410}, {192000, 16384, 16384}};
  for (const Case& c : cases) {
    const fft::FrameConfig config = spectral_frame_config(c.rate);
    EXPECT_EQ(config.frame_size, c.frame) << c.rate;
    EXPECT_EQ(config.hop, c.hop) << c.rate;
    EXPECT_EQ(config.sample_rate, std::max<std::uint32_t>(c.rate, 1));
  }
}

TEST(AnalyzeSpectralFrames, KeepsFramesWhoseCentreLiesBeforeTheEnd) {
  // Under half a frame: no centre before the end.
  const std::vector<float> short_signal(8000, 0.1f);
  EXPECT_TRUE(front(short_signal, nullptr, 44100, seconds(short_signal, 44100)).empty());
  EXPECT_TRUE(front(short_signal, nullptr, 44100, 0.0f).empty());

  test::TonalSignal s(44100, 10.0);
  s.triad(0, false, 0.0, 10.0);
  const auto mono = s.render().mono();
  const auto frames = front(mono, nullptr, 44100, 10.0f);
  // Centres lie at 8192 + 4410 i samples. Those below 441000 are i = 0 to 98, which makes 99
  // frames.
  ASSERT_EQ(frames.size(), 99u);
  EXPECT_NEAR(frames[0].time_s, 16384.0f / 44100.0f / 2.0f, 1e-6f);
  EXPECT_NEAR(frames[1].time_s - frames[0].time_s, 0.1f, 1e-5f);
  // The last centre is at about 9.986 s, and its frame is cut at the duration.
  EXPECT_EQ(frames.back().end_s, 10.0f);
  for (const FrameEvidence& f : frames) EXPECT_LE(f.end_s, 10.0f);
}

TEST(TuningOffset, SilenceGivesZeroAndOnlyEveryFourthSpectrumCounts) {
  // 8193 bins are 16384 / 2 + 1.
  const std::vector<std::vector<float>> silence(8, std::vector<float>(8193, 0.0f));
  EXPECT_EQ(mean_tuning_offset(silence, 44100, 16384), 0.0f);

  const auto sharp = testing::first_spectrum(
      testing::tones_signal({{.freq_hz = test::midi_hz(69, 20.0), .amplitude = 0.3}}));
  const auto flat = testing::first_spectrum(
      testing::tones_signal({{.freq_hz = test::midi_hz(69, -35.0), .amplitude = 0.3}}));
  const std::vector<std::vector<float>> only_first = {sharp};
  // Only index 0 may count. The three flat spectra would pull a plain mean well below zero.
  const std::vector<std::vector<float>> mixed = {sharp, flat, flat, flat};
  const float expected = mean_tuning_offset(only_first, 44100, 16384);
  EXPECT_GT(expected, 5.0f);
  EXPECT_EQ(mean_tuning_offset(mixed, 44100, 16384), expected);
}

TEST(SideBlend, WeightRisesFromClarity045To080) {
  EXPECT_EQ(side_blend_weight(0.45f), 0.0f);
  EXPECT_EQ(side_blend_weight(0.2f), 0.0f);
  EXPECT_NEAR(side_blend_weight(0.8f), 0.85f, 1e-6f);
  // 0.625 is halfway between 0.45 and 0.80, so the weight is half of 0.85.
  EXPECT_NEAR(side_blend_weight(0.625f), 0.425f, 1e-6f);
  EXPECT_EQ(side_blend_weight(NAN), 0.0f);
}

TEST(TonalClarity, MeasuresTheTopThreeAgainstTheRest) {
  PitchProfile triad{};
  triad[0] = triad[4] = triad[7] = 1.0f / 3;
  EXPECT_EQ(tonal_clarity(triad, 0.1f), 1.0f);
  // The second argument can veto: at zero even a perfect triad has no clarity.
  EXPECT_EQ(tonal_clarity(triad, 0.0f), 0.0f);
  PitchProfile flat{};
  flat.fill(1.0f / 12);
  // The top three of a flat profile hold just their even share, 3/12, which counts as no clarity.
  EXPECT_EQ(tonal_clarity(flat, 0.1f), 0.0f);
  EXPECT_EQ(tonal_clarity(PitchProfile{}, 0.1f), 0.0f);
}

TEST(AnalyzeSpectralFrames, TheSideCountsOnlyWhereItIsAudibleAndClear) {
  test::TonalSignal s(22050, 3.0);
  s.chord_progression(std::vector<test::ChordStep>{{0, false}}, 3.0);
  const auto mono = s.render().mono();
  const auto alone = front(mono, nullptr, 22050, 3.0f);
  ASSERT_FALSE(alone.empty());

  const std::vector<float> silent(mono.size(), 0.0f);
  // Twelve equal tones: a side with no clarity at all.
  test::TonalSignal cluster(22050, 3.0);
  // Notes 60 to 71 hit each pitch class once at equal level, so the profile is nearly flat and its
  // blend weight zero.
  for (int n = 0; n < 12; ++n) cluster.tone({.freq_hz = test::midi_hz(60 + n), .amplitude = 0.05, .end_s = 3.0});
  const auto unclear = cluster.render().mono();
  for (const auto* side : {&silent, &unclear}) {
    const auto with_side = front(mono, side, 22050, 3.0f);
    EXPECT_EQ(with_side, alone);
  }

  // A clear triad in the side does count: the chroma moves towards it.
  test::TonalSignal triad(22050, 3.0);
  triad.triad(9, true, 0.0, 3.0);
  const auto clear = triad.render().mono();
  const auto blended = front(mono, &clear, 22050, 3.0f);
  ASSERT_EQ(blended.size(), alone.size());
  const std::size_t middle = blended.size() / 2;
  EXPECT_GT(blended[middle].chroma[9], alone[middle].chroma[9] + 0.1f);
  // The bass is taken from the mono alone, so even a clear side leaves it as it was.
  EXPECT_EQ(blended[middle].bass_chroma, alone[middle].bass_chroma);
}

// The deferred side is made in the mono's own storage, as a caller that
// releases the mono first may get it back from the allocator: the frames
// equal those of the side given up front only if the mono is never read
// after the side is made.
TEST(AnalyzeSpectralFrames, ADeferredSideIsMadeAfterTheMonosLastRead) {
  test::TonalSignal s(22050, 4.0);
  s.chord_progression(std::vector<test::ChordStep>{{0, false}, {7, false}}, 2.0);
  test::TonalSignal triad(22050, 4.0);
  triad.triad(9, true, 0.0, 4.0);
  const auto mono = s.render().mono();
  const auto side = triad.render().mono();
  const auto eager = front(mono, &side, 22050, 4.0f);
  ASSERT_FALSE(eager.empty());

  // The input borrows this storage. Once the callback copies the side into it, mono() shows side
  // samples, and a late mono read would change the frames.
  std::vector<float> storage = mono;
  int made = 0;
  auto input = TonalSpectralInput::create_with_deferred_side(
      storage,
      [&]() -> std::optional<std::span<const float>> {
        ++made;
        std::copy(side.begin(), side.end(), storage.begin());
        return std::span<const float>(storage);
      },
      22050, 4.0f);
  ASSERT_TRUE(input);
  auto deferred = analyze_spectral_frames(*input, {});
  ASSERT_TRUE(deferred);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(*deferred, eager);

  // No side at all reads as the mono alone.
  auto none = TonalSpectralInput::create_with_deferred_side(
      mono, []() -> std::optional<std::span<const float>> { return std::nullopt; }, 22050, 4.0f);
  ASSERT_TRUE(none);
  EXPECT_EQ(*analyze_spectral_frames(*none, {}), front(mono, nullptr, 22050, 4.0f));
}

TEST(AnalyzeSpectralFrames, NonFiniteSamplesReadAsZero) {
  test::TonalSignal s(22050, 4.0);
  s.chord_progression(std::vector<test::ChordStep>{{0, false}, {7, false}}, 2.0);
  const auto clean = s.render();
  auto mono = clean.mono();
  auto side = clean.side();
  auto zeroed_mono = mono;
  auto zeroed_side = side;
  // The bad samples span about 1.36 to 1.41 s, so they fall inside analysed frames. They cover NaN
  // and both infinities, and the reference has zeros at the same places.
  for (std::size_t i = 30000; i < 31000; ++i) {
    mono[i] = i % 2 ? NAN : INFINITY;
    side[i] = -INFINITY;
    zeroed_mono[i] = zeroed_side[i] = 0.0f;
  }
  const auto dirty = front(mono, &side, 22050, 4.0f);
  const auto zeroed = front(zeroed_mono, &zeroed_side, 22050, 4.0f);
  ASSERT_FALSE(dirty.empty());
  EXPECT_EQ(dirty, zeroed);
}

}  // namespace
}  // namespace mln::tonality
