/*
 * Tests the harmony stage from its small conversions up to the complete run. The first groups turn
 * key estimates and chord segments into the key signature and chord regions of the result, then
 * cover chroma smoothing and the reported tempo. The later tests run the whole stage on a
 * synthetic chord progression with an injected tempo step, so the tempo is known and the step can
 * inspect its input, fail or request a cancel. On success the callback gets a copy of the returned
 * result; on failure or cancel it is not called.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/bpm/beat_grid.hpp"
#include "core/harmony/chord.hpp"
#include "engine/service/harmony_analysis.hpp"
#include "tests/support/tonal_signal.hpp"

namespace mln::service {
namespace {

using harmony::ChordKind;
using harmony::ChordQuality;
using tonality::KeyMode;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The tonic is a pitch class counted from C = 0, so 9 is A. The confidence is an arbitrary fixed
// value.
tonality::KeyEstimate key(std::uint8_t tonic, KeyMode mode) { return {"key-tracker-v2", 0.6f, mode, tonic}; }

// The degree text is a marker: a test that finds "analyzer" in a region knows the segment's own
// degree was kept and not worked out from the key.
tonality::ChordSegment segment(float start_s, float end_s, std::uint8_t root, ChordKind kind,
                               std::uint8_t bass = tonality::kNoBass, float confidence = 0.7f) {
  tonality::ChordSegment s;
  s.start_s = start_s;
  s.end_s = end_s;
  s.root = root;
  s.kind = kind;
  s.bass = bass;
  s.confidence = confidence;
  s.degree = "analyzer";
  s.label = "chord-nnls-hmm-v3";
  return s;
}

TEST(KeySignatureFromKey, NamesTonicAndMode) {
  EXPECT_EQ(key_signature_from_key({"k", 0.4f, KeyMode::Minor, 4}), (harmony::KeySignature{"E", "minor", 0.4f}));
  // Pitch class 10 is spelled with a sharp, A#, not as B flat.
  EXPECT_EQ(key_signature_from_key({"k", 0.9f, KeyMode::Major, 10}), (harmony::KeySignature{"A#", "major", 0.9f}));
  // The absence of a key still gives a signature, with C as a placeholder tonic, so callers must
  // look at the mode to tell it from a real C.
  EXPECT_EQ(key_signature_from_key(tonality::no_key("k")), (harmony::KeySignature{"C", "unknown", 0.0f}));
}

TEST(ChordRegionFromSegment, MapsKindsToQualitiesAndIntervals) {
  struct Case {
    ChordKind kind;
    ChordQuality quality;
    // Semitones above the root. Extensions keep their octave, so a ninth is 14 and not 2, and a
    // thirteenth is 21.
    std::vector<std::uint8_t> intervals;
    const char* symbol;
  };
  const std::vector<Case> cases{
      {ChordKind::Major, ChordQuality::Major, {0, 4, 7}, "D"},
      {ChordKind::Diminished, ChordQuality::Diminished, {0, 3, 6}, "Ddim"},
      {ChordKind::HalfDiminished7, ChordQuality::HalfDiminished7, {0, 3, 6, 10}, "Dm7b5"},
      {ChordKind::SevenSus4, ChordQuality::SevenSus4, {0, 5, 7, 10}, "D7sus4"},
      {ChordKind::Dominant7, ChordQuality::Dominant7, {0, 4, 7, 10}, "D7"},
      {ChordKind::Add9, ChordQuality::Add9, {0, 4, 7, 14}, "Dadd9"},
      {ChordKind::Thirteen, ChordQuality::Thirteen, {0, 4, 7, 10, 14, 17, 21}, "D13"},
  };
  for (const auto& c : cases) {
    // Root 2 is D. The key is C major throughout, but neither the symbol nor the intervals depend
    // on it.
    const auto region = chord_region_from_segment(segment(1, 2, 2, c.kind), key(0, KeyMode::Major));
    ASSERT_TRUE(region && region->chord) << c.symbol;
    EXPECT_EQ(region->chord->symbol, c.symbol);
    EXPECT_EQ(region->chord->quality, c.quality) << c.symbol;
    EXPECT_EQ(region->chord->intervals, c.intervals) << c.symbol;
    EXPECT_EQ(region->chord->root, 2);
    // Twelve lies outside the pitch classes 0 to 11 and means that the chord has no separate bass.
    EXPECT_EQ(region->chord->bass, 12);
  }
  // Bass 7 under root 0 is G under C, which differs from the root and so appears after the slash.
  const auto slash = chord_region_from_segment(segment(1, 2, 0, ChordKind::Major, 7), key(0, KeyMode::Major));
  EXPECT_EQ(slash->chord->symbol, "C/G");
  EXPECT_EQ(slash->chord->bass, 7);
  // A bass on the root is none: the chord is the one its symbol reads back
  // as, so a project saved, opened and saved again holds the same chords.
  EXPECT_EQ(harmony::parse_chord_symbol(slash->chord->symbol).value(), *slash->chord);
  const auto on_root = chord_region_from_segment(segment(1, 2, 9, ChordKind::Minor7, 9), key(0, KeyMode::Major));
  ASSERT_TRUE(on_root && on_root->chord);
  EXPECT_EQ(on_root->chord->symbol, "Am7");
  EXPECT_EQ(on_root->chord->bass, 12);
  EXPECT_EQ(harmony::parse_chord_symbol(on_root->chord->symbol).value(), *on_root->chord);

  // No chord, and a kind without a symbol, give no region.
  EXPECT_FALSE(chord_region_from_segment(segment(1, 2, 0, ChordKind::NoChord), key(0, KeyMode::Major)));
  EXPECT_FALSE(chord_region_from_segment(segment(1, 2, 0, static_cast<ChordKind>(40)), key(0, KeyMode::Major)));
}

// Times are rounded to the nearest millisecond, and an end not after its start is moved to one
// millisecond past it. For 1.2344 to 1.2344 both round to 1234, so the end becomes 1235; 3.0 to
// 2.0 gives 3000 to 3001. Negative and non-finite times count as 0: a NaN end after 1.0 becomes 0
// and is then lifted to 1001.
TEST(ChordRegionFromSegment, RoundsTimesAndKeepsRegionsLongerThanZero) {
  struct Case {
    float start_s, end_s;
    std::uint64_t start_ms, end_ms;
  };
  for (auto [start_s, end_s, start_ms, end_ms] :
       {Case{1.2344f, 1.2344f, 1234, 1235}, Case{0.0005f, 0.0015f, 1, 2}, Case{-1.0f, 0.5f, 0, 500},
        Case{kNaN, 0.5f, 0, 500}, Case{1.0f, kNaN, 1000, 1001}, Case{kInf, 2.0f, 0, 2000}, Case{3.0f, 2.0f, 3000, 3001}}) {
    const auto region = chord_region_from_segment(segment(start_s, end_s, 0, ChordKind::Major), key(0, KeyMode::Major));
    ASSERT_TRUE(region);
    EXPECT_EQ(region->start_ms, start_ms) << start_s;
    EXPECT_EQ(region->end_ms, end_ms) << end_s;
  }
  // Confidence is clamped to the range 0 to 1. The bass argument 12 is spelled out here because
  // the confidence follows it in the parameter list.
  for (auto [confidence, expected] : {std::pair{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}}) {
    const auto region = chord_region_from_segment(segment(0, 1, 0, ChordKind::Major, 12, confidence), key(0, KeyMode::Major));
    EXPECT_EQ(region->confidence, expected);
  }
}

TEST(ChordRegionFromSegment, DegreeComesFromTheKeyOrElseTheAnalyzer) {
  // G7 in C major.
  const auto keyed = chord_region_from_segment(segment(0, 1, 7, ChordKind::Dominant7), key(0, KeyMode::Major));
  // This is degree 5 followed by the suffix 7, not the number fifty-seven: G is the fifth degree
  // of C major and the chord is a seventh.
  EXPECT_EQ(keyed->degree, "57");
  // Am in A minor.
  const auto minor = chord_region_from_segment(segment(0, 1, 9, ChordKind::Minor), key(9, KeyMode::Minor));
  EXPECT_EQ(minor->degree, "1m");
  // Without a key the analyzer's own text stays, and so does its absence.
  const auto keyless = chord_region_from_segment(segment(0, 1, 7, ChordKind::Dominant7), key(0, KeyMode::NoKey));
  EXPECT_EQ(keyless->degree, "analyzer");
  // The helper fills in a degree, so it has to be cleared to show that nothing is made up when
  // both the key and the analyzer give none.
  auto bare = segment(0, 1, 7, ChordKind::Dominant7);
  bare.degree.reset();
  EXPECT_EQ(chord_region_from_segment(bare, key(0, KeyMode::NoKey))->degree, std::nullopt);
}

TEST(CollectChordRegions, SkipsSegmentsWithoutARegionAndKeepsTheOrder) {
  const std::vector<tonality::ChordSegment> segments{
      segment(0, 1, 0, ChordKind::NoChord), segment(1, 2, 9, ChordKind::Minor),
      segment(2, 3, 0, static_cast<ChordKind>(30)), segment(3, 4, 5, ChordKind::Major)};
  // The span is passed by reference and moves past what has been consumed. The call skips the
  // segment without a chord, returns Am from the second one and leaves two of the four, so
  // repeated calls walk the whole list.
  std::span<const tonality::ChordSegment> remaining = segments;
  const auto first = next_chord_region(remaining, key(0, KeyMode::Major));
  EXPECT_EQ(first->chord->symbol, "Am");
  EXPECT_EQ(remaining.size(), 2u);
  const auto regions = collect_chord_regions(segments, key(0, KeyMode::Major));
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].chord->symbol, "Am");
  EXPECT_EQ(regions[1].chord->symbol, "F");
  // The start still comes from the fourth segment's own 3 s; dropping the segments between does
  // not shift or stretch a region.
  EXPECT_EQ(regions[1].start_ms, 3000u);
}

// Puts the twelve pitch class values at the chroma offset of the feature vector; the other
// features keep their default values.
spectrum::FrameFeatures chroma_frame(std::array<float, 12> chroma) {
  spectrum::FrameFeatures f;
  std::copy(chroma.begin(), chroma.end(), f.values.begin() + spectrum::FrameFeatures::kChroma);
  return f;
}

TEST(SmoothFrameChroma, WeighsNeighboursAndNormalises) {
  const std::array<float, 12> a{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::array<float, 12> b{0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::array<float, 12> c{0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The frames have different sums, 1, 2 and 4, so the expected values hold only if neighbours are
  // mixed before the result is normalised.
  std::vector<spectrum::FrameFeatures> frames{chroma_frame(a), chroma_frame(b), chroma_frame(c)};
  smooth_frame_chroma(frames);
  // Ends over two frames: (0.5 x own + 0.25 x next) / 0.75, then to sum 1.
  const auto expect = [](const spectrum::FrameFeatures& f, std::array<float, 3> want) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(f.chroma()[k], want[k]) << k;
    float sum = 0;
    for (float v : f.chroma()) sum += v;
    EXPECT_FLOAT_EQ(sum, 1.0f);
  };
  expect(frames[0], {0.5f, 0.5f, 0.0f});              // 0.5 and 0.5 of 1
  // The middle frame mixes 0.25 x 1, 0.5 x 2 and 0.25 x 4 into 0.25, 1 and 1, which add up to
  // 2.25. The neighbours must be the unsmoothed ones: with frame 0 already rewritten to 0.5 and
  // 0.5, the first bin would come out at half this value.
  expect(frames[1], {0.25f / 2.25f, 1.0f / 2.25f, 1.0f / 2.25f});
  // The last frame has just the one neighbour: 0.25 x 2 = 0.5 and 0.5 x 4 = 2, over their sum 2.5.
  expect(frames[2], {0.0f, 0.5f / 2.5f, 2.0f / 2.5f});

  // Fewer than three frames stay as they are; so does an all-zero profile.
  std::vector<spectrum::FrameFeatures> two{chroma_frame(a), chroma_frame(b)};
  const auto before = two;
  smooth_frame_chroma(two);
  EXPECT_EQ(two, before);
  // An all-zero profile has a sum of 0, so normalising it by division would fill the frames with
  // NaN.
  std::vector<spectrum::FrameFeatures> silent(3, chroma_frame({}));
  smooth_frame_chroma(silent);
  EXPECT_EQ(silent, std::vector<spectrum::FrameFeatures>(3, chroma_frame({})));
}

// Tempos are held between 20 and 300. Positive infinity is dropped like zero, negatives and NaN,
// not clamped to 300.
TEST(ReportedTempo, ClampsPositiveFiniteTemposAndDropsTheRest) {
  EXPECT_EQ(reported_tempo(12.0f), 20.0f);
  EXPECT_EQ(reported_tempo(400.0f), 300.0f);
  EXPECT_EQ(reported_tempo(112.0f), 112.0f);
  for (float bpm : {0.0f, -1.0f, kInf, -kInf, kNaN}) EXPECT_EQ(reported_tempo(bpm), std::nullopt) << bpm;
}

// C, Am, F, G, two seconds each, over a bass line.
pcm::AudioBuffer progression(bool stereo, std::uint32_t rate = 22050) {
  // Each step holds a root pitch class and whether the chord is minor. Four steps of two seconds
  // fill the eight-second signal.
  const std::vector<test::ChordStep> steps{{0, false}, {9, true}, {5, false}, {7, false}};
  test::TonalSignal signal(rate, 8.0);
  signal.chord_progression(steps, 2.0, stereo ? 0.5 : 0.0);
  const auto rendered = signal.render();
  pcm::AudioBuffer out;
  out.sample_rate = rendered.sample_rate;
  if (!stereo) {
    out.samples = rendered.mono();
    return out;
  }
  out.layout = pcm::ChannelLayout::stereo();
  // Left and right are interleaved frame by frame, the order the stereo layout expects.
  for (std::size_t i = 0; i < rendered.left.size(); ++i) {
    out.samples.push_back(rendered.left[i]);
    out.samples.push_back(rendered.right[i]);
  }
  return out;
}

// A tempo step that reports a chosen tempo on a uniform grid, and checks
// what the stage hands it.
TempoStep fixed_tempo(float bpm, int* calls) {
  // The counter is captured as a pointer, so the caller's variable must outlive the returned step.
  // The range check pins the 70 to 180 BPM search that the stage asks for.
  return [bpm, calls](const pcm::AudioBuffer& mono, bpm::BpmRange range) -> Result<bpm::TempoAnalysis, bpm::TempoError> {
    ++*calls;
    EXPECT_TRUE(mono.layout.is_mono());
    EXPECT_EQ(range.min_bpm, 70.0f);
    EXPECT_EQ(range.max_bpm, 180.0f);
    bpm::TempoAnalysis t;
    t.bpm = bpm;
    // The grid stays at 120 BPM whatever tempo is reported, so a test can report 400 or 0 and
    // still hand the stage evenly spaced beats.
    t.beats = bpm::uniform_grid_from_zero(mono.samples.size(), mono.sample_rate, 120.0f, 0.8f);
    return t;
  };
}

TEST(RunHarmonyAnalysis, FindsChordsAndKeyAndHandsTheCallbackACopy) {
  for (bool stereo : {false, true}) {
    int tempo_calls = 0;
    std::vector<HarmonyAnalysis> received;
    auto callback = std::make_shared<const std::function<void(HarmonyAnalysis)>>(
        [&received](HarmonyAnalysis a) { received.push_back(std::move(a)); });
    // A step that reports 400 shows that the stage clamps the tempo itself, hence the 300 expected
    // below. The stereo pass also relies on the step's check that its input was mixed down to
    // mono.
    const auto result = run_harmony_analysis(progression(stereo), callback, fixed_tempo(400.0f, &tempo_calls));
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(tempo_calls, 1);
    EXPECT_EQ(callback.use_count(), 1);  // the stage kept no handle
    ASSERT_EQ(received.size(), 1u);
    // The callback takes its argument by value and this test moves it away, so equality with the
    // returned result shows that the stage handed over a copy.
    EXPECT_EQ(received[0], *result);

    EXPECT_EQ(result->tempo_bpm, 300.0f);
    ASSERT_TRUE(result->key_signature);
    EXPECT_NE(result->key_signature->mode, "unknown");
    ASSERT_FALSE(result->chord_regions.empty());
    // Regions come in time order without overlapping; one may start at the very millisecond where
    // the previous one ends.
    for (std::size_t i = 1; i < result->chord_regions.size(); ++i) {
      EXPECT_LE(result->chord_regions[i - 1].end_ms, result->chord_regions[i].start_ms);
    }
    std::vector<std::string> names;
    for (const auto& r : result->chord_regions) names.emplace_back(harmony::chord_region_name(r));
    // Only Am and F are required by name, so the test does not depend on how the first and last
    // chords are recognised.
    EXPECT_NE(std::find(names.begin(), names.end(), "Am"), names.end()) << ::testing::PrintToString(names);
    EXPECT_NE(std::find(names.begin(), names.end(), "F"), names.end()) << ::testing::PrintToString(names);
  }
}

// Tempo, beats and key read the music at 44.1 kHz whatever the file's rate:
// their frames are fixed in samples, and another rate gave another key.
TEST(RunHarmonyAnalysis, TheSameMusicAtAnotherSampleRateGetsTheSameKeyAndTempoInput) {
  // The first rate, 44.1 kHz, sets the reference for the others. Tonic and mode are compared but
  // not confidence, which may differ slightly after resampling.
  std::optional<harmony::KeySignature> reference;
  for (const std::uint32_t rate : {44100u, 22050u, 48000u, 96000u}) {
    std::uint32_t seen_rate = 0;
    std::size_t seen_frames = 0;
    const TempoStep tempo = [&](const pcm::AudioBuffer& mono, bpm::BpmRange) -> Result<bpm::TempoAnalysis, bpm::TempoError> {
      seen_rate = mono.sample_rate;
      seen_frames = mono.frame_count();
      bpm::TempoAnalysis t;
      t.bpm = 120.0f;
      t.beats = bpm::uniform_grid_from_zero(mono.samples.size(), mono.sample_rate, 120.0f, 0.8f);
      return t;
    };
    const auto result = run_harmony_analysis(progression(false, rate), nullptr, tempo);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(seen_rate, 44100u) << rate;
    // Eight seconds at 44100 Hz are 352800 frames. The exact count means resampling neither drops
    // nor adds frames at the ends, whether it goes up from 22050 or down from 96000.
    EXPECT_EQ(seen_frames, 8u * 44100u) << rate;
    ASSERT_TRUE(result->key_signature);
    if (!reference) reference = result->key_signature;
    EXPECT_EQ(result->key_signature->tonic, reference->tonic) << rate << " Hz";
    EXPECT_EQ(result->key_signature->mode, reference->mode) << rate << " Hz";
  }
}

TEST(RunHarmonyAnalysis, ATempoFailureEndsTheStageWithoutACall) {
  bool called = false;
  auto callback =
      std::make_shared<const std::function<void(HarmonyAnalysis)>>([&called](HarmonyAnalysis) { called = true; });
  // The error text is supplied here and the samples are not read, so what is tested is the prefix
  // the stage puts before the message of a failed tempo step.
  const TempoStep failing = [](const pcm::AudioBuffer&, bpm::BpmRange) -> Result<bpm::TempoAnalysis, bpm::TempoError> {
    return std::unexpected(
        bpm::TempoError("beatlune tempo failed: Processing error: Audio is entirely silent after trimming"));
  };
  pcm::AudioBuffer silence;
  silence.sample_rate = 44100;
  silence.samples.assign(44100, 0.0f);
  const auto result = run_harmony_analysis(silence, callback, failing);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text,
            "chord analysis failed: analysis failed: beatlune tempo failed: Processing error: Audio is entirely "
            "silent after trimming");
  EXPECT_FALSE(called);
  // The stage must give up its share of the callback on this early return as well as on success.
  EXPECT_EQ(callback.use_count(), 1);
}

// The separation beside it stops at once on a cancel; the harmony thread
// must not keep the job waiting with its chord steps.
TEST(RunHarmonyAnalysis, ACancelDuringTheTempoStepEndsTheStageAfterIt) {
  bool called = false;
  auto callback =
      std::make_shared<const std::function<void(HarmonyAnalysis)>>([&called](HarmonyAnalysis) { called = true; });
  const cancel::CancellationToken token = cancel::new_cancel_token();
  int tempo_calls = 0;
  const TempoStep tempo = fixed_tempo(120.0f, &tempo_calls);
  // The step requests the cancel and still returns a valid tempo. The error below can therefore
  // come only from the stage looking at its token after the step, not from a failed step.
  const TempoStep cancelling = [&](const pcm::AudioBuffer& mono, bpm::BpmRange range) {
    token.request_cancel();
    return tempo(mono, range);
  };
  const auto result = run_harmony_analysis(progression(false), callback, cancelling, token);
  ASSERT_FALSE(result);
  // A cancel has its own text without the "chord analysis failed" prefix, which keeps it distinct
  // from an analysis error.
  EXPECT_EQ(result.error().text, "operation cancelled");
  EXPECT_EQ(tempo_calls, 1);
  EXPECT_FALSE(called);
  EXPECT_EQ(callback.use_count(), 1);
}

// A buffer without samples is not an error: the stage succeeds with no regions and the placeholder
// key, and the step's tempo of 0 becomes no tempo. The null callback is simply skipped.
TEST(RunHarmonyAnalysis, WithoutACallbackTheResultIsOnlyReturned) {
  int tempo_calls = 0;
  pcm::AudioBuffer empty;
  empty.sample_rate = 44100;
  const auto result = run_harmony_analysis(empty, nullptr, fixed_tempo(0.0f, &tempo_calls));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_TRUE(result->chord_regions.empty());
  EXPECT_EQ(result->key_signature, (harmony::KeySignature{"C", "unknown", 0.0f}));
  EXPECT_EQ(result->tempo_bpm, std::nullopt);
}

}  // namespace
}  // namespace mln::service
