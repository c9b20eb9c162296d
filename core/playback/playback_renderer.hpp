#pragma once
// The audio-thread state of one playback stream. The device callback calls
// render_entry for every block: the renderer mixes the player tracks with
// gliding per-track gains, follows the transport (speed as varispeed, loop,
// skip, play and pause, seeks, end of material), applies the master gain and
// the output clamp (or the master bus), then the pitch stage shifts the
// block; the playhead goes to the PositionReport after every block.
//
// The controller steers it only through the TransportSettings mailbox, the
// report's seek request and the PitchControl cell. Further stages are built
// on request and otherwise absent: silence gates, the studio stage, track
// replacement with crossfade and paged tracks, per-track effect chains fed
// by mailboxes, and the master bus. While a paged or streamed track lacks
// the frames under the playhead, the transport holds in silence.
//
// Contents
//   TransportState, GainRamp         sanitised transport
//   PlaybackRenderer, RendererControls, RendererOptions, build_renderer
//   admit_silence_schedule
//   render_block
//   PitchStage, attach_pitch_stage, render_entry, PlaybackRenderStep
//   RendererArguments, build_renderer_from_arguments
//
// Thread: built on the output worker; then owned by the device callback.
// Realtime-safe: render_block and render_entry (no allocation, free, lock or
// blocking call); everything else no.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/device/backend.hpp"
#include "core/fx/master_bus.hpp"
#include "core/fx/pitch_shifter.hpp"
#include "core/fx/track_effect_chain.hpp"
#include "core/playback/playback_error.hpp"
#include "core/playback/player_track.hpp"
#include "core/playback/silence_schedule.hpp"
#include "core/playback/studio_stage.hpp"
#include "core/playback/track_source.hpp"
#include "core/playback/transport_settings.hpp"
#include "core/sync/lease_mailbox.hpp"
#include "core/sync/mailbox.hpp"
#include "core/sync/position_report.hpp"

namespace mln::playback {

// A first-order glide with a 15 ms time constant.
struct GainRamp {
  float current = 1.0f;
  float target = 1.0f;
};

struct TransportState {
  std::optional<FrameRange> loop_frames;
  std::optional<FrameRange> skip_frames;
  EndMode end_mode;
  std::vector<GainRamp> track_ramps;  // one per track, sized at build
  double rate = 1.0;
  GainRamp master;
  float ramp_coefficient = 1.0f;
  double edge_fade_frames = 0.0;
  bool playing = false;
  bool snap_gains_when_stopped = false;
  double output_rate = 48000.0;
};

// 1 - exp(-1 / (max(rate, 1) x 0.015)).
float gain_ramp_coefficient(std::uint32_t output_rate) noexcept;

double sanitise_rate(double rate) noexcept;
float sanitise_gain(float gain) noexcept;

// Thread: worker. Realtime-safe: no (sizes the ramps).
TransportState init_transport_state(const TransportSettings& settings, std::uint32_t output_rate,
                                    std::size_t track_count);

// Targets move, current values glide (or jump, with snap_gains_when_stopped
// while stopped).
// Realtime-safe: yes.
void apply_transport_settings(TransportState& state, const TransportSettings& settings) noexcept;

enum class ReplacementMode : std::uint8_t {
  Direct = 0,  // the replaceable track is not paged
  Paged = 1,   // it is a paged track
  Absent = 2,  // no replacement facility
};

struct TrackReplacementOptions {
  std::uint64_t index = 0;             // the replaceable track (below the track count)
  std::uint64_t crossfade_frames = 1;  // 0 counts as 1
};

// Stages beyond what the controller uses; all off by default.
struct RendererOptions {
  bool studio_stage = false;
  bool master_bus = false;
  std::optional<TrackReplacementOptions> replacement;
  bool snap_gains_when_stopped = false;
  bool reset_chains_on_start = false;
  // Silence past the tracks up to this length: a track that stands in for a
  // longer one until it arrives does not end playback.
  std::uint64_t min_length_ms = 0;
};

inline constexpr std::size_t max_track_effect_slots = 64;

struct PlaybackRenderer {
  PlaybackRenderer(sync::MailboxConsumer<TransportSettings> settings_consumer,
                   std::shared_ptr<sync::PositionReport> position_report,
                   sync::MailboxConsumer<fx::MasterBusSettings> master_consumer) noexcept
      : settings(std::move(settings_consumer)),
        report(std::move(position_report)),
        master_mailbox(std::move(master_consumer)) {}
  PlaybackRenderer(PlaybackRenderer&&) noexcept = default;

