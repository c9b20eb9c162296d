// The renderer on the audio thread: no allocation or free through every
// stage, and a producer, a renderer and a snapshot reader at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "core/playback/playback_renderer.hpp"
#include "core/playback/tests/renderer_fixtures.hpp"
#include "tests/support/counting_allocator.hpp"

namespace mln::playback {
namespace {

using namespace test;

// Halves both channels in place and keeps no state, so reset has nothing to clear. Each publish
// needs a new heap object, which makes any insert freed on the render path show up in the counts.
class HalfInsert final : public StudioInsert {
 public:
  void process_block(std::span<float> left, std::span<float> right) noexcept override {
    for (float& v : left) v *= 0.5f;
    for (float& v : right) v *= 0.5f;
  }
  void reset() noexcept override {}
};

// Sine on the left and cosine on the right give channels that differ, yet each sample stays within
// the amplitude.
PlayerTrack tone_track(std::size_t frames, float hz, float amplitude) {
  std::vector<float> l(frames), r(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    l[i] = amplitude * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / kRate);
    r[i] = amplitude * std::cos(2.0f * 3.14159265f * hz * static_cast<float>(i) / kRate);
  }
  return PlayerTrack(PreparedFrames{std::move(l), std::move(r)});
}

// Sets up four tracks with a loop, a skip, edge fades, silenced ranges, effect presets, the studio
// stage, the master bus and replacement support together. The skip 5000..6000 and both silenced
// ranges lie inside the loop 1000..40000, so looped playback crosses them again and again.
RendererArguments every_stage_arguments() {
  RendererArguments a;
  a.settings = playing_settings();
  a.settings.loop_frames = FrameRange{1000, 40000};
  a.settings.skip_frames = FrameRange{5000, 6000};
  a.settings.edge_fade_seconds = 0.01f;
  a.settings.track_gains = {1.0f, 0.8f, 0.6f, 0.4f};
  std::vector<PreparedFrames> ready;
  for (int i = 0; i < 4; ++i) {
    PlayerTrack t = tone_track(48000, 110.0f * static_cast<float>(i + 1), 0.2f);
    // Safe to dereference because tone_track builds its track from prepared frames. The frames are
    // copied out, as the local track dies with this pass.
    ready.push_back(*t.prepared());
  }
  a.tracks = ReadyFrames{std::move(ready)};
  a.silence_schedule = SilenceSchedule{kRate, {{1, {{2000, 3000}, {20000, 21000}}}}};
  fx::MasteringPreset active;
  active.bypass = false;
  active.low_shelf_gain = 3.0f;
  active.compressor.enabled = true;
  a.track_effect_presets.assign(4, active);
  a.options.studio_stage = true;
  a.options.master_bus = true;
  a.options.replacement = TrackReplacementOptions{0, 256};
  return a;
}

// Gives the compressor, reverb, shelves, mid band, saturation and stereo settings values to work
// with, so that the counted blocks run through their processing.
StudioSettings busy_studio() {
  StudioSettings s;
  s.enabled = 1;
  s.compressor_enabled = 1;
  s.reverb_mix = 0.3f;
  s.low_shelf_gain = 2.0f;
  s.mid_gain = -2.0f;
  s.high_shelf_gain = 1.0f;
  s.saturation = 0.4f;
  s.mono_below_hz = 100.0f;
  s.stereo_width = 1.3f;
  return s;
}

// 12 rounds of 250 blocks make 3000 blocks of 512 frames. Each round first sends new settings,
// inserts and tracks, then counts heap use during rendering alone, so both taking a new object and
// giving up the one before it must happen without touching the heap.
TEST(RendererRealtime, ThousandsOfBlocksThroughEveryStageNeitherAllocateNorFree) {
  auto prepared = build_renderer_from_arguments(every_stage_arguments(), kRate);
  ASSERT_TRUE(prepared);
  ASSERT_FALSE(prepared->first_failure);
  PitchStage& stage = prepared->stage;
  RendererControls& c = prepared->controls;
  // A shift other than 0 is needed here, as at 0 the pitch stage passes its input through.
  stage.pitch_control->store(3.0f);
  std::vector<float> left(512), right(512);
  std::uint64_t allocations = 0, frees = 0;
  const auto epoch = c.report->report_epoch;

  for (int round = 0; round < 12; ++round) {
    // Everything the producers send is boxed here, off the counted path.
    TransportSettings s = every_stage_arguments().settings;
    // The rate runs from 0.75 to 1.85, inside the range the renderer accepts, so each round plays
    // at a different speed.
    s.rate = 0.75 + 0.1 * round;
    s.master_gain = 0.9f;
    s.end_mode = round % 3 == 0 ? EndMode{EndModeTag::Repeat, 0} : EndMode{};
    sync::mailbox_publish(c.settings, s);
    // Even rounds seek to 0, 1000, 2000 and so on up to 5000. The first lands before the loop and
    // the last on the start of the skip region.
    if (round % 2 == 0) sync::request_seek(*c.report, 500u * static_cast<unsigned>(round));
    sync::mailbox_publish(c.studio->settings, busy_studio());
    for (auto& strip : c.studio->strips) sync::mailbox_publish(strip, StripSettings{-0.3f, 40.0f, 0.4f});
    sync::lease_mailbox_publish(c.studio->track_inserts[round % 4], StudioInsertBox(std::make_unique<HalfInsert>()));
    sync::lease_mailbox_publish(c.studio->master_insert, StudioInsertBox(std::make_unique<HalfInsert>()));
    fx::MasteringPreset preset;
    preset.bypass = false;
    preset.middle_gain = static_cast<float>(round % 5);
    sync::mailbox_publish(c.track_effects[round % 4], preset);
    fx::MasterBusSettings bus;
    bus.flags = fx::MasterBusSettings::compressor_enabled;
    sync::mailbox_publish(c.master, bus);
    // Declared outside the branch so that the loader lives through the counted blocks; its own
    // cleanup then falls after the counter's scope.
    PagedLoader loader;
    if (round % 4 == 1) {
      auto [paged, paged_loader] = make_paged_track(48000, 4096);
      // Four pages of 4096 frames cover 16384 of the 48000, so the paged track has positions whose
      // page never arrives. Each page holds two floats per frame.
      for (std::uint64_t p = 0; p < 4; ++p) {
        TrackPage page{std::vector<float>(2 * 4096, 0.1f), p};
        deliver_page(paged_loader, std::move(page));
      }
      loader = std::move(paged_loader);
      sync::lease_mailbox_publish(*c.replacement_tracks, std::move(paged));
    } else {
      sync::lease_mailbox_publish(*c.replacement_tracks, tone_track(48000, 55.0f, 0.3f));
    }
    if (round % 4 == 3) {
      TrackSetReplacement set;
      // These tracks are 30000 frames long, shorter than the loop end at 40000, so playback also
      // meets positions past their end.
      for (int i = 0; i < 4; ++i) set.replacement_tracks.push_back(tone_track(30000, 220.0f, 0.2f));
      set.replacement_regions.assign(4, {});
      set.replacement_position = 100;
      set.reset_effects = true;
      sync::lease_mailbox_publish(c.studio->replacements, std::move(set));
    }
    {
      // The counter's scope holds the render calls alone. The publishes above and the checks below
      // stay outside, since they may allocate.
      mln::test::AllocationCounter counter;
      for (int block = 0; block < 250; ++block) {
        render_entry(stage, left, right, epoch + std::chrono::microseconds(block));
      }
      allocations += counter.allocations();
      frees += counter.frees();
    }
    // Checks the last block of each round: a NaN or a value past the clamp from any stage would
    // show up here.
    for (float v : left) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(frees, 0u);
  EXPECT_GT(c.report->frames_played.load(), 0u);
}

// Bad settings and bad tracks fail in different ways. A bad schedule or preset still yields a
// renderer, with the first failure recorded and playback stopped although playing was asked for; a
// track that cannot be built yields an error and no renderer.
TEST(RendererRealtime, ArgumentFailuresAreRecordedAndTheTransportStopped) {
  RendererArguments a = every_stage_arguments();
  a.silence_schedule = SilenceSchedule{0, {}};
  // A second fault, in a preset, which must not replace the schedule's message.
  a.track_effect_presets[2].schema_version = 9;
  auto prepared = build_renderer_from_arguments(std::move(a), kRate);
  ASSERT_TRUE(prepared);
  ASSERT_TRUE(prepared->first_failure);
  EXPECT_EQ(prepared->first_failure->message(),
            "invalid input: track silence timeline needs positive rates (source 0, output 48000)");
  EXPECT_FALSE(prepared->stage.renderer.transport.playing);

  RendererArguments only_preset = every_stage_arguments();
  // There are 70 presets for four tracks, so index 4 is the first without a slot, and it is the
  // one named in the failure.
  only_preset.track_effect_presets.resize(70, only_preset.track_effect_presets[0]);
  auto second = build_renderer_from_arguments(std::move(only_preset), kRate);
  ASSERT_TRUE(second && second->first_failure);
  EXPECT_EQ(second->first_failure->kind, PlaybackError::Kind::InvalidInput);
  EXPECT_EQ(second->first_failure->text, "track effects index 4 is outside the 4 prepared slots");

  RendererArguments bad_track;
  std::vector<OwnedTrack> owned;
  owned.push_back({std::nullopt, pcm::AudioBuffer{pcm::ChannelLayout::mono(), {0.0f}, 0, false}});
  bad_track.tracks = OwnedTracks{std::move(owned)};
  auto failed = build_renderer_from_arguments(std::move(bad_track), kRate);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), PlaybackError::unsupported_sample_rate(0));
}

