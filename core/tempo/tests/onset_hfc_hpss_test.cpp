// HFC and HPSS onsets, the HPSS separation, and consensus voting.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/tempo/onset_consensus.hpp"
#include "core/tempo/onset_hfc_hpss.hpp"

namespace mln::tempo {
namespace {

using Frames = std::vector<std::vector<float>>;
using Onsets = std::vector<std::uint64_t>;

// Frames whose energy (sum x^2) follows `energies`, all in one bin.
Frames frames_with_energy(const std::vector<float>& energies, std::size_t bins = 4, std::size_t bin = 2) {
  Frames f;
  for (const float e : energies) {
    std::vector<float> frame(bins, 0.0f);
    // Storing the root makes the squared sum of the frame come out as e. In the default bin 2 the
    // energy also carries HFC weight.
    frame[bin] = std::sqrt(e);
    f.push_back(frame);
  }
  return f;
}

TEST(HfcHpssOnsets, PeaksOfTheStrengthRise) {
  // A step from 1 to 9 between frames 4 and 5.
  std::vector<float> step(10, 1.0f);
  std::fill(step.begin() + 5, step.end(), 9.0f);
  // The ten frames give nine differences, and the one at index 4 compares frames 4 and 5. The
  // onset is named after the later frame, hence 5.
  EXPECT_EQ(detect_hpss_onsets(frames_with_energy(step), 0.8f).value(), (Onsets{5}));
  EXPECT_EQ(detect_hfc_onsets(frames_with_energy(step), 44100, 0.8f).value(), (Onsets{5}));
  // Flux 0, 3, 3, 0: the left end of the plateau only.
  const Frames plateau = {{0, 0}, {0, 0}, {3, 0}, {3, 3}, {3, 3}};  // energies 0, 0, 9, 18, 18
  // The plateau starts at flux index 1, which belongs to frame 2.
  EXPECT_EQ(detect_hpss_onsets(plateau, 0.0f).value(), (Onsets{2}));
  // Two frames give one flux value, which is never a peak; percentile 1 lets nothing through.
  EXPECT_EQ(detect_hpss_onsets(frames_with_energy({0, 5}), 0.0f).value(), Onsets{});
  EXPECT_EQ(detect_hpss_onsets(frames_with_energy({0, 5, 0, 5, 0}), 1.0f).value(), Onsets{});
  // Energy in bin 0 carries no HFC weight.
  EXPECT_EQ(detect_hfc_onsets(frames_with_energy(step, 4, 0), 44100, 0.8f).value(), Onsets{});
}

TEST(HfcHpssOnsets, ChecksInOrder) {
  // Having no frames comes first: neither the rate of 0 nor the percentile of 5 is reported.
  EXPECT_EQ(detect_hfc_onsets({}, 0, 5.0f).value(), Onsets{});
  EXPECT_EQ(detect_hfc_onsets(frames_with_energy({1, 2}), 0, 0.5f).error().message(),
            "Invalid input: Sample rate must be > 0");
  EXPECT_EQ(detect_hfc_onsets(frames_with_energy({1, 2}), 44100, 1.5f).error().message(),
            "Invalid input: Threshold percentile must be in [0, 1], got 1.5");
  EXPECT_EQ(detect_hfc_onsets(Frames{{1, 2}, {1}}, 44100, 0.5f).error().message(),
            "Invalid input: Inconsistent frame lengths: frame 0 has 2 bins, frame 1 has 1 bins");
  // Frames of 2, 1 and 3 bins are accepted here, though the HFC detector refuses unequal ones. The
  // energies 5, 1 and 48 rise only into the last frame, and that yields no onset.
  EXPECT_EQ(detect_hpss_onsets(Frames{{1, 2}, {1}, {4, 4, 4}}, 0.5f).value(), Onsets{});
}

TEST(HpssSeparate, SplitsTheInputAndChecksIt) {
  const Frames s = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  // With 0 as the second argument neither part is favoured, so every bin is split in half: 6
  // becomes 3 and 3.
  const auto half = hpss_separate(s, 0).value();
  for (std::size_t j = 0; j < 3; ++j) {
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(half.harmonic[j][k], s[j][k] / 2);
      EXPECT_FLOAT_EQ(half.percussive[j][k], s[j][k] / 2);
    }
  }
  Frames mixed(12, std::vector<float>(16, 0.1f));
  // The click is written after the tone and replaces it where they cross, at frame 6 and bin 5.
  // The comparisons further down use bins away from that crossing.
  for (auto& f : mixed) f[5] = 3.0f;   // a steady tone
  for (float& x : mixed[6]) x = 2.0f;  // a click
  const auto c = hpss_separate(mixed, 2).value();
  for (std::size_t j = 0; j < mixed.size(); ++j) {
    // The separation only shares out each bin, so the two parts must add up to the input again.
    for (std::size_t k = 0; k < 16; ++k) EXPECT_NEAR(c.harmonic[j][k] + c.percussive[j][k], mixed[j][k], 1e-5f);
  }
  EXPECT_GT(c.harmonic[2][5], c.percussive[2][5]);
  EXPECT_GT(c.percussive[6][10], c.harmonic[6][10]);
  const auto zero = hpss_separate(Frames(3, std::vector<float>(4, 0.0f)), 1).value();
  // An all-zero spectrogram has nothing to share out; a 0/0 would leave NaN, which never compares
  // equal.
  EXPECT_EQ(zero.harmonic, Frames(3, std::vector<float>(4, 0.0f)));
  EXPECT_EQ(hpss_separate({}, 1).error().message(), "Invalid input: Empty spectrogram");
  // A spectrogram without frames and one whose frame has no bins are told apart by their messages.
  EXPECT_EQ(hpss_separate(Frames{{}}, 1).error().message(), "Invalid input: Empty frames");
}

TEST(ConsensusVoting, ClustersAndConfidences) {
  const std::array<float, 4> quarter = {0.25f, 0.25f, 0.25f, 0.25f};
  EXPECT_TRUE(vote_onsets({}, quarter, 50, 44100).value().empty());

  const auto all = vote_onsets({{1000}, {1000}, {1000}, {1000}}, quarter, 50, 44100).value();
  ASSERT_EQ(all.size(), 1u);
  // Four votes of 0.25 each add up to 1.
  EXPECT_EQ(all[0].confidence, 1.0f);
  EXPECT_EQ(all[0].method_count, 4u);

  // Both onsets come from one method and lie 100 samples apart, within the tolerance of 2205. The
  // cluster sits at their mean, and each vote adds its 0.25, while the method is counted once.
  const auto twice = vote_onsets({{}, {}, {5000, 5100}, {}}, quarter, 50, 44100).value();
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0].sample_position, 5050u);
  EXPECT_EQ(twice[0].confidence, 0.5f);
  EXPECT_EQ(twice[0].method_count, 1u);

  // A chain: 0, 2000 and 4000 with a tolerance of 2205 samples are one.
  EXPECT_EQ(vote_onsets({{0, 4000}, {2000}, {}, {}}, quarter, 50, 44100).value().size(), 1u);

  // Highest confidence first, equal ones in position order.
  const auto ranked = vote_onsets({{90000, 10000, 50000}, {50000}, {}, {}}, {0, 0, 0, 0}, 50, 44100).value();
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].sample_position, 10000u);
  EXPECT_EQ(ranked[1].method_count, 2u);
  EXPECT_EQ(ranked[2].confidence, 0.0f);
  const auto weighted = vote_onsets({{90000, 10000, 50000}, {50000}, {}, {}}, {2, 2, 2, 2}, 50, 44100).value();
  // The weights are above 1, yet the cluster with two votes must still rank first. Cutting each
  // confidence to 1 before sorting would tie all three and put 10000 in front.
  EXPECT_EQ(weighted[0].sample_position, 50000u);
  EXPECT_LE(weighted[0].confidence, 1.0f);

  // A tolerance below one sample merges equal positions only.
  EXPECT_EQ(vote_onsets({{10, 11}, {10}, {}, {}}, quarter, 1, 500).value().size(), 2u);
}

TEST(ConsensusVoting, Checks) {
  // The settings are checked even when there are no onsets at all, unlike in the detectors above,
  // where empty input succeeds first.
  EXPECT_EQ(vote_onsets({}, {}, 50, 0).error().message(), "Invalid input: Sample rate must be > 0");
  EXPECT_EQ(vote_onsets({}, {}, 0, 44100).error().message(), "Invalid input: Tolerance must be > 0");
  EXPECT_EQ(vote_onsets({}, {0, -1, 0, 0}, 50, 44100).error().message(),
            "Invalid input: Weights must be non-negative");
}

}  // namespace
}  // namespace mln::tempo
