// CREPE refinement over hand-made activations and tracks.

#include "core/pitch/crepe_refinement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>

#include "core/base/numeric.hpp"

namespace mln::pitch {
namespace {

// The CREPE bin nearest a MIDI pitch.
std::uint64_t bin_of(float midi) {
  // Bin 0 is the starting best, so the scan begins at bin 1. The strict comparison keeps the lower
  // bin when two are equally near.
  std::uint64_t best = 0;
  for (std::uint64_t b = 1; b < 360; ++b) {
    if (std::fabs(crepe_bin_midi(b) - midi) < std::fabs(crepe_bin_midi(best) - midi)) best = b;
  }
  return best;
}

pcm::AudioBuffer constant_audio(float level, std::uint64_t ms, std::uint32_t rate = 16000) {
  // Integer arithmetic gives the sample count: 40 ms at 16000 Hz is 640 samples.
  return {.layout = pcm::ChannelLayout::mono(), .samples = std::vector<float>(ms * rate / 1000, level),
          .sample_rate = rate, .planar = false};
}

// A stable, confident frame at `pitch`; an unstable one has low confidence.
CrepeTrackFrame frame_at(std::uint64_t index, float pitch, float confidence = 0.9f) {
  // Frames lie 10 ms apart, so the index fixes the time. The level is nonzero and the frame
  // voiced, which leaves pitch and confidence to decide whether it counts as stable.
  return {.time_ms = index * 10, .pitch = pitch, .confidence = confidence, .rms = 0.1f, .voiced = true};
}

std::vector<CrepeTrackFrame> quiet_track(std::uint64_t frames) {
  std::vector<CrepeTrackFrame> track;
  // Only the time is set; the other fields keep their defaults, which the segment tests rely on to
  // be unstable.
  for (std::uint64_t i = 0; i < frames; ++i) track.push_back({.time_ms = i * 10});
  return track;
}

NoteCandidate candidate(std::uint64_t start_ms, std::uint64_t end_ms, std::uint8_t pitch, float confidence = 0.8f) {
  return {.source = "basic-pitch", .start_ms = start_ms, .end_ms = end_ms, .confidence = confidence, .pitch = pitch,
          .velocity = 100};
}

TEST(CrepeBins, MidiPitchOfEachBin) {
  // Bin 0 lies 1997.38 cents above 10 Hz (31.7 Hz); bins are 20 cents apart.
  EXPECT_NEAR(crepe_bin_midi(0), 12.0 * std::log2(31.7 / 440.0) + 69.0, 1e-4);
  // 20 cents are 0.2 of a semitone, so bin 359 ends up near MIDI 95.3.
  for (std::uint64_t b = 1; b < 360; ++b) ASSERT_NEAR(crepe_bin_midi(b) - crepe_bin_midi(b - 1), 0.2f, 1e-3f);
  // The nearest bin can be at most half a step, 0.1 semitone, away. For MIDI 40 it is bin 83, at
  // about 40.06.
  EXPECT_NEAR(crepe_bin_midi(bin_of(40.0f)), 40.0f, 0.1f);
}

TEST(CrepeFrameMask, MarksAroundCandidatesAndActiveFrames) {
  BasicPitchActivations planes{.note = std::vector<float>(200 * 88), .onset = std::vector<float>(200 * 88)};
  // Planes are stored frame by frame with 88 pitches per row, the first being MIDI 21, hence the
  // offset of pitch - 21. Cells not set here stay zero.
  planes.note[100 * 88 + (45 - 21)] = 0.16f;  // frame 100 at 1160 ms, in range
  planes.note[150 * 88 + (45 - 21)] = 0.159f;  // too weak
  planes.note[180 * 88 + (90 - 21)] = 0.9f;   // out of range
  // The first candidate starts less than 30 ms into the audio and the second ends beyond it, so
  // the 30 ms margin has to saturate at 0 and be cut at the end of the mask.
  const std::vector<NoteCandidate> candidates{candidate(10, 100, 40), candidate(1900, 2500, 40)};
  const auto mask = crepe_frame_mask(2000, planes, candidates, 28, 67);
  // Mask entries are 10 ms apart, so 204 of them cover 0 to 2030 ms, 30 ms past the audio length
  // passed in.
  ASSERT_EQ(mask.size(), 204u);
  const auto t100 = seconds_to_ms(basic_pitch_frame_time(100));
  std::vector<std::uint8_t> expected(204, 0);
  for (std::uint64_t s = 0; s <= 13; ++s) expected[s] = 1;                       // 0 (saturated) .. 130 ms
  for (std::uint64_t s = 187; s < 204; ++s) expected[s] = 1;                     // 1870 ms .. the end
  // An active Basic Pitch frame marks 20 ms either side. With frame 100 at 1160 ms that is entries
  // 114 to 118.
  for (std::uint64_t s = (t100 - 20) / 10; s <= (t100 + 20) / 10; ++s) expected[s] = 1;
  EXPECT_EQ(mask, expected);
}

TEST(BuildCrepeTrack, BestBinPitchAndLevel) {
  const std::uint64_t b40 = bin_of(40.0f);
  // Six rows of 360 bins. Row 5 stays zero and its time, 50 ms, lies past the end of the 40 ms
  // audio.
  std::vector<float> rows(6 * 360, 0.0f);
  rows[0 * 360 + b40] = 0.8f;  // one bin: its own pitch
  rows[1 * 360 + b40] = 0.6f;  // two equal neighbours: ties go up, pitch between them
  rows[1 * 360 + b40 + 1] = 0.6f;
  rows[2 * 360 + bin_of(90.0f)] = 0.9f;  // out of range: the in-range best is 0
  rows[3 * 360 + b40] = std::numeric_limits<float>::quiet_NaN();
  // The NaN two bins below must neither win the search nor leak into the pitch average, so this
  // bin's own pitch is expected.
  rows[3 * 360 + b40 + 2] = 0.5f;
  rows[4 * 360 + b40] = 1.5f;  // confidence clamped
  const CrepeActivations activations{.probabilities = rows};
  const auto track = build_crepe_track(activations, constant_audio(0.5f, 40), 28, 67);
  // The track length follows the activation rows, not the audio: 40 ms of sound still gives six
  // frames.
  ASSERT_EQ(track.size(), 6u);
  for (std::uint64_t c = 0; c < 6; ++c) EXPECT_EQ(track[c].time_ms, c * 10);

  EXPECT_FLOAT_EQ(track[0].confidence, 0.8f);
  EXPECT_FLOAT_EQ(track[0].pitch, crepe_bin_midi(b40));
  EXPECT_FLOAT_EQ(track[1].confidence, 0.6f);
  // With equal weights the pitch is the plain mean of the two bins, about 40.16 from 40.06 and
  // 40.26.
  EXPECT_NEAR(track[1].pitch, (crepe_bin_midi(b40) + crepe_bin_midi(b40 + 1)) / 2, 1e-4);
  EXPECT_EQ(track[2].confidence, 0.0f);
  EXPECT_FLOAT_EQ(track[3].confidence, 0.5f);
  EXPECT_FLOAT_EQ(track[3].pitch, crepe_bin_midi(b40 + 2));
  EXPECT_EQ(track[4].confidence, 1.0f);

  // Level: 5 ms either side of the frame, inside the audio (40 ms long).
  for (std::uint64_t c = 0; c < 4; ++c) {
    EXPECT_FLOAT_EQ(track[c].rms, 0.5f) << c;
    EXPECT_TRUE(track[c].voiced);
  }
  // The mean is taken over the samples that exist. Counting the missing half of the window as
  // silence would give about 0.354 instead of 0.5.
  EXPECT_FLOAT_EQ(track[4].rms, 0.5f);  // 35..40 ms still inside
  // The window of 45 to 55 ms holds no samples, so the level is zero and the frame unvoiced.
  EXPECT_EQ(track[5].rms, 0.0f);
  EXPECT_FALSE(track[5].voiced);

  // No bin in range at all: confidence 0 everywhere.
  for (const auto& f : build_crepe_track(activations, constant_audio(0.5f, 40), 0, 10)) EXPECT_EQ(f.confidence, 0.0f);
  // No rows give an empty track even though there is audio to measure.
  EXPECT_TRUE(build_crepe_track(CrepeActivations{}, constant_audio(0.5f, 40), 28, 67).empty());
}

TEST(BuildCrepeTrack, PlanarStereoLevel) {
  pcm::AudioBuffer planar{.layout = pcm::ChannelLayout::stereo(), .samples = {}, .sample_rate = 1000, .planar = true};
  // Planar storage puts the whole first channel ahead of the second, 100 samples each. Read as
  // interleaved, the window would see just 0.6 and the level would be 0.6 rather than about 0.707.
  planar.samples.assign(100, 0.6f);
  planar.samples.insert(planar.samples.end(), 100, 0.8f);
  const auto track = build_crepe_track(CrepeActivations{.probabilities = std::vector<float>(360)}, planar, 28, 67);
  ASSERT_EQ(track.size(), 1u);
  // Frames 0..4 of both channels: sqrt((0.36 + 0.64) / 2).
  EXPECT_FLOAT_EQ(track[0].rms, std::sqrt(0.5f));
}

TEST(CrepeSegments, LengthAndTolerance) {
  struct Case {
    const char* name;
    std::vector<CrepeTrackFrame> track;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // ms
  };
  // The three quiet frames in front put the first pattern entry at 30 ms.
  const auto stretch = [](std::vector<int> pattern) {
    // 1: stable at 40, 0: unstable (low confidence), between quiet frames.
    std::vector<CrepeTrackFrame> track = quiet_track(3);
    // The pitch is 40 in both kinds of frame, so confidence alone breaks a run.
    for (int p : pattern) track.push_back(frame_at(track.size(), 40.0f, p ? 0.9f : 0.2f));
    for (int i = 0; i < 3; ++i) track.push_back({.time_ms = track.size() * 10});
    return track;
  };
  const std::vector<Case> cases{
      {"50 ms", stretch({1, 1, 1, 1, 1}), {}},
      {"60 ms", stretch({1, 1, 1, 1, 1, 1}), {{30, 90}}},
      {"two unstable frames join", stretch({1, 1, 1, 1, 0, 0, 1, 1, 1, 1}), {{30, 130}}},
      {"three unstable frames split", stretch({1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1}), {{30, 90}, {120, 180}}},
  };
  for (const Case& c : cases) {
    // A segment ends 10 ms after the start of its last stable frame, so six frames from 30 ms give
    // 30 to 90. Five frames make 50 ms and are dropped. In the joining case neither run of four
    // would be long enough alone, so the gap has to be bridged before the length is tested.
    const auto segments = crepe_segments(c.track, 28, 67);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const CrepeSegment& s : segments) spans.emplace_back(s.start_ms, s.end_ms);
    EXPECT_EQ(spans, c.spans) << c.name;
    for (const CrepeSegment& s : segments) {
      EXPECT_EQ(s.pitch, 40) << c.name;
      // The bridged frames must not pull the confidence down: averaging all ten frames of the
      // joined case would give 0.76.
      EXPECT_NEAR(s.confidence, 0.9f, 1e-5f) << c.name;
    }
  }
}

TEST(CrepeSegments, APitchJumpStartsANewSegmentAndOutOfRangeIsUnstable) {
  std::vector<CrepeTrackFrame> track = quiet_track(2);
  // Frames 2 to 9 hold the first pitch, 10 to 17 the second and 18 to 25 the one out of range, so
  // the outer edges are 20 ms and 180 ms. The boundary between the two segments is left unchecked.
  for (int i = 0; i < 8; ++i) track.push_back(frame_at(track.size(), 40.2f));
  for (int i = 0; i < 8; ++i) track.push_back(frame_at(track.size(), 43.0f));
  for (int i = 0; i < 8; ++i) track.push_back(frame_at(track.size(), 80.0f));  // above the range
  const auto segments = crepe_segments(track, 28, 67);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].pitch, 40);
  EXPECT_EQ(segments[1].pitch, 43);
  // The median window straddles the jump: its frames go with the pitch they vote for.
  EXPECT_EQ(segments[0].start_ms, 20u);
  EXPECT_EQ(segments[1].end_ms, 180u);
}

