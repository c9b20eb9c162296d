#include "engine/infra/synth_track.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/playback/bass_synth.hpp"

namespace mln::infra {
namespace {

using domain::Note;
using domain::Technique;

float peak_of(const pcm::AudioBuffer& buffer) {
  float peak = 0.0f;
  for (const float x : buffer.samples) peak = std::max(peak, std::abs(x));
  return peak;
}

double rms_of(const pcm::AudioBuffer& buffer, std::size_t first_frame, std::size_t frames) {
  const std::size_t channels = buffer.channel_count();
  double sum = 0.0;
  for (std::size_t i = first_frame * channels; i < (first_frame + frames) * channels; ++i) {
    sum += static_cast<double>(buffer.samples[i]) * buffer.samples[i];
  }
  return std::sqrt(sum / static_cast<double>(frames * channels));
}

// A note every `step_ms` from 0 to `length_ms`, some held long.
std::vector<Note> played_notes(std::uint64_t length_ms, std::uint64_t step_ms) {
  std::vector<Note> notes;
  for (std::uint64_t t = 0, i = 0; t < length_ms; t += step_ms, ++i) {
    Note n;
    n.start_ms = t;
    n.end_ms = t + (i % 9 == 0 ? 6000 : step_ms / 2);  // some ring on into the next stretch
    n.pitch = 28 + static_cast<std::int32_t>(i % 12);
    n.velocity = static_cast<std::uint8_t>(60 + i % 60);
    n.technique = static_cast<Technique>(i % 6);
    notes.push_back(n);
  }
  return notes;
}

TEST(SynthTrack, EmptyRendersOneSecondOfSilence) {
  const pcm::AudioBuffer out = render_synth_track({}, 0);
  EXPECT_TRUE(out.layout.is_stereo());
  EXPECT_EQ(out.sample_rate, 44100u);
  ASSERT_EQ(out.samples.size(), 88200u);
  EXPECT_TRUE(std::all_of(out.samples.begin(), out.samples.end(), [](float x) { return x == 0.0f; }));
  EXPECT_EQ(render_synth_track({}, 2000).frame_count(), 88200u);
}

TEST(SynthTrack, NotesAreShapedAndClamped) {
  Note note;
  note.start_ms = 100;
  note.end_ms = 600;
  note.pitch = 33;
  note.velocity = 127;
  note.technique = Technique::Slap;
  std::vector<Note> notes(6, note);  // stacked to drive the clamp
  const pcm::AudioBuffer out = render_synth_track(notes, 1000);
  EXPECT_LE(peak_of(out), 0.98f);
  EXPECT_GT(peak_of(out), 0.97f);
  for (std::size_t i = 0; i < 4410 * 2; ++i) EXPECT_EQ(out.samples[i], 0.0f);  // before the onset
  for (std::size_t f = 0; f < out.frame_count(); ++f) EXPECT_EQ(out.samples[2 * f], out.samples[2 * f + 1]);
}

TEST(BassVoice, ReversedNoteIsSynthesizedAt70Ms) {
  Note note;
  note.start_ms = 500;
  note.end_ms = 100;  // ends before it starts
  note.pitch = 40;
  note.velocity = 100;
  const BassVoice voice = render_bass_voice(std::span(&note, 1), 88200);
  const pcm::AudioBuffer expected = playback::synthesize_bass_note(40, 100, 0, 70, 44100);
  const std::size_t first = 22050;
  ASSERT_EQ(voice.left.size(), 88200u);
  for (std::size_t i = 0; i < expected.samples.size(); ++i) {
    ASSERT_EQ(voice.left[first + i], 1.05f * expected.samples[i]) << i;
    ASSERT_EQ(voice.right[first + i], voice.left[first + i]);
  }
  EXPECT_EQ(voice.left[first + expected.samples.size()], 0.0f);
  EXPECT_EQ(voice.left[first - 1], 0.0f);
}

TEST(BassVoice, NotesPastTheEndAreCut) {
  Note note;
  note.start_ms = 990;
  note.end_ms = 2000;
  note.pitch = 40;
  note.velocity = 100;
  const BassVoice cut = render_bass_voice(std::span(&note, 1), 44100);
  EXPECT_EQ(cut.left.size(), 44100u);
  note.start_ms = 5000;
  const BassVoice beyond = render_bass_voice(std::span(&note, 1), 44100);
  EXPECT_TRUE(std::all_of(beyond.left.begin(), beyond.left.end(), [](float x) { return x == 0.0f; }));
}

// The stretch from the playhead sounds exactly as the whole track does
// there, notes rung on from before it included; the track it comes in ends
// with it, and only notes that reach it are rendered.
TEST(SynthTrack, AStretchSoundsAsTheWholeTrackDoesThere) {
  const std::vector<Note> notes = played_notes(90'000, 450);
  const pcm::AudioBuffer whole = render_synth_track(notes, 90'000);
  const SynthSpan span{30'000, 50'000};
  const pcm::AudioBuffer stretch = render_synth_span(notes, 90'000, span);
  ASSERT_EQ(stretch.frame_count(), 50u * 44100);
  for (std::size_t i = 30 * 44100 * 2; i < 50 * 44100 * 2; ++i) ASSERT_EQ(stretch.samples[i], whole.samples[i]) << i;
  // Before the last note that rings into the stretch began, all is silence.
  const std::size_t sounding_from = static_cast<std::size_t>((30'000 - 8140) / 1000.0 * 44100) * 2;
  EXPECT_TRUE(std::all_of(stretch.samples.begin(), stretch.samples.begin() + static_cast<std::ptrdiff_t>(sounding_from),
                          [](float x) { return x == 0.0f; }));
  EXPECT_GT(rms_of(whole, 70 * 44100, 44100), 0.01);
  // A stretch that reaches the end is as long as the track.
  EXPECT_EQ(render_synth_span(notes, 90'000, {80'000, 100'000}).frame_count(), whole.frame_count());
}

TEST(SynthTrack, OnlyALongRestRendersAStretchFirst) {
  struct Case {
    std::uint64_t length_ms, from_ms;
    std::optional<std::uint64_t> to_ms;
  };
  for (const Case& c : {Case{6'000, 0, std::nullopt}, Case{6'001, 0, 3'000}, Case{600'000, 594'000, std::nullopt},
                        Case{600'000, 500'000, 503'000}, Case{600'000, 700'000, std::nullopt}}) {
    const auto span = synth_head_span(c.length_ms, c.from_ms);
    ASSERT_EQ(span.has_value(), c.to_ms.has_value()) << c.length_ms << " " << c.from_ms;
    if (span) {
      EXPECT_EQ(span->from_ms, c.from_ms);
      EXPECT_EQ(span->to_ms, *c.to_ms);
    }
  }
}

// Stretch by stretch from a playhead: each holds the track up to its end
// exactly as the stretch render does, reaching further each time; then the
// notes before the playhead come, and the last is the whole track.
TEST(SynthTrack, StretchesFromThePlayheadGrowIntoTheWholeTrack) {
  constexpr std::uint64_t length = 100'000;
  const std::vector<Note> notes = played_notes(length, 900);
  const pcm::AudioBuffer whole = render_synth_track(notes, length);
  SynthStretches stretches(notes, length, 20'000);
  std::vector<std::uint64_t> ends;
  std::size_t given = 0;
  while (!stretches.done()) {
    ASSERT_LT(++given, 16u);
    const pcm::AudioBuffer got = stretches.next();
    const SynthSpan covered = stretches.covered();
    EXPECT_EQ(covered.from_ms, 20'000u);
    ends.push_back(covered.to_ms);
    if (stretches.done()) {
      ASSERT_EQ(got.samples.size(), whole.samples.size());
      for (std::size_t i = 0; i < got.samples.size(); ++i) ASSERT_NEAR(got.samples[i], whole.samples[i], 1e-6f) << i;
      break;
    }
    const pcm::AudioBuffer want = render_synth_span(notes, length, covered);
    ASSERT_EQ(got.samples.size(), want.samples.size()) << covered.to_ms;
    for (std::size_t i = 0; i < got.samples.size(); ++i) ASSERT_EQ(got.samples[i], want.samples[i]) << i;
  }
  // The stretch that reaches the end, then the notes before the playhead.
  EXPECT_EQ(ends, (std::vector<std::uint64_t>{23'000, 24'500, 26'750, 30'125, 35'187, 42'780, 54'170, 71'255, 100'000,
                                              100'000}));

  // A rest too short for stretches renders whole at once; from the start,
  // no step is left for notes before the playhead.
  const std::vector<Note> sparse = played_notes(length, 7000);
  SynthStretches short_rest(sparse, length, 95'000);
  EXPECT_EQ(short_rest.next().samples.size(), whole.samples.size());
  EXPECT_TRUE(short_rest.done());
  SynthStretches from_start(sparse, length, 0);
  std::size_t steps = 0;
  while (!from_start.done()) {
    (void)from_start.next();
    ++steps;
  }
  EXPECT_EQ(steps, 10u);  // to 3, 4.5, 6.75 s and on by half, then 100 s
}

// A renderer scripted to take 0.6 ms for every ms of track it renders (not
// even twice as fast as the track plays, as on a busy machine): every
// stretch arrives before the playhead has played the one before it, on a
// short song and on a long one, from the start and from further in.
TEST(SynthTrack, StretchesStayAheadOfThePlayheadOnASlowRenderer) {
  constexpr double kSlowness = 0.6;
  struct Case {
    std::uint64_t length_ms, from_ms;
  };
  for (const Case c : {Case{240'000, 0}, Case{1'800'000, 0}, Case{600'000, 200'000}, Case{61'000, 0}}) {
    const auto head = synth_head_span(c.length_ms, c.from_ms);
    ASSERT_TRUE(head);
    // The clock starts once the first stretch plays.
    double clock = 0.0;
    std::uint64_t rendered = head->to_ms;
    while (rendered < c.length_ms) {
      const std::uint64_t next = synth_stretch_end(c.length_ms, c.from_ms, rendered);
      ASSERT_GT(next, rendered);
      clock += kSlowness * static_cast<double>(next - rendered);
      const double playhead = static_cast<double>(c.from_ms) + clock;
      EXPECT_LT(playhead, static_cast<double>(rendered)) << c.length_ms << " " << c.from_ms << " " << next;
      rendered = next;
    }
  }
  // Stretches grow by half, at least 1.5 s, and absorb a rest under half
  // a step.
  EXPECT_EQ(synth_stretch_end(600'000, 0, 3'000), 4'500u);
  EXPECT_EQ(synth_stretch_end(600'000, 0, 20'000), 30'000u);
  EXPECT_EQ(synth_stretch_end(600'000, 0, 100'000), 150'000u);
  EXPECT_EQ(synth_stretch_end(600'000, 100'000, 130'000), 145'000u);
  EXPECT_EQ(synth_stretch_end(600'000, 0, 400'000), 600'000u);  // 0 s would be left after it
  EXPECT_EQ(synth_stretch_end(175'000, 0, 100'000), 150'000u);  // 25 s left: one more
  EXPECT_EQ(synth_stretch_end(174'999, 0, 100'000), 174'999u);
}

// One gain brings the synth to the reference's level over the whole of
// each, and never drives any of it past full scale; a gain found on other
// notes is held within it too.
TEST(SynthTrack, LevelGainMatchesTheWholeReference) {
  const std::vector<Note> notes = played_notes(40'000, 500);
  const pcm::AudioBuffer synth = render_synth_track(notes, 40'000);
  pcm::AudioBuffer reference = synth;
  for (std::size_t i = 0; i < reference.samples.size(); ++i) {
    reference.samples[i] *= i < 20 * 44100 * 2 ? 0.05f : 0.5f;  // quiet first half
  }
  const auto gain = synth_level_gain(synth, reference);
  ASSERT_TRUE(gain);
  const pcm::AudioBuffer whole = level_matched_synth(synth, reference);
  EXPECT_NEAR(rms_of(whole, 0, whole.frame_count()), rms_of(reference, 0, reference.frame_count()), 1e-4);
  EXPECT_EQ(scaled_synth(synth, *gain).samples, whole.samples);

  for (float& x : reference.samples) x *= 40.0f;  // far louder than the synth can go
  EXPECT_LE(peak_of(level_matched_synth(synth, reference)), 1.0f + 1e-6f);
  EXPECT_LE(peak_of(scaled_synth(synth, 50.0)), 1.0f);
  EXPECT_FALSE(synth_level_gain(synth, pcm::AudioBuffer{pcm::ChannelLayout::stereo(), std::vector<float>(8), 44100, false}));
}

}  // namespace
}  // namespace mln::infra
