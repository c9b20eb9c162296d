// The separation stage on the stand-in models: the conversion to 44.1 kHz
// stereo, progress forwarding, cancellation, the bass-muted backing and
// picking the bass stem.

#include "engine/service/bass_separation.hpp"

#include <gtest/gtest.h>

#include "tests/support/separation_fixtures.hpp"

namespace mln::service {
namespace {

namespace dt = demix::testing;

Result<pcm::AudioBuffer, TextError> separate(const pcm::AudioBuffer& source, std::string_view model,
                                             const cancel::CancellationToken& token = {},
                                             SeparationProgressCallback progress = nullptr) {
  return separate_bass_stem(source, dt::standin(model), dt::installed_runtime(), token, std::move(progress));
}

std::string text_of(const Result<pcm::AudioBuffer, TextError>& r) { return r ? "(ok)" : r.error().text; }

pcm::AudioBuffer buffer(pcm::ChannelLayout layout, std::vector<float> samples, std::uint32_t rate = 44100) {
  return {.layout = layout, .samples = std::move(samples), .sample_rate = rate, .planar = false};
}

TEST(SeparateBassStem, BringsEverySourceTo44100HzStereo) {
  const pcm::AudioBuffer stereo = dt::stereo_clip(30000);
  pcm::AudioBuffer mono = buffer(pcm::ChannelLayout::mono(), std::vector<float>(30000));
  for (std::size_t i = 0; i < mono.samples.size(); ++i) mono.samples[i] = stereo.samples[2 * i];
  pcm::AudioBuffer rate48k = stereo;
  rate48k.sample_rate = 48000;

  // The identity stand-in hands the converted input back, to float rounding
  // of x·w / w (frame 0 has no weight and comes out 0).
  auto same = separate(stereo, test::standin_separation_identity);
  ASSERT_TRUE(same) << text_of(same);
  ASSERT_EQ(same->samples.size(), stereo.samples.size());
  auto upmixed = separate(mono, test::standin_separation_identity);
  ASSERT_TRUE(upmixed) << text_of(upmixed);
  ASSERT_EQ(upmixed->samples.size(), 60000u);
  float worst = 0.0f;
  for (std::size_t f = 1; f < 30000; ++f) {
    worst = std::max({worst, std::abs(same->samples[2 * f] - stereo.samples[2 * f]),
                      std::abs(same->samples[2 * f + 1] - stereo.samples[2 * f + 1]),
                      std::abs(upmixed->samples[2 * f] - mono.samples[f]),
                      std::abs(upmixed->samples[2 * f + 1] - mono.samples[f])});
  }
  EXPECT_LT(worst, 1e-6f);

  auto resampled = separate(rate48k, test::standin_separation_identity);
  ASSERT_TRUE(resampled) << text_of(resampled);
  EXPECT_EQ(resampled->samples.size(), 2u * 27563u);  // round(30000 × 44100 / 48000)
  for (const pcm::AudioBuffer* stem : {&*same, &*upmixed, &*resampled}) {
    EXPECT_TRUE(stem->layout.is_stereo());
    EXPECT_EQ(stem->sample_rate, 44100u);
    EXPECT_FALSE(stem->planar);
  }
}

TEST(SeparateBassStem, ForwardsProgressWithTheLoadingFlag) {
  std::vector<SeparationProgress> seen;
  auto callback = std::make_shared<const std::function<void(const SeparationProgress&)>>(
      [&](const SeparationProgress& p) { seen.push_back(p); });
  auto stem = separate(dt::stereo_clip(1000), test::standin_separation, {}, callback);
  ASSERT_TRUE(stem) << text_of(stem);
  const std::vector<SeparationProgress> expected{
      {std::nullopt, std::nullopt, 0.22f, true}, {std::nullopt, std::nullopt, 0.28f, true},
      {std::nullopt, std::nullopt, 0.30f, true}, {std::nullopt, std::nullopt, 0.38f, true},
      {1, 1, 0.86f, false},                      {std::nullopt, std::nullopt, 0.9f, false},
      {std::nullopt, std::nullopt, 1.0f, false}};
  EXPECT_EQ(seen, expected);
}

TEST(ForwardSeparationProgress, ClampsTheFraction) {
  std::vector<float> seen;
  auto sink = forward_separation_progress(std::make_shared<const std::function<void(const SeparationProgress&)>>(
      [&](const SeparationProgress& p) { seen.push_back(p.fraction); }));
  (*sink)({.fraction = 1.5f, .stage = demix::stage::done});
  (*sink)({.fraction = -0.5f, .stage = demix::stage::segments});
  EXPECT_EQ(seen, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(forward_separation_progress(nullptr), nullptr);
}

TEST(SeparateBassStem, FailuresComeBackAsTheirTexts) {
  cancel::CancellationToken cancelled;
  cancelled.request_cancel();
  bool reported = false;
  auto callback = std::make_shared<const std::function<void(const SeparationProgress&)>>(
      [&](const SeparationProgress&) { reported = true; });
  EXPECT_EQ(text_of(separate(dt::stereo_clip(100), test::standin_separation, cancelled, callback)),
            "operation cancelled");
  EXPECT_FALSE(reported);  // the separator was never started

  const pcm::AudioBuffer no_rate = buffer(pcm::ChannelLayout::stereo(), {0.0f, 0.0f}, 0);
  EXPECT_EQ(text_of(separate(no_rate, test::standin_separation)),
            "bass separation preprocess failed: unsupported sample rate: 0");

  demix::SeparationModelFile installed_digest{.path = test::standin_model(test::standin_separation)};
  EXPECT_EQ(text_of(separate_bass_stem(dt::stereo_clip(100), installed_digest, dt::installed_runtime(), {}, nullptr)),
            "inference failed: model checksum mismatch: " + installed_digest.path.string());
}

TEST(BassMutedAccompaniment, SubtractsTheStemAndClamps) {
  const pcm::AudioBuffer source = buffer(pcm::ChannelLayout::stereo(), {0.9f, -0.9f, 0.5f, 0.2f, 1.5f, -2.0f});
  const struct {
    const char* what;
    std::vector<float> bass;
    std::vector<float> expected;
  } cases[] = {
      {"full stem", {-0.5f, 0.5f, 0.25f, 0.2f, 0.0f, 0.0f}, {1.0f, -1.0f, 0.25f, 0.0f, 1.0f, -1.0f}},
      {"short stem: the tail is only clamped", {0.4f, 0.0f}, {0.9f - 0.4f, -0.9f, 0.5f, 0.2f, 1.0f, -1.0f}},
      {"long stem: the extra samples are ignored", std::vector<float>(10, 0.0f), {0.9f, -0.9f, 0.5f, 0.2f, 1.0f, -1.0f}},
  };
  for (const auto& c : cases) {
    auto backing = bass_muted_accompaniment(source, buffer(pcm::ChannelLayout::stereo(), c.bass));
    ASSERT_TRUE(backing) << c.what;
    EXPECT_EQ(backing->samples, c.expected) << c.what;
    EXPECT_TRUE(backing->layout.is_stereo());
    EXPECT_FALSE(backing->planar);
  }
}

TEST(BassMutedAccompaniment, ConvertsTheSourceToTheStemsLayoutAndRate) {
  const pcm::AudioBuffer mono = buffer(pcm::ChannelLayout::mono(), {0.5f, -0.5f}, 44100);
  auto backing = bass_muted_accompaniment(mono, buffer(pcm::ChannelLayout::stereo(), {0.25f, 0.25f, 0.0f, 0.0f}));
  ASSERT_TRUE(backing);
  EXPECT_EQ(backing->samples, (std::vector<float>{0.25f, 0.25f, -0.5f, -0.5f}));

  pcm::AudioBuffer bad_stem = buffer(pcm::ChannelLayout::multichannel(3), {0.0f, 0.0f, 0.0f});
  auto refused = bass_muted_accompaniment(mono, bad_stem);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text.starts_with("bass-muted playback preprocess failed: ")) << refused.error().text;
}

TEST(FindBassStem, TakesTheFirstBassStem) {
  auto stem = [](const char* name, float level) {
    return demix::SeparatedStem{.audio = {}, .kind = demix::stem_kind_from_name(name), .level = level};
  };
  EXPECT_FALSE(find_bass_stem({stem("drums", 1.0f), stem("Bass guitar", 0.5f)}));
  auto first = find_bass_stem({stem("other", 1.0f), stem("bass", 0.25f), stem("BASS", 0.75f)});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->level, 0.25f);
}

}  // namespace
}  // namespace mln::service
