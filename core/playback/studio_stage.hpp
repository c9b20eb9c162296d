#pragma once
// The renderer's optional mixing desk: per-track buffers and inserts, a mix
// strip per track (low cut, pan, meters, fader, reverb send), a master insert
// and the master chain (reverb return, fixed pre-filter, tone control, mono
// bass and width, saturation, compressor, ceiling limiter, output meters).
// Settings, strips, inserts and whole track-set replacements arrive through
// mailboxes and take effect at block boundaries. The block processing itself
// is part of render_block.
//
// Lifecycle: build_studio_stage sizes everything; nothing on the audio
// thread allocates or frees (replaced inserts and track sets go back through
// their leases).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/fx/float_biquad.hpp"
#include "core/playback/player_track.hpp"
#include "core/playback/silence_schedule.hpp"
#include "core/playback/studio_settings.hpp"
#include "core/sync/lease_mailbox.hpp"
#include "core/sync/mailbox.hpp"

namespace mln::playback {

// A block processor on one track's buffers or on the summed mix.
// Thread: audio (both operations). Realtime-safe: must be.
class StudioInsert {
 public:
  virtual ~StudioInsert() = default;
  // Both slices have the same length; processed in place.
  virtual void process_block(std::span<float> left, std::span<float> right) noexcept = 0;
  virtual void reset() noexcept = 0;
};

// An insert or none; what an insert mailbox carries both ways.
using StudioInsertBox = std::unique_ptr<StudioInsert>;

// A whole new track set at a block boundary. The set must hold as many
// tracks as the renderer; the old tracks and region lists come back in it.
struct TrackSetReplacement {
  std::optional<std::uint64_t> replacement_position;
  std::vector<PlayerTrack> replacement_tracks;
  std::vector<std::vector<SilenceRegion>> replacement_regions;  // per track, prepared
  bool reset_effects = false;
};

inline constexpr std::size_t studio_block_frames = 512;
inline constexpr std::size_t studio_chain_state_count = 13;

// Indices into chain_states.
enum StudioChainState : std::size_t {
  pre_filter_left, pre_filter_right,
  low_shelf_left, low_shelf_right,
  mid_peak_left, mid_peak_right,
  high_shelf_left, high_shelf_right,
  send_a_left, send_a_right,
  send_b_left, send_b_right,
  side_high_pass_state,
};

struct StudioStage {
  StudioStage(sync::LeaseConsumer<StudioInsertBox> master_insert_consumer,
              sync::MailboxConsumer<StudioSettings> studio_consumer,
              sync::LeaseConsumer<TrackSetReplacement> replacement_consumer, StudioState state) noexcept
      : studio(std::move(state)),
        master_insert_mailbox(std::move(master_insert_consumer)),
        studio_mailbox(std::move(studio_consumer)),
        replacement_mailbox(std::move(replacement_consumer)) {}
  StudioStage(StudioStage&&) noexcept = default;

  std::vector<MixStrip> strips;
  std::vector<sync::MailboxConsumer<StripSettings>> strip_mailboxes;
  std::vector<StudioInsertBox> track_inserts;
  std::vector<sync::LeaseConsumer<StudioInsertBox>> track_insert_mailboxes;
  std::vector<std::vector<float>> track_buffers_left;  // each >= 512 frames
  std::vector<std::vector<float>> track_buffers_right;
  std::vector<float> send_left;
  std::vector<float> send_right;
  std::array<fx::FloatBiquadState, studio_chain_state_count> chain_states{};
  StudioState studio;  // settings in force, coefficient sets, compressor, reverb
  fx::FloatBiquadCoefficients pre_filter;
  fx::FloatBiquadCoefficients send_filter_a;
  fx::FloatBiquadCoefficients send_filter_b;
  float limiter_gain = 1.0f;
  float limiter_release_coefficient = 1.0f;
  std::array<float, 4> output_meters{};  // peak left, peak right, mean-square left, right
  float output_meter_coefficient = 0.0f;
  sync::LeaseConsumer<StudioInsertBox> master_insert_mailbox;
  sync::MailboxConsumer<StudioSettings> studio_mailbox;
  sync::LeaseConsumer<TrackSetReplacement> replacement_mailbox;
  StudioInsertBox master_insert;
  std::uint32_t fade_in_frames = 1;
  std::uint32_t fade_in_remaining = 0;

  // Per sub-block: which frames the transport ran, and their edge and master gains.
  std::array<bool, studio_block_frames> frame_active{};
  std::array<float, studio_block_frames> frame_edge_gain{};
  std::array<float, studio_block_frames> frame_master_gain{};
};

// The publishing side of a stage.
struct StudioControls {
  sync::MailboxProducer<StudioSettings> settings;
  std::vector<sync::MailboxProducer<StripSettings>> strips;
  std::vector<sync::LeaseOwner<StudioInsertBox>> track_inserts;
  sync::LeaseOwner<StudioInsertBox> master_insert;
  sync::LeaseOwner<TrackSetReplacement> replacements;
};

// What the builder picks.
inline constexpr double studio_pre_filter_hz = 20.0;      // high-pass at the head of the chain
inline constexpr double studio_send_high_pass_hz = 180.0;  // send filter a
inline constexpr double studio_send_low_pass_hz = 7000.0;  // send filter b
inline constexpr double studio_limiter_release_ms = 80.0;
inline constexpr double studio_output_meter_ms = 300.0;
inline constexpr double studio_fade_in_ms = 10.0;

// A stage for `track_count` tracks at `output_rate` with the default
// (disabled) studio settings, centred strips and no inserts.
// Thread: worker. Realtime-safe: no.
std::pair<StudioStage, StudioControls> build_studio_stage(std::size_t track_count, std::uint32_t output_rate);

// The block-start intake: studio settings, strip settings, track inserts,
// the master insert, then a pending track-set replacement (returned).
// Thread: audio. Realtime-safe: yes.
sync::Lease<TrackSetReplacement> drain_studio_mailboxes(StudioStage& stage) noexcept;

// Clears strips, inserts, chain states, reverb, compressor, limiter and meters.
// Thread: audio. Realtime-safe: yes.
void reset_studio_stage(StudioStage& stage) noexcept;

// The master chain on one active frame of the summed mix (L, R after the
// master gain; sL, sR the reverb sends after it), up to and including the
// output meters.
// Thread: audio. Realtime-safe: yes.
fx::StereoFrame studio_master_chain(StudioStage& stage, float left, float right, float send_left,
                                    float send_right) noexcept;

}  // namespace mln::playback
