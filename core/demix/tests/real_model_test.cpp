// The installed separation model on a short synthetic song: the bass stem
// follows the bass line and not the drums or the lead. Skipped, saying why,
// only when setup has not installed the model.

#include <gtest/gtest.h>

#include <cmath>

#include "core/demix/separation.hpp"
#include "tests/support/separation_fixtures.hpp"

namespace mln::demix {
namespace {

namespace fs = std::filesystem;

constexpr double kRate = 44100.0;

double midi_hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Mono parts of 4 s: plucked saw-like bass notes of 0.25 s, high-passed
// noise bursts on every beat, and a lead tone with a slow swell.
struct SyntheticSong {
  std::vector<float> bass, drums, lead;
};

SyntheticSong synthetic_song(std::size_t frames) {
  SyntheticSong s{std::vector<float>(frames), std::vector<float>(frames), std::vector<float>(frames)};
  const int line[] = {40, 40, 43, 45, 47, 45, 43, 38};
  const std::size_t note = static_cast<std::size_t>(0.25 * kRate);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i % note) / kRate;
    const double hz = midi_hz(line[(i / note) % 8]);
    double tone = 0.0;
    for (int k = 1; k <= 8 && k * hz < 2000.0; ++k) tone += std::sin(2 * M_PI * k * hz * t) / k;
    s.bass[i] = static_cast<float>(0.3 * tone * std::exp(-t / (0.25 * 0.45)) * std::min(1.0, t / 0.004));
    const double u = static_cast<double>(i) / kRate;
    s.lead[i] = static_cast<float>(0.18 * std::sin(2 * M_PI * midi_hz(76) * u) * (0.6 + 0.4 * std::sin(M_PI * u)));
  }
  std::uint32_t seed = 7;
  const std::size_t burst = static_cast<std::size_t>(0.03 * kRate);
  for (std::size_t start = 0; start + burst < frames; start += note) {
    float previous = 0.0f;
    for (std::size_t j = 0; j < burst; ++j) {
      seed = seed * 1664525u + 1013904223u;
      const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
      s.drums[start + j] = static_cast<float>(0.25 * (noise - previous) * std::exp(-(j / (0.008 * kRate))));
      previous = noise;
    }
  }
  return s;
}

double correlation(const std::vector<float>& a, const std::vector<float>& b) {
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= a.size();
  mb /= b.size();
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / (std::sqrt(aa * bb) + 1e-30);
}

TEST(InstalledSeparationModel, TheBassStemFollowsTheBassLine) {
  const fs::path model = test::source_dir() / "resources" / models::separation_model.relative_path;
  if (!fs::is_regular_file(model)) GTEST_SKIP() << "separation model not installed at " << model << " (run scripts/setup)";

  const std::size_t frames = static_cast<std::size_t>(4 * kRate);
  const SyntheticSong song = synthetic_song(frames);
  pcm::AudioBuffer mix{.layout = pcm::ChannelLayout::stereo(), .samples = std::vector<float>(2 * frames),
                       .sample_rate = 44100, .planar = false};
  for (std::size_t i = 0; i < frames; ++i) {
    mix.samples[2 * i] = song.bass[i] + 0.8f * song.drums[i] + song.lead[i];
    mix.samples[2 * i + 1] = song.bass[i] + song.drums[i] + 0.7f * song.lead[i];
  }
  const SeparationConfig config = set_separation_runtime_library(set_separation_model_path({}, model),
                                                                 testing::installed_runtime());
  auto out = separate_stems(config, mix, {});
  // A checksum mismatch here means the installed model predates the model
  // tools: scripts/setup rebuilds it.
  ASSERT_TRUE(out) << testing::error_text(out) << " (run scripts/setup)";
  std::vector<float> stem(frames);
  for (std::size_t i = 0; i < frames; ++i) stem[i] = 0.5f * (out->stems[0].audio.samples[2 * i] + out->stems[0].audio.samples[2 * i + 1]);
  EXPECT_GT(correlation(stem, song.bass), 0.9);
  EXPECT_LT(std::abs(correlation(stem, song.drums)), 0.2);
  EXPECT_LT(std::abs(correlation(stem, song.lead)), 0.2);
}

}  // namespace
}  // namespace mln::demix