  TransportState transport;
  std::optional<fx::MasterBus> master_bus;
  std::vector<PlayerTrack> tracks;
  std::vector<fx::TrackEffectSlot> track_effect_slots;  // min(tracks, 64)
  std::vector<sync::MailboxConsumer<fx::MasteringPreset>> track_effect_mailboxes;
  std::vector<SilenceGate> silence_gates;  // one per track
  std::optional<StudioStage> studio;
  std::optional<device::MonotonicInstant> block_instant;  // taken by the next block
  std::optional<sync::LeaseConsumer<PlayerTrack>> replacement_track_mailbox;
  std::uint64_t replacement_index = 0;
  sync::Lease<PlayerTrack> outgoing_lease;  // the replaced track during a crossfade
  std::uint64_t crossfade_frames = 1;
  std::uint64_t crossfade_count = 0;
  ReplacementMode replacement_mode = ReplacementMode::Absent;
  sync::MailboxConsumer<TransportSettings> settings;
  std::shared_ptr<sync::PositionReport> report;
  sync::MailboxConsumer<fx::MasterBusSettings> master_mailbox;
  double position = 0.0;  // output frames, fractional
  std::uint64_t length_frames = 0;
  std::uint64_t min_length_frames = 0;
  std::uint32_t output_rate = 0;
  // Frames played from a streamed track's stand-in, and frames held silent
  // while a track's frames were missing; reported after every block.
  std::uint64_t stand_in_frames = 0;
  std::uint64_t held_frames = 0;
  bool render_started = false;
  bool reset_chains_on_start = false;
  bool start_latched = false;
  bool ended = false;
};

// The non-real-time side of a renderer.
struct RendererControls {
  sync::MailboxProducer<TransportSettings> settings;
  std::shared_ptr<sync::PositionReport> report;
  std::vector<sync::MailboxProducer<fx::MasteringPreset>> track_effects;  // one per slot
  sync::MailboxProducer<fx::MasterBusSettings> master;
  std::optional<sync::LeaseOwner<PlayerTrack>> replacement_tracks;  // with the facility
  std::optional<StudioControls> studio;                             // with the stage
};

struct BuiltRenderer {
  PlaybackRenderer renderer;
  RendererControls controls;
};

// position = min(start_frame, max(length - 1, 0)); report at that position.
// A replacement index outside the tracks stops the program.
// Thread: worker. Realtime-safe: no.
BuiltRenderer build_renderer(std::vector<PlayerTrack> tracks, std::uint32_t output_rate,
                             const TransportSettings& initial, std::uint64_t start_frame,
                             const RendererOptions& options = {});

// Checks a schedule against the renderer, converts it to the output rate and
// installs it; on failure nothing changes. Only before the first block.
// Thread: worker. Realtime-safe: no.
std::expected<void, SilenceScheduleError> admit_silence_schedule(PlaybackRenderer& renderer,
                                                                 SilenceSchedule schedule);

// Mixes the next block into the shorter of the two buffers' lengths.
// Thread: audio. Realtime-safe: yes.
void render_block(PlaybackRenderer& renderer, std::span<float> left, std::span<float> right) noexcept;

// The renderer with a pitch shifter per side and the shared shift amount.
struct PitchStage {
  PlaybackRenderer renderer;
  fx::PitchShifter left_shifter;
  fx::PitchShifter right_shifter;
  std::shared_ptr<fx::PitchControl> pitch_control;
};

static_assert(std::is_nothrow_move_constructible_v<PitchStage>);

// Takes the renderer over; a new cell at 0 semitones.
// Thread: worker. Realtime-safe: no.
PitchStage attach_pitch_stage(PlaybackRenderer renderer, float output_rate);

// One block: render_block, then both shifters at the cell's amount over the
// frames rendered. `block_instant` is when the block's first frame is heard.
// Thread: audio. Realtime-safe: yes.
void render_entry(PitchStage& stage, std::span<float> left, std::span<float> right,
                  std::optional<device::MonotonicInstant> block_instant = std::nullopt) noexcept;

// The device callback's render step for session playback.
struct PlaybackRenderStep {
  void operator()(PitchStage& stage, std::span<float> left, std::span<float> right,
                  std::optional<device::MonotonicInstant> instant) const noexcept {
    render_entry(stage, left, right, instant);
  }
};

// Everything the output worker turns into a renderer.
struct RendererArguments {
  TransportSettings settings;
  TrackSource tracks;
  std::uint64_t start_frame = 0;
  std::optional<SilenceSchedule> silence_schedule;
  std::vector<fx::MasteringPreset> track_effect_presets;
  RendererOptions options;
};

struct PreparedRenderer {
  PitchStage stage;
  RendererControls controls;
  // The first failure of the schedule or a preset, as InvalidInput with its
  // message; the renderer then holds the initial settings with playing false.
  std::optional<PlaybackError> first_failure;
};

// Tracks at the output rate, build_renderer, the silence schedule, every
// track effect preset, then the pitch stage. A track that cannot be built
// is returned as the error.
// Thread: worker. Realtime-safe: no.
std::expected<PreparedRenderer, PlaybackError> build_renderer_from_arguments(RendererArguments arguments,
                                                                            std::uint32_t output_rate);

}  // namespace mln::playback
