// Note decoding over small hand-made planes.

#include "core/pitch/note_decoding.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/base/numeric.hpp"

namespace mln::pitch {
namespace {

// Planes of `frames` x 88, all zero, with setters by MIDI pitch.
struct Planes {
  explicit Planes(std::uint64_t frames) : a{std::vector<float>(frames * 88), std::vector<float>(frames * 88)} {}
  Planes& note(std::uint64_t first, std::uint64_t last, int pitch, float value) {
    for (std::uint64_t f = first; f < last; ++f) a.note[f * 88 + (pitch - 21)] = value;
    return *this;
  }
  Planes& onset(std::uint64_t frame, int pitch, float value) {
    a.onset[frame * 88 + (pitch - 21)] = value;
    return *this;
  }
  BasicPitchActivations a;
};

std::vector<NoteCandidate> decode(const NoteDecodeConfig& config, const BasicPitchActivations& a) {
  auto out = decode_note_candidates(config, std::nullopt, a);
  EXPECT_TRUE(out);
  return out ? *out : std::vector<NoteCandidate>{};
}

std::uint64_t frame_ms(std::uint64_t f) { return seconds_to_ms(basic_pitch_frame_time(f)); }

TEST(DecodeNoteCandidates, NothingToDecodeGivesNoCandidates) {
  Planes full(40);
  full.note(5, 20, 40, 0.8f).onset(5, 40, 0.9f);
  BasicPitchActivations tiny{.note = std::vector<float>(87, 0.9f), .onset = std::vector<float>(87, 0.9f)};
  struct Case {
    const char* name;
    const BasicPitchActivations& planes;
    int min_pitch;
    int max_pitch;
  };
  for (const Case& c : {Case{"87 values", tiny, 21, 108}, Case{"max pitch 20", full.a, 0, 20},
                        Case{"pitches 110..120", full.a, 110, 120}, Case{"max below min", full.a, 50, 40}}) {
    NoteDecodeConfig config = one_run_decode_config(static_cast<std::uint8_t>(c.min_pitch),
                                                    static_cast<std::uint8_t>(c.max_pitch));
    EXPECT_TRUE(decode(config, c.planes).empty()) << c.name;
  }
  // The same planes in range do give the note.
  EXPECT_EQ(decode(fused_stem_decode_config(21, 108), full.a).size(), 1u);
}

TEST(DecodeNoteCandidates, OnsetNotesMustBeLongerThanTheMinimum) {
  // A note held for L frames from its onset ends at e = s + L.
  struct Case {
    std::uint64_t length;
    bool kept;
  };
  for (const Case& c : {Case{6, false}, Case{7, true}}) {
    Planes p(40);
    p.note(5, 5 + c.length, 40, 0.8f).onset(5, 40, 0.9f);
    const auto notes = decode(fused_stem_decode_config(21, 108), p.a);
    ASSERT_EQ(notes.size(), c.kept ? 1u : 0u) << c.length;
    if (c.kept) {
      EXPECT_EQ(notes[0].start_ms, frame_ms(5));
      EXPECT_EQ(notes[0].end_ms, frame_ms(12));
    }
  }
}

TEST(DecodeNoteCandidates, CandidateFieldsFromFramesAndAmplitude) {
  struct Case {
    float level;
    std::uint8_t velocity;
  };
  for (const Case& c : {Case{0.5f, 64}, Case{1.0f, 127}, Case{0.3f, 38}}) {
    Planes p(40);
    p.note(10, 12, 45, c.level).onset(10, 45, 0.9f);
    NoteDecodeConfig config = fused_stem_decode_config(21, 108);
    config.min_onset_frames = 0;
    const auto notes = decode(config, p.a);
    ASSERT_EQ(notes.size(), 1u);
    // Frames 10 to 12: 116 ms, and 139 ms raised to the 30 ms minimum.
    EXPECT_EQ(notes[0], (NoteCandidate{.source = "basic-pitch", .start_ms = 116, .end_ms = 146,
                                       .confidence = c.level, .pitch = 45, .velocity = c.velocity}));
  }
}

TEST(DecodeNoteCandidates, AnOnsetNoteThatNeverFallsSilentEndsBeforeTheLastFrame) {
  Planes p(30);
  p.note(0, 30, 50, 0.9f).onset(3, 50, 0.9f);
  const auto notes = decode(fused_stem_decode_config(21, 108), p.a);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].end_ms, frame_ms(29));
}

