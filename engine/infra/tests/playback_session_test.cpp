/*
 * Checks how a playback session is built from decoded recordings or from a synth, and how swapping
 * in a new synth or separated stems changes its id, duration and mix. Small constant-valued
 * buffers stand in for audio where just lengths and handles matter, while the last tests run the
 * demo groove through the real renderer. Handle identity (same_buffer) and sample equality are
 * tested separately, because sessions may share a buffer or hold an equal copy. render_synth_into
 * chains rendering, levelling and replacement in the order a session needs.
 */
#include "engine/infra/playback_session.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/infra/demo_song.hpp"

namespace mln::infra {
namespace {

// Both channels hold the same constant, so two buffers compare equal when frames, rate and value
// agree. The distinct values in the tests tell one track from another.
pcm::AudioBuffer stereo(std::size_t frames, std::uint32_t rate = 44100, float value = 0.25f) {
  pcm::AudioBuffer b;
  b.layout = pcm::ChannelLayout::stereo();
  b.sample_rate = rate;
  b.samples.assign(frames * 2, value);
  return b;
}

TEST(PlaybackSession, DecodedDurationRoundsHalvesAway) {
  EXPECT_EQ(playback_session_from_decoded("a", stereo(44100), std::nullopt, std::nullopt).duration_ms,
            1000u);
  // At 44100 Hz, 22 frames last 0.499 ms and 23 last 0.522 ms, so the pair straddles the half
  // millisecond: the first rounds to 0, the second to 1.
  EXPECT_EQ(playback_session_from_decoded("a", stereo(22), std::nullopt, std::nullopt).duration_ms, 0u);
  EXPECT_EQ(playback_session_from_decoded("a", stereo(23), std::nullopt, std::nullopt).duration_ms, 1u);

  const PlaybackSession s = playback_session_from_decoded("audio:/x.wav", stereo(10), stereo(10, 44100, 0.5f),
                                                          std::nullopt);
  EXPECT_EQ(s.id, "audio:/x.wav");
  ASSERT_TRUE(s.bass);
  EXPECT_FALSE(s.accompaniment || s.synth || s.synth_only);
  EXPECT_EQ(s.bass->buffer(), stereo(10, 44100, 0.5f));

  // A recording already shared plays from its handle.
  const pcm::SharedAudio mix = pcm::share_audio_buffer(stereo(441));
  const PlaybackSession shared = playback_session_from_decoded("b", mix, std::nullopt, std::nullopt);
  EXPECT_TRUE(shared.mix.same_buffer(mix));
  EXPECT_EQ(shared.duration_ms, 10u);
}

TEST(PlaybackSession, SynthOnlySessionSharesOneHandle) {
  const PlaybackSession s = playback_session_from_synth("tab://session#rev1", stereo(5, 0));
  EXPECT_TRUE(s.synth_only);
  ASSERT_TRUE(s.synth);
  EXPECT_TRUE(s.mix.same_buffer(*s.synth));
  // 5 frames at 1 Hz last 5 s, so a zero rate still gives a finite duration.
  EXPECT_EQ(s.duration_ms, 5000u);  // rate 0 counts as 1 Hz
  EXPECT_FALSE(s.bass || s.accompaniment);
}

TEST(PlaybackSession, ReplaceSynthRewritesTheRevision) {
  struct Case {
    std::string id;
    std::uint64_t revision;
    std::string expected;
  };
  // A revision marker takes the place of an existing #rev or #stems marker, and is appended when
  // the id has none.
  const Case cases[] = {
      {"tab://session#rev7", 8, "tab://session#rev8"},
      {"audio:/x.wav", 8, "audio:/x.wav#rev8"},
      {"audio:/x.wav#rev3", 4, "audio:/x.wav#rev4"},
      {"audio:/x.wav#stems", 1, "audio:/x.wav#rev1"},
  };
  for (const Case& c : cases) {
    PlaybackSession s = playback_session_from_decoded(c.id, stereo(44100), std::nullopt, std::nullopt);
    replace_synth_track(s, stereo(10), c.revision);
    EXPECT_EQ(s.id, c.expected);
  }
}

TEST(PlaybackSession, ReplaceSynthKeepsTheMixOfARecording) {
  PlaybackSession s = playback_session_from_decoded("a", stereo(44100), std::nullopt, std::nullopt);
  // Holding the handle from before the replacement lets the test prove that the mix is the same
  // buffer, not an equal copy. The duration also stays that of the recording, 1000 ms, though the
  // new synth has just 100 frames.
  const pcm::SharedAudio mix = s.mix;
  replace_synth_track(s, stereo(100), 2);
  EXPECT_TRUE(s.mix.same_buffer(mix));
  EXPECT_EQ(s.duration_ms, 1000u);
  ASSERT_TRUE(s.synth);
  EXPECT_EQ(s.synth->buffer().frame_count(), 100u);
}

TEST(PlaybackSession, ReplaceSynthOfSynthOnlyTruncatesTheDuration) {
  PlaybackSession s = playback_session_from_synth("tab://session#rev1", stereo(10));
  // Rounding would give 1001 here; replacement drops the fraction, unlike the decoded path above.
  replace_synth_track(s, stereo(44141), 2);  // 1000.93 ms
  EXPECT_EQ(s.duration_ms, 1000u);
  ASSERT_TRUE(s.synth);
  EXPECT_TRUE(s.mix.same_buffer(*s.synth));
  // A zero rate gives duration 0 on replacement, whereas building a session from a synth counts it
  // as 1 Hz.
  replace_synth_track(s, stereo(44141, 0), 3);
  EXPECT_EQ(s.duration_ms, 0u);
  EXPECT_EQ(s.id, "tab://session#rev3");
}

TEST(PlaybackSession, StemsMarkTheIdOnce) {
  PlaybackSession s = playback_session_from_decoded("audio:a.wav", stereo(10), std::nullopt, std::nullopt);
  install_separated_stems(s, stereo(10, 44100, 0.1f), stereo(10, 44100, 0.2f));
  EXPECT_EQ(s.id, "audio:a.wav#stems");
  // Installing again replaces both stems but leaves the id as it was, so the marker does not pile
  // up.
  install_separated_stems(s, stereo(10, 44100, 0.3f), stereo(10, 44100, 0.4f));
  EXPECT_EQ(s.id, "audio:a.wav#stems");
  EXPECT_EQ(s.bass->buffer(), stereo(10, 44100, 0.3f));
  EXPECT_EQ(s.accompaniment->buffer(), stereo(10, 44100, 0.4f));

  PlaybackSession r = playback_session_from_decoded("x#rev2", stereo(10), std::nullopt, std::nullopt);
  install_separated_stems(r, stereo(1), stereo(1));
  EXPECT_EQ(r.id, "x#rev2#stems");
  // An earlier #stems is found even with a revision behind it, and what follows it is dropped. A
  // #rev in front of the marker, as in the case above, is kept.
  r.id = "x#stems#rev5";
  install_separated_stems(r, stereo(1), stereo(1));
  EXPECT_EQ(r.id, "x#stems");
}

// The synth the worker renders for a session: the notes over the document's
// length, levelled to the session's reference.
void render_synth_into(PlaybackSession& session, const domain::SessionDocument& doc, std::uint64_t revision) {
  pcm::AudioBuffer synth = render_synth_track(doc.notes, domain::session_length_ms(doc));
  // The reference is taken from the session before the new synth goes in. With no reference the
  // synth keeps its rendered level.
  if (const auto reference = synth_level_reference(session)) synth = level_matched_synth(std::move(synth), reference->buffer());
  replace_synth_track(session, std::move(synth), revision);
}

TEST(PlaybackSession, DemoSynthIsACopyOfItsBassStem) {
  const domain::SessionDocument doc = build_demo_groove_document();
  const PlaybackSession s = demo_groove_playback_session(doc);
  EXPECT_EQ(s.id, "built-in://midnight-pocket-groove");
  // 756006 frames at 44100 Hz last 17142.99 ms, which rounds up to 17143.
  EXPECT_EQ(s.duration_ms, 17143u);
  EXPECT_FALSE(s.synth_only);
  ASSERT_TRUE(s.bass && s.accompaniment && s.synth);
  // The samples match but the buffers are separate, so identity must fail where equality holds.
  EXPECT_FALSE(s.synth->same_buffer(*s.bass));
  EXPECT_EQ(s.synth->buffer(), s.bass->buffer());
  EXPECT_EQ(s.mix.buffer().frame_count(), 756006u);
}

double rms_of(const pcm::AudioBuffer& b) {
  double sum = 0.0;
  for (const float x : b.samples) sum += static_cast<double>(x) * x;
  // An empty buffer yields 0 instead of dividing by zero.
  return b.samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(b.samples.size()));
}

// The synth rendered for the notes sits within 1 dB of the bass stem it
// stands in for, however loud the stem is.
TEST(PlaybackSession, ARenderedSynthSitsAtTheBassStemsLevel) {
  const domain::SessionDocument doc = build_demo_groove_document();
  const PlaybackSession demo = demo_groove_playback_session(doc);
  // The gains lie 0, 12 and 26 dB down while the mix stays unscaled, so a synth levelled to the
  // mix could not pass all three.
  for (const float stem_gain : {1.0f, 0.25f, 0.05f}) {
    // This is a copy, so the gains do not compound from one round to the next.
    pcm::AudioBuffer bass = demo.bass->buffer();
    for (float& x : bass.samples) x *= stem_gain;
    PlaybackSession s = playback_session_from_decoded("audio:x", demo.mix.buffer(), bass, demo.accompaniment->buffer());
    render_synth_into(s, doc, 1);
    // A tolerance of 1 dB either way allows an RMS ratio between about 0.89 and 1.12.
    const double db = 20.0 * std::log10(rms_of(s.synth->buffer()) / rms_of(bass));
    EXPECT_LT(std::abs(db), 1.0) << stem_gain;
  }
  // Without a stem the recording sets the level; a session of notes alone keeps the synth as rendered.
  PlaybackSession mix_only = playback_session_from_decoded("audio:y", demo.mix.buffer(), std::nullopt, std::nullopt);
  render_synth_into(mix_only, doc, 1);
  EXPECT_LT(std::abs(20.0 * std::log10(rms_of(mix_only.synth->buffer()) / rms_of(demo.mix.buffer()))), 1.0);
  EXPECT_FALSE(synth_level_reference(playback_session_from_synth("tab://x", stereo(10))).has_value());
}

}  // namespace
}  // namespace mln::infra