// Basic Pitch planes with onset and note evidence at `pitch` from `from_ms`.
BasicPitchActivations evidence(std::uint64_t from_ms, std::uint64_t to_ms, int pitch, float onset, float note) {
  BasicPitchActivations planes{.note = std::vector<float>(300 * 88), .onset = std::vector<float>(300 * 88)};
  for (std::uint64_t f = 0; f < 300; ++f) {
    const std::uint64_t t = seconds_to_ms(basic_pitch_frame_time(f));
    // Note evidence includes both ends of the span.
    if (t >= from_ms && t <= to_ms) planes.note[f * 88 + (pitch - 21)] = note;
    // Basic Pitch frames are about 11.6 ms apart, so a 12 ms window catches an onset frame without
    // spreading it over the note.
    if (t >= from_ms && t < from_ms + 12) planes.onset[f * 88 + (pitch - 21)] = onset;
  }
  return planes;
}

// A stable stretch at `pitch` from frame `first` for `frames` frames.
std::vector<CrepeTrackFrame> track_with(std::uint64_t first, std::uint64_t frames, float pitch) {
  std::vector<CrepeTrackFrame> track = quiet_track(first);
  for (std::uint64_t i = 0; i < frames; ++i) track.push_back(frame_at(track.size(), pitch));
  // Quiet frames after the stretch let the segment end before the track does.
  for (int i = 0; i < 5; ++i) track.push_back({.time_ms = track.size() * 10});
  return track;
}