TEST(DecodeNoteCandidates, LaterOnsetsAreTrackedFirstAndClearTheirNeighbours) {
  // Two onsets on one held pitch: the later note is made first and its
  // cells are cleared, so the earlier one ends where the later one starts.
  Planes p(80);
  p.note(10, 60, 40, 0.8f).onset(10, 40, 0.9f).onset(25, 40, 0.9f);
  // A neighbour a semitone up inside the later note is cleared with it.
  p.note(30, 60, 41, 0.8f).onset(35, 41, 0.95f);
  const auto notes = decode(fused_stem_decode_config(21, 108), p.a);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].pitch, 40);
  EXPECT_EQ(notes[0].start_ms, frame_ms(10));
  EXPECT_EQ(notes[0].end_ms, frame_ms(25));
  EXPECT_EQ(notes[1].start_ms, frame_ms(25));
  EXPECT_EQ(notes[1].end_ms, frame_ms(35));
  EXPECT_EQ(notes[2].pitch, 41);
  EXPECT_EQ(notes[2].start_ms, frame_ms(35));
}

TEST(DecodeNoteCandidates, InferredOnsetsFindNotesWhoseOnsetPlaneIsQuiet) {
  Planes p(80);
  p.note(5, 20, 40, 0.8f).onset(5, 40, 0.9f);
  p.note(40, 60, 52, 0.8f);  // no onset of its own
  NoteDecodeConfig config = fused_stem_decode_config(21, 108);
  EXPECT_EQ(decode(config, p.a).size(), 1u);
  config.infer_onsets = true;
  const auto notes = decode(config, p.a);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].pitch, 52);
  EXPECT_EQ(notes[1].start_ms, frame_ms(40));
}

TEST(DecodeNoteCandidates, MelodiaTracesLeftOverEnergy) {
  // No onset anywhere: only tracing finds the note. Its end is one frame
  // short of the energy, as the trace counts the stop frame as silent.
  Planes p(100);
  p.note(20, 61, 40, 0.6f);
  const auto notes = decode(one_run_decode_config(21, 108), p.a);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].start_ms, frame_ms(20));
  EXPECT_EQ(notes[0].end_ms, frame_ms(60));
  EXPECT_FLOAT_EQ(notes[0].confidence, 0.6f);

  // Too short a trace makes no candidate; under three frames there are no
  // peaks, and each cell above the threshold is cleared without a note.
  Planes short_trace(100);
  short_trace.note(20, 30, 40, 0.6f);
  EXPECT_TRUE(decode(one_run_decode_config(21, 108), short_trace.a).empty());
  Planes two_frames(2);
  two_frames.note(0, 2, 40, 0.9f).note(0, 2, 60, 0.9f).onset(1, 40, 0.9f);
  EXPECT_TRUE(decode(one_run_decode_config(21, 108), two_frames.a).empty());
}

TEST(DecodeNoteCandidates, SortedByStartThenPitch) {
  Planes p(120);
  p.note(50, 70, 60, 0.8f).onset(50, 60, 0.9f);
  p.note(50, 70, 40, 0.8f).onset(50, 40, 0.9f);
  p.note(10, 30, 70, 0.8f).onset(10, 70, 0.9f);
  const auto notes = decode(fused_stem_decode_config(21, 108), p.a);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].pitch, 70);
  EXPECT_EQ(notes[1].pitch, 40);
  EXPECT_EQ(notes[2].pitch, 60);
}

TEST(DecodeNoteCandidates, NonFiniteActivationsReadAsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Planes clean(80);
  clean.note(10, 40, 40, 0.8f).onset(10, 40, 0.9f).note(50, 70, 55, 0.7f);
  Planes spoiled = clean;
  spoiled.note(60, 61, 40, nan).note(20, 21, 70, inf).onset(30, 45, nan).onset(31, 45, inf);
  spoiled.a.note[40 * 88 + 19] = -inf;
  for (const NoteDecodeConfig& config : {one_run_decode_config(21, 108), fused_stem_decode_config(21, 108)}) {
    EXPECT_EQ(decode(config, spoiled.a), decode(config, clean.a));
  }
}

TEST(DecodeNoteCandidates, ACancelledTokenGivesCancelled) {
  Planes p(40);
  p.note(5, 20, 40, 0.8f).onset(5, 40, 0.9f);
  cancel::CancellationToken token;
  token.request_cancel();
  auto out = decode_note_candidates(one_run_decode_config(21, 108), token, p.a);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "operation cancelled");
}

}  // namespace
}  // namespace mln::pitch
