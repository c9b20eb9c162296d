#pragma once
// Starting a sound output. Every output runs on its own "audio-core output
// worker" thread, which opens the device, builds the render part at the
// device rate, starts the stream, reports over a rendezvous channel and then
// only looks after real-time scheduling until it is released.
//
// The asking side is split in two so that the UI thread never waits without
// bound: begin_output spawns the worker, poll_output waits a chosen time for
// its report. The 5 s device budget counts across polls, and stops counting
// while the renderer is prepared (reading and resampling long tracks must
// never time out). start_output is begin plus polls until done.
//
// Contents
//   OutputConfig, StartupMessage, OutputStartOptions, default_output_backend
//   clamp_buffer_request
//   StartupWait                     the budgeted wait (Preparing stops the count)
//   RendererReport, PlaybackOutput, StartedPlayback
//   PendingPlaybackOutput, begin_output, poll_output, start_output
//   start_audition_output           the audition voice's instance
//
// Thread: the asking side runs on the caller's thread. Realtime-safe: no.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/device/audio_core_error.hpp"
#include "core/device/backend.hpp"
#include "core/device/output_health.hpp"
#include "core/device/output_worker_handle.hpp"
#include "core/device/release_channel.hpp"
#include "core/fx/pitch_shifter.hpp"
#include "core/playback/audition_cue.hpp"
#include "core/playback/playback_error.hpp"
#include "core/playback/playback_renderer.hpp"
#include "core/playback/track_source.hpp"
#include "core/playback/transport_settings.hpp"
#include "core/sync/bounded_channel.hpp"
#include "core/sync/lease_mailbox.hpp"
#include "core/sync/mailbox.hpp"
#include "core/sync/position_report.hpp"
#include "core/sync/rendezvous_channel.hpp"

namespace mln::playback {

struct OutputConfig {
  std::optional<std::string> device_name{};  // none: the default output device
  std::optional<std::uint32_t> sample_rate{};  // none: the device's default configuration
  std::uint32_t buffer_frames = 512;            // 0 means 512
  bool clock_check = true;                      // playback-clock check and real-time promotion
};

// What the worker tells the waiting thread, in this order at most.
struct StartupPreparing {};  // the renderer is being built: stop counting
struct StartupPrepared {};   // built: count the remaining time again
struct StartupReady {
  device::StartupInfo info;
};
struct StartupFailed {
  device::AudioCoreError error;
};
using StartupMessage = std::variant<StartupPreparing, StartupPrepared, StartupReady, StartupFailed>;

inline constexpr std::chrono::milliseconds output_start_budget{5000};

struct OutputStartOptions {
  std::shared_ptr<device::AudioBackend> backend{};     // none: ALSA
  std::chrono::milliseconds budget = output_start_budget;  // counted device start time
  RendererOptions renderer{};                              // stages beyond the plain mix
  // Where the stream begins, in ms, counted at the device rate once it is
  // known (instead of the start frame), with the initial loop frames,
  // counted at `settings_rate`, brought to that rate, and the pitch cell's
  // first amount: a stream asked to play plays from its first block, before
  // its owner has heard that it runs.
  std::optional<std::uint64_t> start_ms{};
  std::uint32_t settings_rate = 0;
  float initial_pitch = 0.0f;
};

// A new ALSA backend.
std::shared_ptr<device::AudioBackend> default_output_backend();

// The buffer size to ask the device for: 0 means 512, then 16..16384, then
// into the device's own range when it reports one.
std::uint32_t clamp_buffer_request(std::uint32_t requested, const device::BufferSizeRange& range);

// The waiting side of the startup channel with its budget. Time counts from
// construction, pauses from Preparing to Prepared, and carries across waits.
class StartupWait {
 public:
  using Clock = std::chrono::steady_clock;

  // Budgets beyond a day count as a day.
  StartupWait(sync::RendezvousReceiver<StartupMessage> receiver, std::chrono::milliseconds budget);

  struct Pending {};      // nothing final within this wait
  struct TimedOut {};     // the counted budget is spent
  struct Disconnected {};  // the worker ended without a final report
  using Outcome = std::variant<Pending, TimedOut, Disconnected, StartupReady, StartupFailed>;

  // Waits at most `wait` (0: only takes what is offered; beyond a day: a
  // day) for the final report, taking Preparing and Prepared on the way.
  Outcome poll(std::chrono::nanoseconds wait);