TEST(RescueGhostNotes, WhenNoCandidateStartsNearOrSoundsTheSegment) {
  // A 200 ms segment at 1000 ms.
  struct Case {
    const char* name;
    std::vector<NoteCandidate> candidates;
    int segment_pitch;
    float onset;
    bool rescued;
  };
  // A start within 80 ms blocks the rescue whatever its pitch, hence the unrelated pitch 60. A
  // candidate sounding across the segment start blocks it at 1 or 12 semitones but not at 7. One
  // ending exactly at 1000 ms no longer sounds, even at the same pitch.
  const std::vector<Case> cases{
      {"no candidate", {}, 45, 0.5f, true},
      {"a candidate 80 ms before", {candidate(920, 960, 60)}, 45, 0.5f, false},
      {"a candidate 81 ms before", {candidate(919, 960, 60)}, 45, 0.5f, true},
      {"a candidate 80 ms after", {candidate(1080, 1300, 60)}, 45, 0.5f, false},
      {"an octave above a sounding candidate", {candidate(500, 1500, 33)}, 45, 0.5f, false},
      {"a semitone above a sounding candidate", {candidate(500, 1500, 44)}, 45, 0.5f, false},
      {"a fifth above a sounding candidate", {candidate(500, 1500, 38)}, 45, 0.5f, true},
      {"a candidate that ended", {candidate(500, 1000, 45)}, 45, 0.5f, true},
      {"too weak an onset", {}, 45, 0.21f, false},
  };
  for (const Case& c : cases) {
    const auto track = track_with(100, 20, static_cast<float>(c.segment_pitch));
    const auto planes = evidence(1000, 1200, c.segment_pitch, c.onset, 0.4f);
    const auto out = rescue_ghost_notes(c.candidates, planes, track, 28, 67);
    // The candidates passed in are kept, so a rescue shows as exactly one extra note.
    ASSERT_EQ(out.size(), c.candidates.size() + (c.rescued ? 1 : 0)) << c.name;
    if (!c.rescued) continue;
    // The result is sorted, so the rescued note is found by its source rather than by position.
    const auto it = std::find_if(out.begin(), out.end(), [](const NoteCandidate& n) {
      return n.source == std::optional<std::string>("crepe-ghost-rescue");
    });
    ASSERT_NE(it, out.end()) << c.name;
    EXPECT_EQ(it->start_ms, 1000u) << c.name;
    EXPECT_EQ(it->end_ms, 1200u) << c.name;
    EXPECT_EQ(it->pitch, c.segment_pitch) << c.name;
    // Confidence is the geometric mean of the CREPE confidence and the note activation: sqrt(0.9 x
    // 0.4) = 0.6.
    EXPECT_NEAR(it->confidence, std::sqrt(0.9f * 0.4f), 1e-5f) << c.name;
  }
}

