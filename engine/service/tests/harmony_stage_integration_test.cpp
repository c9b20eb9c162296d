/*
 * Runs the harmony stage end to end on a rendered demo mix, on the same mix with broken samples,
 * and on silence. The stage hands its outcome back twice, as a return value and through an
 * optional shared callback, and the tests check that the two agree. Bounds are kept loose, so a
 * change in analysis quality does not fail them. A failure must carry the chord analysis prefix in
 * its text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/domain/chord_region_json.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/service/harmony_analysis.hpp"

namespace mln::service {
namespace {

TEST(HarmonyStageIntegration, TheDemoMixGivesRegionsAKeyAndATempo) {
  const auto audio = infra::render_demo_groove_audio(infra::build_demo_groove_document());
  std::optional<HarmonyAnalysis> received;
  auto callback = std::make_shared<const std::function<void(HarmonyAnalysis)>>(
      [&received](HarmonyAnalysis a) { received = std::move(a); });
  const auto result = run_harmony_analysis(audio.mix, callback);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(received, *result);
  // A count of one means the stage has let go of its copies of the pointer, so the captured
  // reference to `received` cannot be called later.
  EXPECT_EQ(callback.use_count(), 1);

  ASSERT_FALSE(result->chord_regions.empty());
  // Normalizing again must change nothing: the stage already returns regions in normal form.
  EXPECT_EQ(domain::normalize_chord_regions(result->chord_regions), result->chord_regions);
  for (std::size_t i = 1; i < result->chord_regions.size(); ++i) {
    EXPECT_LE(result->chord_regions[i - 1].end_ms, result->chord_regions[i].start_ms);
  }
  ASSERT_TRUE(result->key_signature);
  EXPECT_FALSE(result->key_signature->tonic.empty());
  // How close the tempo comes to 112 is the bench's to say.
  ASSERT_TRUE(result->tempo_bpm);
  EXPECT_GE(*result->tempo_bpm, 20.0f);
  EXPECT_LE(*result->tempo_bpm, 300.0f);
}

TEST(HarmonyStageIntegration, NonFiniteSamplesGiveAResultOrAnError) {
  auto mix = infra::render_demo_groove_audio(infra::build_demo_groove_document()).mix;
  mix.samples.resize(std::min<std::size_t>(mix.samples.size(), 2 * 44100 * 6));
  // 9973 leaves remainder 1 when divided by 3, so successive hits cycle through NaN, +infinity and
  // -infinity: index 0 is NaN, 9973 is +infinity, 19946 is -infinity.
  for (std::size_t i = 0; i < mix.samples.size(); i += 9973) {
    mix.samples[i] = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                : (i % 3 == 1 ? std::numeric_limits<float>::infinity()
                                              : -std::numeric_limits<float>::infinity());
  }
  bool called = false;
  auto callback =
      std::make_shared<const std::function<void(HarmonyAnalysis)>>([&called](HarmonyAnalysis) { called = true; });
  const auto result = run_harmony_analysis(mix, callback);
  EXPECT_EQ(called, result.has_value());
  if (result) {
    if (result->tempo_bpm) {
      EXPECT_TRUE(*result->tempo_bpm >= 20.0f && *result->tempo_bpm <= 300.0f);
    }
    EXPECT_TRUE(result->key_signature);
  } else {
    EXPECT_TRUE(result.error().text.starts_with("chord analysis failed: ")) << result.error().text;
  }
}

TEST(HarmonyStageIntegration, ASilentRecordingFailsWithTheNestedText) {
  pcm::AudioBuffer silence;
  silence.sample_rate = 44100;
  silence.samples.assign(2 * 44100, 0.0f);
  const auto result = run_harmony_analysis(silence, nullptr);
  ASSERT_FALSE(result);
  // Each layer puts its own prefix before the text of the layer below, so the root cause stays
  // readable at the end.
  EXPECT_EQ(result.error().text,
            "chord analysis failed: analysis failed: beatlune tempo failed: Processing error: Audio is entirely "
            "silent after trimming");
}

}  // namespace
}  // namespace mln::service