  // Refuses further reports: the worker's next send fails.
  void close() noexcept { receiver_.close(); }

 private:
  sync::RendezvousReceiver<StartupMessage> receiver_;
  std::chrono::nanoseconds remaining_;
  Clock::time_point counted_since_;
  bool counting_ = true;
};

// What the playback renderer factory leaves for the asking side before it
// reports Prepared, read after Ready; also a preparation failure before
// Failed, so that it keeps its own kind.
struct RendererReportContent {
  std::optional<sync::MailboxProducer<TransportSettings>> settings;
  std::shared_ptr<sync::PositionReport> position;
  std::uint64_t length_frames = 0;
  std::shared_ptr<fx::PitchControl> pitch_control;
  std::optional<PlaybackError> first_failure;      // a schedule or preset the renderer refused
  std::optional<PlaybackError> preparation_error;  // the tracks could not be built
  std::optional<sync::LeaseOwner<PlayerTrack>> replacement_tracks;  // with the replacement facility
};

struct RendererReport {
  std::mutex mutex;
  std::optional<RendererReportContent> content;  // under mutex
};

struct PlaybackOutput {
  device::OutputWorkerHandle worker;
  sync::MailboxProducer<TransportSettings> settings;
  std::shared_ptr<sync::PositionReport> position;
  // Where a new track for the replaceable one goes, with the facility
  // (RendererOptions::replacement); replaced tracks come back to be freed.
  std::optional<sync::LeaseOwner<PlayerTrack>> replacement_tracks{};
};

struct StartedPlayback {
  PlaybackOutput output;
  std::shared_ptr<fx::PitchControl> pitch_control;
};

// A playback output whose worker has not reported yet. Dropping it abandons
// the start at once: the worker finds nobody waiting at its next report and
// closes whatever it opened by itself.
class PendingPlaybackOutput {
 public:
  PendingPlaybackOutput(StartupWait wait, device::ReleaseSender release, std::shared_ptr<device::OutputHealth> health,
                        std::shared_ptr<RendererReport> report, std::thread worker, std::uint64_t budget_ms);
  PendingPlaybackOutput(PendingPlaybackOutput&&) noexcept = default;
  PendingPlaybackOutput& operator=(PendingPlaybackOutput&&) noexcept;
  PendingPlaybackOutput(const PendingPlaybackOutput&) = delete;
  PendingPlaybackOutput& operator=(const PendingPlaybackOutput&) = delete;
  ~PendingPlaybackOutput();

 private:
  friend std::optional<std::expected<StartedPlayback, PlaybackError>> poll_output(PendingPlaybackOutput& pending,
                                                                                 std::chrono::nanoseconds wait);
  void abandon() noexcept;

  std::optional<StartupWait> wait_;
  std::optional<device::ReleaseSender> release_;
  std::shared_ptr<device::OutputHealth> health_;
  std::shared_ptr<RendererReport> report_;
  std::thread worker_;
  std::uint64_t budget_ms_ = 0;
};

// Spawns the worker for the tracks. Fails at once for an empty track list
// ("playback needs at least one track") or a thread that cannot be spawned.
std::expected<PendingPlaybackOutput, PlaybackError> begin_output(OutputConfig config,
                                                                 std::vector<PlaybackTrack> tracks,
                                                                 TransportSettings initial, std::uint64_t start_frame,
                                                                 const OutputStartOptions& options = {});

// Waits at most `wait` for the worker. None: still starting. Otherwise the
// final result; the pending output is spent (polling it again is an error
// result, not a crash).
std::optional<std::expected<StartedPlayback, PlaybackError>> poll_output(PendingPlaybackOutput& pending,
                                                                        std::chrono::nanoseconds wait);

// begin_output, then poll_output until done (at most the counted budget).
std::expected<StartedPlayback, PlaybackError> start_output(OutputConfig config, std::vector<PlaybackTrack> tracks,
                                                           TransportSettings initial, std::uint64_t start_frame,
                                                           const OutputStartOptions& options = {});

// The audition voice's output: a cue mixer whose producer the worker sends on
// `producers` while building it. Blocks for at most the counted budget.
std::expected<device::OutputWorkerHandle, device::AudioCoreError> start_audition_output(
    OutputConfig config, sync::ChannelSender<CueProducer> producers, const OutputStartOptions& options = {});

}  // namespace mln::playback