TEST(RescueGhostNotes, NoteEvidenceMustSitAtTheSegmentPitch) {
  const auto track = track_with(100, 20, 45.0f);
  // Evidence one semitone from the segment pitch of 45 still counts; two semitones away, or at the
  // right pitch with a level of 0.24, it does not.
  EXPECT_EQ(rescue_ghost_notes({}, evidence(1000, 1200, 46, 0.5f, 0.4f), track, 28, 67).size(), 1u);
  EXPECT_TRUE(rescue_ghost_notes({}, evidence(1000, 1200, 47, 0.5f, 0.4f), track, 28, 67).empty());
  EXPECT_TRUE(rescue_ghost_notes({}, evidence(1000, 1200, 45, 0.5f, 0.24f), track, 28, 67).empty());
}

TEST(RescueGhostNotes, SortsStablyByStartThenPitch) {
  // A quiet track has no segments, so nothing is added and the order alone is tested.
  const auto track = quiet_track(10);
  const BasicPitchActivations planes{.note = std::vector<float>(88), .onset = std::vector<float>(88)};
  // Confidence serves as a tag here: 0.1 and 0.3 share start and pitch, so they must keep their
  // input order.
  const std::vector<NoteCandidate> in{candidate(500, 600, 40, 0.1f), candidate(100, 200, 50, 0.2f),
                                      candidate(500, 600, 40, 0.3f), candidate(500, 700, 38, 0.4f)};
  const auto out = rescue_ghost_notes(in, planes, track, 28, 67);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].confidence, 0.2f);
  EXPECT_EQ(out[1].confidence, 0.4f);
  EXPECT_EQ(out[2].confidence, 0.1f);
  EXPECT_EQ(out[3].confidence, 0.3f);
}

