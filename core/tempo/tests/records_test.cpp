// The library's error, key texts and configuration defaults.
#include <gtest/gtest.h>

#include "core/tempo/analysis_config.hpp"
#include "core/tempo/analysis_records.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {
namespace {

TEST(DspError, DisplaysByKindInTheirOrder) {
  const std::pair<DspErrorKind, const char*> cases[] = {
      {DspErrorKind::InvalidInput, "Invalid input: x"},
      {DspErrorKind::Decoding, "Decoding error: x"},
      {DspErrorKind::Processing, "Processing error: x"},
      {DspErrorKind::NotImplemented, "Not implemented: x"},
      {DspErrorKind::Numerical, "Numerical error: x"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The numeric value of a kind is part of what is tested, so inserting or reordering
    // enumerators fails here even when the texts stay right.
    EXPECT_EQ(static_cast<int>(cases[i].first), static_cast<int>(i));
    // message() puts a prefix chosen by the kind before the stored text, while the text itself
    // stays without it.
    EXPECT_EQ((DspError{cases[i].first, "x"}.message()), cases[i].second);
  }
}

TEST(MusicalKey, NamesUseSharpsAndTakeTheTonicModulo12) {
  EXPECT_EQ(key_name(MusicalKey::major(0)), "C");
  EXPECT_EQ(key_name(MusicalKey::major(9)), "A");
  EXPECT_EQ(key_name(MusicalKey::minor(6)), "F#m");
  // 13 modulo 12 is 1, so the tonic wraps to C#. A minor key takes an m after the note name, and a
  // major key takes nothing.
  EXPECT_EQ(key_name(MusicalKey::minor(13)), "C#m");
  EXPECT_EQ(key_name(MusicalKey::major(10)), "A#");
  // The diagnostic text shows the mode and the tonic number instead of the note name, so 7 appears
  // here where key_name would say G.
  EXPECT_EQ(key_diagnostic_text(MusicalKey::major(7)), "Major(7)");
  EXPECT_EQ(key_diagnostic_text(MusicalKey::minor(9)), "Minor(9)");
  // A result that nobody has filled in already reads as C major, so the key alone does not show
  // that a key was found.
  EXPECT_EQ(AnalysisResult{}.key, MusicalKey::major(0));
}

TEST(AnalysisConfig, DefaultsSelectTheUsualPaths) {
  const AnalysisConfig c = default_analysis_config();
  EXPECT_EQ(c.normalization_method, NormalizationMethod::Peak);
  EXPECT_EQ(to_string(c.normalization_method), "Peak");
  EXPECT_EQ(to_string(NormalizationMethod::RMS), "RMS");
  EXPECT_EQ(to_string(NormalizationMethod::Loudness), "Loudness");
  EXPECT_TRUE(c.enable_normalization && c.enable_silence_trimming && c.enable_onset_consensus);
  EXPECT_FALSE(c.enable_hpss_onsets);
  EXPECT_TRUE(c.enable_legacy_guardrails);
  EXPECT_TRUE(c.enable_multi_resolution);
  EXPECT_FALSE(c.enable_percussive_fallback || c.enable_bpm_fusion || c.force_legacy_bpm);
  EXPECT_EQ(c.frame_size, 2048u);
  EXPECT_EQ(c.hop_size, 512u);
  EXPECT_EQ(c.silence_threshold_db, -40.0f);
  EXPECT_EQ(c.onset_threshold_percentile, 0.8f);
  EXPECT_EQ(c.min_bpm, 40.0f);
  EXPECT_EQ(c.max_bpm, 240.0f);
  // This limit and the next one are separate. With multi-resolution on, the tempo decision returns
  // 25 candidates even if tempogram_max_candidates is smaller.
  EXPECT_EQ(c.multi_resolution_top_k, 25u);
  EXPECT_EQ(c.tempogram_max_candidates, 10u);
  EXPECT_FALSE(c.emit_tempogram_candidates);
  EXPECT_EQ(c.key_frame_size, 8192u);
  EXPECT_TRUE(c.harmonic_mask && c.enable_harmonic_chroma && c.enable_frame_weighting &&
              c.enable_segment_voting);
  EXPECT_EQ(c.multi_scale_lengths, (std::vector<std::size_t>{120, 360, 720}));
  // The lengths have three entries while the weights have none, so code that pairs them must allow
  // for an empty weight list.
  EXPECT_TRUE(c.multi_scale_weights.empty());
  EXPECT_FALSE(c.debug_track_id.has_value());
  // The four weights add up to 1, and 0.25 is exact in binary, so comparing the arrays for
  // equality is sound.
  EXPECT_EQ(c.onset_consensus_weights, (std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.25f}));
}

TEST(AnalysisConfig, TheTempoWrappersSettingsDifferInTwoFieldsOnly) {
  AnalysisConfig wrapper = default_analysis_config();
  wrapper.tempogram_max_candidates = 8;
  wrapper.emit_tempogram_candidates = true;
  EXPECT_NE(wrapper, default_analysis_config());
  EXPECT_EQ(wrapper.multi_resolution_top_k, 25u);
  // Putting both fields back restores equality, which shows that the copy differed from the
  // defaults in these two fields alone.
  wrapper.tempogram_max_candidates = 10;
  wrapper.emit_tempogram_candidates = false;
  EXPECT_EQ(wrapper, default_analysis_config());
}

}  // namespace
}  // namespace mln::tempo
