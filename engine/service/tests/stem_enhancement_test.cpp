// The enhanced bass stem: threshold estimate, gate, compressor, enhancer and
// presence peak on small synthetic stems.

#include "engine/service/stem_enhancement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace mln::service {
namespace {

// The samples are moved into the buffer. A rate of 0 is passed through unchecked, which the
// threshold test uses.
pcm::AudioBuffer mono(std::vector<float> samples, std::uint32_t rate = 44100) {
  return pcm::AudioBuffer{pcm::ChannelLayout::mono(), std::move(samples), rate, false};
}

// Windows of 50 ms at 1000 Hz (50 samples), each a constant level.
pcm::AudioBuffer windows_at(const std::vector<float>& levels) {
  std::vector<float> samples;
  for (float level : levels) samples.insert(samples.end(), 50, level);
  return mono(std::move(samples), 1000);
}

// Sums in double so that long spans lose little precision. The span must not be empty: last equal
// to first would divide 0 by 0 and give NaN.
double rms(const std::vector<float>& s, std::size_t first, std::size_t last) {
  double sum = 0.0;
  for (std::size_t i = first; i < last; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(last - first));
}

// Magnitude of one frequency over [first, last).
double tone_magnitude(const std::vector<float>& s, std::size_t first, std::size_t last, double hz, double rate) {
  // Correlates with a cosine and a sine and joins both, so the tone's phase does not matter. The
  // sum is not divided by the length, so compare results only over spans of equal length.
  double re = 0.0, im = 0.0;
  for (std::size_t i = first; i < last; ++i) {
    const double phase = 2.0 * std::numbers::pi * hz * double(i) / rate;
    re += s[i] * std::cos(phase);
    im += s[i] * std::sin(phase);
  }
  return std::hypot(re, im);
}

TEST(GateThreshold, FollowsTheStemsOwnLevels) {
  struct Case {
    const char* name;
    pcm::AudioBuffer buffer;
    float expected_db;
  };
  // The estimate takes the smaller of 4 x the quiet level and 0.08 x the loud level. Here both
  // give 0.04, or -27.96 dB, which the upper limit turns into -30.
  const std::vector<float> quiet_fifth = {0.01f, 0.01f, 0.01f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  // This list holds plain numbers and also serves the "floor decides" row, where 4 x 0.001 = 0.004
  // is below 0.08 x 0.5 = 0.04. The NaN window is appended to a copy below.
  std::vector<float> nan_window = {0.001f, 0.001f, 0.001f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  pcm::AudioBuffer with_nan = windows_at(nan_window);
  with_nan.samples.insert(with_nan.samples.end(), 50, std::nanf(""));
  pcm::AudioBuffer stereo = windows_at(quiet_fifth);
  // Only the layout changes, so the 500 samples now read as 250 frames, or five windows of 100
  // samples. The second window mixes 0.01 with 0.5, yet the result stays at the -30 limit.
  stereo.layout = pcm::ChannelLayout::stereo();
  pcm::AudioBuffer no_channels = windows_at(quiet_fifth);
  no_channels.layout = pcm::ChannelLayout::multichannel(0);
  // Two fallbacks are kept apart: measurable silence gives -72, while a buffer that cannot be cut
  // into windows (no rate, samples or channels) gives -90.
  const Case cases[] = {
      {"silent", mono(std::vector<float>(44100, 0.0f)), -72.0f},
      {"quiet fifth at 0.01, loud at 0.5: -27.96 clamped", windows_at(quiet_fifth), -30.0f},
      {"floor decides: 4 x 0.001", windows_at(nan_window), float(20.0 * std::log10(0.004))},
      {"loud decides: 0.08 x 0.1",
       windows_at({0.01f, 0.01f, 0.01f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}),
       float(20.0 * std::log10(0.008))},
      {"a window that is not a number is skipped", with_nan, float(20.0 * std::log10(0.004))},
      {"stereo frames: all channels", stereo, -30.0f},
      {"rate 0", mono({0.5f, 0.5f}, 0), -90.0f},
      {"no samples", mono({}), -90.0f},
      {"no channels", no_channels, -90.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(estimate_gate_threshold(c.buffer), c.expected_db, 1e-3f) << c.name;
}

TEST(SortedPercentile, RoundsTheIndexHalfAwayFromZeroWithinTheList) {
  const std::vector<float> sorted = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  EXPECT_EQ(sorted_percentile(sorted, 0.5f), 3.0f);
  // 0.125 x 4 = 0.5 goes up to index 1. Rounding half to even would pick index 0 and return 1.0.
  EXPECT_EQ(sorted_percentile(sorted, 0.125f), 2.0f);  // index 0.5 -> 1
  EXPECT_EQ(sorted_percentile(sorted, -1.0f), 1.0f);
  // 2.0 x 4 = 8 lies past the end and is held at the last index, 4.
  EXPECT_EQ(sorted_percentile(sorted, 2.0f), 5.0f);
  EXPECT_EQ(sorted_percentile(std::vector<float>{7.0f}, 0.9f), 7.0f);
}

TEST(EnhanceBassStem, SilentStemStaysSilent) {
  auto out = enhance_bass_stem(mono(std::vector<float>(22050, 0.0f)));
  ASSERT_TRUE(out.has_value());
  for (const pcm::AudioBuffer* b : {&out->gated, &out->compressed, &out->saturated, &out->equalised}) {
    ASSERT_EQ(b->samples.size(), 22050u);
    // The comparison is exact: a step that added even a tiny offset or noise to silence would fail
    // here.
    for (float x : b->samples) ASSERT_EQ(x, 0.0f);
  }
}

TEST(EnhanceBassStem, StereoBecomesMonoAndRateZeroIsOnlyConverted) {
  pcm::AudioBuffer stereo{pcm::ChannelLayout::stereo(), {}, 44100, false};
  for (int i = 0; i < 8820; ++i) {
    const float x = 0.3f * std::sin(float(i) * 0.05f);
    // The right channel is the left one inverted at half level, so the mono mix is 0.25x. Taking
    // one channel alone, or summing without halving, would give a different value.
    stereo.samples.insert(stereo.samples.end(), {x, -0.5f * x});
  }
  auto out = enhance_bass_stem(stereo);
  ASSERT_TRUE(out.has_value());
  for (const pcm::AudioBuffer* b : {&out->gated, &out->compressed, &out->saturated, &out->equalised}) {
    EXPECT_TRUE(b->layout.is_mono());
    EXPECT_EQ(b->samples.size(), 8820u);
    EXPECT_EQ(b->sample_rate, 44100u);
  }

  pcm::AudioBuffer unrated = stereo;
  // Without a rate no time or frequency can be turned into samples, so the later steps must hand
  // on the gated buffer unchanged.
  unrated.sample_rate = 0;
  auto still = enhance_bass_stem(unrated);
  ASSERT_TRUE(still.has_value());
  ASSERT_TRUE(still->gated.layout.is_mono());
  ASSERT_EQ(still->gated.samples.size(), 8820u);
  // Frame 40 of the stereo input is samples 80 and 81.
  EXPECT_NEAR(still->gated.samples[40], 0.5f * (stereo.samples[80] + stereo.samples[81]), 1e-6f);
  EXPECT_EQ(still->compressed, still->gated);
  EXPECT_EQ(still->saturated, still->gated);
  EXPECT_EQ(still->equalised, still->gated);
}

TEST(GateStem, QuietIntroIsMutedFromTheFirstSampleAtEveryRate) {
  for (std::uint32_t rate : {8000u, 22050u, 44100u, 48000u}) {
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.001f, 0.001f);
    std::vector<float> samples;
    for (std::uint32_t i = 0; i < rate / 2; ++i) samples.push_back(noise(random));
    for (std::uint32_t i = 0; i < rate / 2; ++i) {
      samples.push_back(0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 55.0f * float(i) / float(rate)));
    }
    auto gated = gate_stem(mono(samples, rate));
    ASSERT_TRUE(gated.has_value());
    // The gate has to start closed and stay closed up to the last sample before the note; an
    // opening at the start would let some noise through.
    for (std::uint32_t i = 0; i < rate / 2; ++i) ASSERT_EQ(gated->samples[i], 0.0f) << rate << " Hz, sample " << i;
    // The last quarter second skips the gate's opening. A sine of level 0.5 has an rms of 0.354,
    // so more than 0.3 means the note passes nearly whole.
    EXPECT_GT(rms(gated->samples, rate * 3 / 4, rate), 0.3) << rate;
  }
}

// Three plucks over a noise floor: loud at 55 Hz, soft at 800 Hz, loud at 41 Hz.
struct PluckedStem {
  static constexpr std::uint32_t kRate = 44100;
  std::vector<float> samples;
  std::size_t soft_first = 0, soft_last = 0;       // the soft note's steady middle
  std::vector<std::pair<std::size_t, std::size_t>> gaps;  // late parts of the gaps between notes
};

PluckedStem plucked_stem() {
  PluckedStem stem;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> noise(-0.001f, 0.001f);
  const auto seconds = [](double s) { return std::size_t(s * PluckedStem::kRate); };
  struct Pluck {
    double start, length, hz, level, decay;
  };
  // The notes cover 0.3 to 0.7 s, 1.3 to 1.9 s and 2.5 to 2.9 s. The soft one has no decay, so its
  // level stays constant for the gain measurements.
  const Pluck plucks[] = {{0.3, 0.4, 55.0, 0.5, 3.0}, {1.3, 0.6, 800.0, 0.05, 0.0}, {2.5, 0.4, 41.2, 0.5, 3.0}};
  stem.samples.resize(seconds(3.5));
  // The noise has an rms of about 0.0006 and fills more than half of the stem, so it sets the
  // quiet level: 4 x 0.0006 puts the gate near 0.0023, above the noise peaks of 0.001 and far
  // below the soft note.
  for (float& x : stem.samples) x = noise(random);
  for (const Pluck& p : plucks) {
    for (std::size_t i = 0; i < seconds(p.length); ++i) {
      const double t = double(i) / PluckedStem::kRate;
      // Added to the noise rather than replacing it. The stem was sized to 3.5 s first, and the
      // last note ends at 2.9 s, so the index stays inside.
      stem.samples[seconds(p.start) + i] += float(p.level * std::exp(-p.decay * t) * std::sin(2.0 * std::numbers::pi * p.hz * t));
    }
  }
  stem.soft_first = seconds(1.5);
  stem.soft_last = seconds(1.8);
  // Each gap begins 0.25 to 0.3 s after a note's end, which leaves the gate time to close before
  // exact zeros are demanded.
  stem.gaps = {{seconds(1.0), seconds(1.3)}, {seconds(2.15), seconds(2.5)}, {seconds(3.2), seconds(3.5)}};
  return stem;
}

TEST(EnhanceBassStem, EachStepDoesItsPartOnPluckedNotes) {
  const PluckedStem stem = plucked_stem();
  auto out = enhance_bass_stem(mono(stem.samples));
  ASSERT_TRUE(out.has_value());

  for (auto [first, last] : stem.gaps) {
    for (std::size_t i = first; i < last; ++i) ASSERT_EQ(out->gated.samples[i], 0.0f) << "sample " << i;
  }
  // The soft note stays below the compressor's threshold: only the makeup gain.
  const double makeup_db = 20.0 * std::log10(rms(out->compressed.samples, stem.soft_first, stem.soft_last) /
                                             rms(out->gated.samples, stem.soft_first, stem.soft_last));
  // Gain reduction on the soft note would pull this below 7 dB, so the check covers both the
  // threshold and the makeup gain.
  EXPECT_NEAR(makeup_db, 7.0, 0.05);
  const double rate = PluckedStem::kRate;
  // Both magnitudes span the same samples, so their missing normalisation cancels. Looking at 800
  // Hz alone keeps content at other frequencies, which the peak lifts by other amounts, out of the
  // ratio.
  const double presence_db =
      20.0 * std::log10(tone_magnitude(out->equalised.samples, stem.soft_first, stem.soft_last, 800.0, rate) /
                        tone_magnitude(out->saturated.samples, stem.soft_first, stem.soft_last, 800.0, rate));
  EXPECT_NEAR(presence_db, 6.0, 0.05);
  for (float x : out->equalised.samples) ASSERT_LE(std::abs(x), 1.0f);
}

TEST(SaturateStem, BlockFeedingMatchesOneWholeChannelCall) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-0.8f, 0.8f);
  pcm::AudioBuffer stereo{pcm::ChannelLayout::stereo(), std::vector<float>(2 * 30000), 44100, false};
  for (float& x : stereo.samples) x = value(random);
  const pcm::AudioBuffer blocks = saturate_stem(stereo);
  // A block size of 0 feeds the whole channel in one call.
  const pcm::AudioBuffer whole = saturate_stem_in_blocks(stereo, 0);
  ASSERT_EQ(blocks.samples.size(), whole.samples.size());
  // Exact equality holds only if the processing state is carried over each block boundary; a reset
  // there would change the samples that follow.
  for (std::size_t i = 0; i < whole.samples.size(); ++i) ASSERT_EQ(blocks.samples[i], whole.samples[i]) << i;
  // Guards against a step that does nothing, for which the comparison above would pass too.
  EXPECT_NE(blocks.samples, stereo.samples);
}

}  // namespace
}  // namespace mln::service
