// NaN in samples, spectra or onsets gives a result or an error, never
// undefined behaviour (run under the address and undefined-behaviour
// sanitizers).
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/tempo/candidate_filter.hpp"
#include "core/tempo/hmm_beat_tracker.hpp"
#include "core/tempo/novelty.hpp"
#include "core/tempo/onset_energy_flux.hpp"
#include "core/tempo/onset_spectral_flux.hpp"
#include "core/tempo/period_autocorrelation.hpp"
#include "core/tempo/period_comb_filter.hpp"
#include "core/tempo/silence_trim.hpp"

namespace mln::tempo {
namespace {

// Feeds NaN into the analysis chain at each kind of input: samples, spectra, novelty weights,
// tempo limits and onset times. Most checks ask only whether a value or an error comes back, since
// the numbers themselves carry no meaning here. Tempo limits that are NaN must be refused, while
// NaN inside the data must be survived.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(NanInput, SamplesWithNanAreAnalysed) {
  std::vector<float> s(20000, 0.5f);
  for (std::size_t i = 0; i < s.size(); i += 997) s[i] = kNan;
  // Runs after the NaNs are set and wipes those at 0, 997, 1994 and 2991, so the signal starts
  // with real silence to trim and the first NaN left is at 3988.
  std::fill(s.begin(), s.begin() + 3000, 0.0f);
  const auto trimmed = trim_silence(s, 44100, {});
  ASSERT_TRUE(trimmed);
  EXPECT_LT(trimmed->samples.size(), s.size());
  EXPECT_TRUE(detect_energy_flux_onsets(s, 2048, 512, -20.0f));
  EXPECT_TRUE(detect_energy_flux_onsets(std::vector<float>(8192, kNan), 2048, 512, -20.0f));
}

TEST(NanInput, SpectraWithNanGiveCurvesAndOnsets) {
  std::vector<std::vector<float>> frames;
  for (int i = 0; i < 12; ++i) {
    std::vector<float> f(64, static_cast<float>(i % 3));
    // The NaN moves up one bin per frame, so it meets different neighbours in time and in
    // frequency.
    f[static_cast<std::size_t>(i)] = kNan;
    frames.push_back(f);
  }
  EXPECT_TRUE(detect_spectral_flux_onsets(frames, 0.5f));
  EXPECT_TRUE(spectral_novelty(frames, 4));
  EXPECT_TRUE(energy_novelty(frames));
  EXPECT_TRUE(hfc_novelty(frames, 44100));
  EXPECT_TRUE(band_spectral_novelty(frames, 4, 2, 40));
  EXPECT_TRUE(mel_novelty(frames, 44100, 40, 2, kNan, kNan));
  const auto a = energy_novelty(frames).value();
  const std::vector<float> b(a.size(), kNan);
  EXPECT_EQ(combine_novelty(a, b, a, kNan, 1.0f, kNan, 4, 3).size(), a.size());
}

TEST(NanInput, TemposAndOnsetsWithNan) {
  const std::vector<std::uint64_t> onsets = {0, 22050, 44100, 66150};
  // Every ordered comparison with NaN is false, so a range check has to be written so that NaN
  // fails it.
  EXPECT_FALSE(comb_filter_tempo_candidates(onsets, 44100, kNan, 180.0f, 1.0f));
  EXPECT_FALSE(comb_filter_tempo_candidates(onsets, 44100, 60.0f, 180.0f, kNan));
  EXPECT_FALSE(autocorrelation_tempo_candidates(onsets, 44100, 512, kNan, kNan));
  const std::vector<BpmCandidate> odd = {{kNan, 0.5f}, {120.0f, kNan}, {0.0f, 1.0f}};
  // Three candidates from each side: merging may drop or join some but never add any.
  EXPECT_LE(merge_bpm_candidates(odd, odd, 50.0f).size(), 6u);
  EXPECT_TRUE(track_beats_hmm(std::vector<float>{0.0f, kNan, kNan, 2.0f}, 120.0f));
}

}  // namespace
}  // namespace mln::tempo
