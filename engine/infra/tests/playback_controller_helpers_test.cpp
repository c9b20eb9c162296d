// The controller's pure rules: where playback starts, which tracks play with
// which gains, the pitch compensation for speed, and the meter levels.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/playback/playback_renderer.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/infra/playback_controller.hpp"

namespace mln::infra {
namespace {

// The base for the rule tests: all three strips at full volume, neither muted nor soloed, so a
// test changes just what it is about.
domain::SessionDocument audible_document() {
  domain::SessionDocument d = domain::new_session_document(false, true);
  d.bass_strip = {1.0f, false, false};
  d.backing_strip = {1.0f, false, false};
  d.synth_strip = {1.0f, false, false};
  return d;  // 16000 ms long: no audio, eight bars at 120 BPM
}

TEST(PlaybackStartPosition, EndAndLoopRules) {
  struct Case {
    const char* name;
    std::uint64_t position;
    std::optional<domain::LoopRegion> loop;
    std::uint64_t expected;
  };
  // The first two rows bracket the restart margin between 30 and 60 ms before the end. The loop
  // end is exclusive: 4000 already counts as outside 2000 to 4000. In the last row the loop start
  // is capped to 16000 and kept, so the restart rule is not applied to a position that came from
  // the loop.
  const Case cases[] = {
      {"30 ms before the end restarts", 15970, std::nullopt, 0},
      {"60 ms before the end stays", 15940, std::nullopt, 15940},
      {"past the end restarts", 20000, std::nullopt, 0},
      {"after the loop goes to its start", 5000, domain::LoopRegion{2000, 4000, true}, 2000},
      {"inside the loop stays", 3000, domain::LoopRegion{2000, 4000, true}, 3000},
      {"at the loop end goes to its start", 4000, domain::LoopRegion{2000, 4000, true}, 2000},
      {"a disabled loop is ignored", 5000, domain::LoopRegion{2000, 4000, false}, 5000},
      {"end at start is ignored", 5000, domain::LoopRegion{4000, 4000, true}, 5000},
      {"end before start is ignored", 5000, domain::LoopRegion{4000, 2000, true}, 5000},
      {"a loop past the end starts at the end", 100, domain::LoopRegion{30000, 40000, true}, 16000},
  };
  for (const Case& c : cases) {
    domain::SessionDocument d = audible_document();
    d.transport_status.position_ms = c.position;
    d.loop_region = c.loop;
    EXPECT_EQ(playback_start_position(d), c.expected) << c.name;
  }
}

TEST(CompensatedPitch, RemovesTheVarispeedTransposition) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float pitch;
    double speed;
    float expected;
  };
  // The result is pitch - 12 x log2(speed): at half speed 3 becomes 3 + 12 = 15. Speed 4 gives -12
  // and not -24, so speed is capped at 2 first. The sum is then held within 24 either way: 20 + 12
  // or more ends at 24, and -20 - 12 at -24. A NaN pitch counts as 0 and a NaN speed as 1.
  const Case cases[] = {
      {0.0f, 2.0, -12.0f}, {3.0f, 0.5, 15.0f},  {0.0f, 4.0, -12.0f}, {0.0f, 1.0, 0.0f},
      {20.0f, 0.25, 24.0f}, {-20.0f, 2.0, -24.0f}, {nan, 1.0, 0.0f},   {2.0f, std::nan(""), 2.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(compensated_pitch(c.pitch, c.speed), c.expected, 1e-5f) << c.pitch << " at " << c.speed;
  }
}

TEST(TransportSettingsForDocument, GainsPerMode) {
  domain::SessionDocument d = audible_document();
  d.bass_strip.volume = 0.5f;
  d.synth_strip.volume = 1.5f;
  d.master_gain = 0.5f;
  // effective gains are strip x master: 0.25, 0.5, 0.75; divided by the master.
  auto bas = build_transport_settings(d, PlaybackSourceMode::BassAccompanimentSynth, 48000, true);
  // The master travels on its own in master_gain, so it is divided out of the track gains. These
  // values are exact in binary, which is why whole vectors can be compared with ==.
  EXPECT_EQ(bas.track_gains, (std::vector<float>{0.5f, 1.0f, 1.5f}));
  EXPECT_FLOAT_EQ(bas.master_gain, 0.5f);
  EXPECT_TRUE(bas.playing);
  EXPECT_EQ(bas.end_mode.tag, playback::EndModeTag::StopAtEnd);
  EXPECT_FLOAT_EQ(bas.edge_fade_seconds, 0.004f);
  EXPECT_EQ(build_transport_settings(d, PlaybackSourceMode::BassAccompaniment, 48000, false).track_gains,
            (std::vector<float>{0.5f, 1.0f}));
  // The mix stays at 1.0 although the bass strip is at 0.5: the bass fader does not act on a full
  // mix.
  EXPECT_EQ(build_transport_settings(d, PlaybackSourceMode::MixOnly, 48000, false).track_gains,
            (std::vector<float>{1.0f}));
  EXPECT_EQ(build_transport_settings(d, PlaybackSourceMode::MixSynth, 48000, false).track_gains,
            (std::vector<float>{1.0f, 1.5f}));

  // A solo on the synth silences the mix track, but the track keeps its place in the list with
  // gain 0.
  d.synth_strip.soloed = true;
  EXPECT_EQ(build_transport_settings(d, PlaybackSourceMode::MixSynth, 48000, false).track_gains,
            (std::vector<float>{0.0f, 1.5f}));

  // Synth only: the strip gain alone, no master division, deaf to solos.
  d.synth_strip.soloed = false;
  d.bass_strip.soloed = true;
  EXPECT_EQ(build_transport_settings(d, PlaybackSourceMode::SynthOnly, 48000, false).track_gains,
            (std::vector<float>{1.5f}));
  // A mute still counts in this mode, unlike the solo of another strip.
  d.synth_strip.muted = true;
  EXPECT_EQ(build_transport_settings(d, PlaybackSourceMode::SynthOnly, 48000, false).track_gains,
            (std::vector<float>{0.0f}));
}

// Dividing by a master of 0 would give 0 / 0, which is NaN; the small floor keeps the gains
// finite.
TEST(TransportSettingsForDocument, MasterZeroDividesByATenThousandth) {
  domain::SessionDocument d = audible_document();
  d.master_gain = 0.0f;
  const auto t = build_transport_settings(d, PlaybackSourceMode::BassAccompaniment, 48000, true);
  // An empty list would pass the loop below without checking anything.
  ASSERT_EQ(t.track_gains.size(), 2u);
  for (float g : t.track_gains) {
    EXPECT_TRUE(std::isfinite(g));
    EXPECT_FLOAT_EQ(g, 0.0f);  // the effective gains are 0 as well: 0 / 0.0001
  }
  EXPECT_FLOAT_EQ(t.master_gain, 0.0f);
}

TEST(TransportSettingsForDocument, LoopSpeedAndClamps) {
  domain::SessionDocument d = audible_document();
  d.loop_region = domain::LoopRegion{2000, 40000, true};
  d.speed = 3.0;
  const auto t = build_transport_settings(d, PlaybackSourceMode::MixOnly, 44100, true);
  ASSERT_TRUE(t.loop_frames);
  // 2000 ms x 44.1 frames per ms.
  EXPECT_EQ(t.loop_frames->start, 88200u);
  // The loop's 40000 ms is cut to the 16000 ms session, which is 705600 frames.
  EXPECT_EQ(t.loop_frames->end, 16000u * 441u / 10u);  // capped at the session length
  // A speed of 3.0 is held at the upper limit of the rate.
  EXPECT_DOUBLE_EQ(t.rate, 1.5);
  // A loop that ends before it starts is dropped altogether, and a NaN speed falls back to 1.0.
  d.loop_region = domain::LoopRegion{4000, 2000, true};
  d.speed = std::nan("");
  const auto u = build_transport_settings(d, PlaybackSourceMode::MixOnly, 44100, true);
  EXPECT_FALSE(u.loop_frames);
  EXPECT_DOUBLE_EQ(u.rate, 1.0);
}

TEST(TimeConversions, RoundHalfAwayAndCap) {
  EXPECT_EQ(playback_ms_to_frames(1000, 48000), 48000u);
  EXPECT_EQ(playback_ms_to_frames(1, 44100), 44u);   // 44.1
  EXPECT_EQ(playback_ms_to_frames(10, 50), 1u);      // 0.5 rounds up
  EXPECT_EQ(playback_ms_to_frames(5, 0), 0u);        // rate 0 counts as 1: 0.005
  // The product does not fit 64 bits, so the result stays at the maximum instead of wrapping round
  // to a small frame number.
  EXPECT_EQ(playback_ms_to_frames(std::numeric_limits<std::uint64_t>::max(), 48000),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(playback_frames_to_ms(48000, 48000, 5000), 1000u);
  // Nine seconds would be 9000 ms; the third argument is the cap.
  EXPECT_EQ(playback_frames_to_ms(48000 * 9, 48000, 5000), 5000u);
}

TEST(MeterLevels, NothingUnderThePlayheadIsSilent) {
  domain::SessionDocument d = audible_document();
  d.notes.push_back(domain::Note{.id = "note-1", .start_ms = 5000, .end_ms = 6000, .velocity = 100});
  d.transport_status.position_ms = 1000;
  float phase = 0.0f;
  EXPECT_EQ(meter_levels_at_playhead(d, phase), MeterLevels{});
  // The phase goes through by reference and moves 0.37 per call, even when the levels are silent.
  EXPECT_NEAR(phase, 0.37f, 1e-6f);
}

TEST(MeterLevels, NoteAndWaveformSources) {
  domain::SessionDocument d = audible_document();
  // Velocity 127 gives a peak of 0.78, from which the others follow: rms 0.507 and bass 0.8736,
  // just under its cap of 1.
  d.notes.push_back(domain::Note{.id = "note-1", .start_ms = 0, .end_ms = 2000, .velocity = 127});
  d.transport_status.position_ms = 1000;
  float phase = -0.37f;  // the step lands on 0: no wobble
  const MeterLevels from_note = meter_levels_at_playhead(d, phase);
  EXPECT_NEAR(from_note.peak_left, 0.78f, 1e-5f);
  EXPECT_NEAR(from_note.rms, 0.65f * 0.78f, 1e-5f);
  EXPECT_NEAR(from_note.bass, std::min(1.0f, 0.78f * 1.12f), 1e-5f);
  EXPECT_NEAR(from_note.synth, 0.92f, 1e-5f);

  // Each column is peak, then rms. The playhead is halfway through the 16000 ms, so the middle
  // column, 0.9 and 0.5, is the one read.
  d.waveform = {{0.2f, 0.1f}, {0.9f, 0.5f}, {0.4f, 0.3f}};
  d.transport_status.position_ms = 8000;  // column round(2 x 0.5) = 1
  // With no note under the playhead the levels come from the waveform.
  d.notes.clear();
  d.master_gain = std::numeric_limits<float>::infinity();
  // Every call advances the phase, so it is set back before each one to keep the wobble at 0.
  phase = -0.37f;
  const MeterLevels from_wave = meter_levels_at_playhead(d, phase);
  EXPECT_FLOAT_EQ(from_wave.rms, 0.0f);  // a master level that is not finite counts as 0
  d.master_gain = 1.0f;
  phase = -0.37f;
  const MeterLevels unity = meter_levels_at_playhead(d, phase);
  EXPECT_NEAR(unity.rms, 0.5f, 1e-6f);
  // The trail sits slightly below the rms: 0.97 x 0.5.
  EXPECT_NEAR(unity.rms_trail, 0.485f, 1e-6f);
  EXPECT_NEAR(unity.peak_right, 0.9f, 1e-6f);
  EXPECT_NEAR(unity.backing, 0.85f * 0.9f, 1e-6f);
  EXPECT_NEAR(unity.bass, 0.9f * 0.48f, 1e-6f);
}

// The mode depends on which buffers a session holds, and decides which tracks play and in what
// order.
TEST(PlaybackTracks, ModeFollowsTheSessionsSources) {
  auto mono = [](std::uint32_t rate) {
    return pcm::AudioBuffer{pcm::ChannelLayout::mono(), std::vector<float>(rate, 0.1f), rate, false};
  };
  PlaybackSession mix_only = playback_session_from_decoded("s", mono(48000), std::nullopt, std::nullopt);
  EXPECT_EQ(playback_source_mode(mix_only), PlaybackSourceMode::MixOnly);
  PlaybackSession stems = playback_session_from_decoded("s", mono(48000), mono(48000), mono(48000));
  // Once both stems are there they are played instead of the mix.
  EXPECT_EQ(playback_source_mode(stems), PlaybackSourceMode::BassAccompaniment);
  PlaybackSession full = with_synth_track(stems, mono(48000));
  EXPECT_EQ(playback_source_mode(full), PlaybackSourceMode::BassAccompanimentSynth);
  const auto tracks = playback_tracks_for_mode(full, PlaybackSourceMode::BassAccompanimentSynth);
  ASSERT_EQ(tracks.size(), 3u);
  // This order must match track_gains, where the gains stand as bass, backing, synth.
  EXPECT_EQ(tracks[0].name, "bass");
  EXPECT_EQ(tracks[1].name, "accompaniment");
  EXPECT_EQ(tracks[2].name, "synth");
  EXPECT_TRUE(tracks[0].audio.same_buffer(*full.bass));  // shared, never copied
  EXPECT_EQ(playback_source_mode(with_synth_track(mix_only, mono(48000))), PlaybackSourceMode::MixSynth);
  EXPECT_EQ(playback_source_mode(playback_session_from_synth("s", mono(48000))), PlaybackSourceMode::SynthOnly);
  EXPECT_FALSE(playback_tracks_for_mode(mix_only, PlaybackSourceMode::MixOnly)[0].name);
}

// A mode that asks for a buffer the session lacks ends the process. EXPECT_DEATH runs the call in
// a child process and looks for the stem's name in its error output.
TEST(PlaybackTracksDeathTest, MissingStemStopsTheProgram) {
  PlaybackSession s = playback_session_from_decoded(
      "s", pcm::AudioBuffer{pcm::ChannelLayout::mono(), std::vector<float>(10, 0.0f), 48000, false}, std::nullopt,
      std::nullopt);
  EXPECT_DEATH(playback_tracks_for_mode(s, PlaybackSourceMode::BassAccompaniment), "bass");
  EXPECT_DEATH(playback_tracks_for_mode(s, PlaybackSourceMode::MixSynth), "synth");
}

// The demo played whole in the two synth monitor modes through the renderer
// the controller builds for them, after an edit rendered its synth again.
TEST(SynthMonitorModes, TheDemoNeverReachesFullScale) {
  domain::SessionDocument doc = build_demo_groove_document();
  PlaybackSession session = demo_groove_playback_session(doc);
  // The new synth is matched to the session's reference level first, as its loudness decides
  // whether the sums below stay under full scale.
  replace_synth_track(session,
                      level_matched_synth(render_synth_track(doc.notes, domain::session_length_ms(doc)),
                                          synth_level_reference(session)->buffer()),
                      1);
  constexpr std::uint32_t rate = 44100;
  for (const bool synth_solo : {false, true}) {
    // "+Synth" is the backing with the synth in place of the bass; "Synth" the synth alone.
    doc.bass_strip = {1.0f, true, false};
    doc.backing_strip = {1.0f, synth_solo, false};
    doc.synth_strip = {1.0f, false, synth_solo};
    const PlaybackSourceMode mode = playback_source_mode(session);
    // Mutes and solos do not change the mode: a silenced track is still there, with gain 0.
    ASSERT_EQ(mode, PlaybackSourceMode::BassAccompanimentSynth);
    auto tracks = playback::build_player_tracks(playback_tracks_for_mode(session, mode), rate);
    ASSERT_TRUE(tracks.has_value());
    // The tracks are moved in, so each pass builds its own. The demo's loop is switched off, so
    // playback from frame 0 runs through to the end.
    playback::BuiltRenderer built = playback::build_renderer(
        std::move(*tracks), rate, build_transport_settings(doc, mode, rate, true), 0, renderer_options_for_mode(mode));
    std::vector<float> left(512), right(512);
    std::size_t full_scale = 0;
    double energy = 0.0;
    // Steps by whole blocks of 512 frames; the last one may reach past the end, so the tail is
    // rendered too.
    for (std::uint64_t done = 0; done < built.renderer.length_frames; done += left.size()) {
      playback::render_block(built.renderer, left, right);
      for (std::size_t i = 0; i < left.size(); ++i) {
        // Each comparison adds 0 or 1, so left and right count separately.
        full_scale += (std::abs(left[i]) >= 1.0f) + (std::abs(right[i]) >= 1.0f);
        energy += static_cast<double>(left[i]) * left[i];
      }
    }
    EXPECT_EQ(full_scale, 0u) << (synth_solo ? "Synth" : "+Synth");
    // Silence would pass the full-scale check, so some sound is required; the left channel is
    // enough to show it.
    EXPECT_GT(energy, 0.0);
  }
}

}  // namespace
}  // namespace mln::infra