// Three threads run at once: one renders, one reads snapshots, and the main thread keeps
// publishing. A snapshot is torn if its time comes from one block and its position from another,
// so each block gets its own time and the pairs are compared afterwards.
TEST(RendererRealtime, StressProducerRendererAndSnapshotReader) {
  RendererArguments a = every_stage_arguments();
  a.options.master_bus = false;
  auto prepared = build_renderer_from_arguments(std::move(a), kRate);
  ASSERT_TRUE(prepared);
  PitchStage& stage = prepared->stage;
  RendererControls& c = prepared->controls;
  sync::PositionReport& report = *c.report;

  constexpr int kBlocks = 3000;
  std::vector<std::atomic<double>> published(kBlocks);  // position of block k, by the render thread
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> render_allocations{0};

  std::thread renderer([&] {
    std::vector<float> left(256), right(256);
    // Created after the buffers, so their allocation is not counted. The main thread allocates all
    // the while, so the zero expected below relies on the counter watching its own thread.
    mln::test::AllocationCounter counter;
    for (int k = 0; k < kBlocks; ++k) {
      // Block k carries the time k + 1 ns. That leaves 0 to mean that nothing has been published,
      // and lets the check find the block again at index time_ns - 1.
      render_entry(stage, left, right, report.report_epoch + std::chrono::nanoseconds(k + 1));
      published[k].store(report.snapshot_position.load(std::memory_order_relaxed), std::memory_order_release);
    }
    // Stored before done is set and before the thread's vectors are freed, so that their release
    // is not counted.
    render_allocations = counter.allocations() + counter.frees();
    done = true;
  });

  std::vector<sync::PlayheadSnapshot> seen;
  // The reader stops at this capacity, so the vector never has to grow while the threads are
  // running.
  seen.reserve(200000);
  std::thread reader([&] {
    while (!done.load() && seen.size() < seen.capacity()) {
      // A read can come back empty, in which case the reader simply tries again.
      if (auto s = sync::try_read_playhead(report)) seen.push_back(*s);
    }
  });

  std::uint64_t round = 0;
  while (!done.load()) {
    TransportSettings s = playing_settings();
    s.rate = 0.5 + static_cast<double>(round % 10) * 0.1;
    s.loop_frames = FrameRange{1000, 40000};
    sync::mailbox_publish(c.settings, s);
    // The step of 977 spreads the seeks over the first 40000 frames: round 41 asks for 40057 and
    // wraps to 57, which lies before the loop start.
    sync::request_seek(report, (round * 977) % 40000);
    sync::mailbox_publish(c.studio->strips[round % 4], StripSettings{0.2f, 30.0f, 0.1f});
    sync::mailbox_publish(c.studio->settings, busy_studio());
    sync::lease_mailbox_publish(c.studio->track_inserts[round % 4], StudioInsertBox(std::make_unique<HalfInsert>()));
    sync::lease_mailbox_publish(*c.replacement_tracks, tone_track(4800, 55.0f, 0.3f));
    if (round % 8 == 0) {
      TrackSetReplacement set;
      for (int i = 0; i < 4; ++i) set.replacement_tracks.push_back(tone_track(4800, 110.0f, 0.2f));
      sync::lease_mailbox_publish(c.studio->replacements, std::move(set));
    }
    ++round;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Both joins must come before the checks, as seen is a plain vector without a lock.
  renderer.join();
  reader.join();

  EXPECT_EQ(render_allocations.load(), 0u);
  // At least one publish must have happened while blocks were being rendered, or the run would
  // have tested nothing at once.
  EXPECT_GT(round, 0u);
  for (const sync::PlayheadSnapshot& s : seen) {
    if (s.time_ns == 0) continue;  // nothing published yet
    ASSERT_TRUE(s.time_valid);
    ASSERT_LE(s.time_ns, static_cast<std::uint64_t>(kBlocks));
    // Times of 1 to 3000 map to blocks 0 to 2999. The compare is exact because both sides hold the
    // same stored double, so any difference means a mix of two blocks.
    ASSERT_EQ(s.position, published[s.time_ns - 1].load(std::memory_order_acquire)) << "torn at block " << s.time_ns;
  }
}

}  // namespace
}  // namespace mln::playback