TEST(ConfirmWithCrepe, NeedsTwoConfidentFramesAndTakesTheirPitch) {
  std::vector<CrepeTrackFrame> track = quiet_track(100);
  track[10] = frame_at(10, 40.1f, 0.8f);
  track[30] = frame_at(30, 52.2f, 0.9f);
  track[31] = frame_at(31, 51.8f, 0.7f);
  track[32] = frame_at(32, 40.0f, 0.6f);
  track[33] = frame_at(33, 45.0f, 0.3f);  // not confident
  // Loud in confidence but unvoiced, so it gets no vote. Counted, it would raise the second
  // candidate's mean confidence from about 0.733 to 0.775.
  track[34] = {.time_ms = 340, .pitch = 45.0f, .confidence = 0.9f, .rms = 0.0f, .voiced = false};
  track[50] = frame_at(50, 33.0f, 0.5f);
  track[52] = frame_at(52, 34.0f, 0.5f);  // equal weights: the higher pitch

  // The first candidate meets one confident frame and the last none, so both are dropped. The
  // third needs the frame at 520 ms, exactly its end, to reach two.
  const std::vector<NoteCandidate> in{candidate(50, 150, 40, 0.8f), candidate(300, 340, 40, 0.8f),
                                      candidate(500, 520, 33, 0.5f), candidate(700, 800, 40, 0.9f)};
  const auto out = confirm_with_crepe(in, track);
  ASSERT_EQ(out.size(), 2u);
  // Votes are weighted by confidence after rounding the pitch: 52 gets 0.9 + 0.7 = 1.6 against 0.6
  // for 40, overriding the candidate's own pitch.
  EXPECT_EQ(out[0].pitch, 52);
  EXPECT_EQ(out[0].start_ms, 300u);
  EXPECT_EQ(out[0].end_ms, 340u);
  EXPECT_EQ(out[0].source, std::optional<std::string>("basic-pitch+crepe"));
  // The mean covers the three confident frames, including the outvoted one at pitch 40, giving
  // about 0.766.
  EXPECT_FLOAT_EQ(out[0].confidence, std::sqrt(0.8f * (0.9f + 0.7f + 0.6f) / 3.0f));
  EXPECT_EQ(out[1].pitch, 34);
  EXPECT_TRUE(confirm_with_crepe(in, std::vector<CrepeTrackFrame>{}).empty());
}

}  // namespace
}  // namespace mln::pitch
