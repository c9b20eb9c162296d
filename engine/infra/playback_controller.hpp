#pragma once
// The playback controller: the shell plays a PlaybackSession through it while
// the user edits the SessionDocument. It owns one output stream at a time
// (a start of another session or mode stops the old one first), steers it
// with the TransportSettings of playback_transport.hpp, reads the playhead
// back from the renderer's PositionReport, keeps the playhead thread awake
// while sound plays and supplies the meter levels of playback_meters.hpp.
//
// A start never holds the UI thread for long: start_playback waits at most
// `start_wait` for the output and otherwise leaves the controller Starting;
// every reaping operation (start, pause, seek, status, settings) polls the
// pending start without waiting and finishes it with its own document.
// Reaping also reads the live output's health: a device problem stops the
// output, keeps the last position and leaves a failure text for the shell.
//
// A synth track rendered again or further on reaches the stream of its
// session one way only: the renderer's replacement slot, which crossfades
// to it within the stream (replace_live_synth).
//
// Contents
//   PlaybackControllerOptions, PlaybackController
//   transport operations        start, pause, stop, seek, status, settings,
//                               a new synth track for the stream
//   failures and meters         take_playback_failure, take_playback_notice,
//                               is_live_and_playing, playback_meter_levels
//
// Thread: UI, every function. Realtime-safe: no.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/repaint_notifier.hpp"
#include "core/device/backend.hpp"
#include "core/playback/playback_status.hpp"
#include "core/playback/playhead_thread.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/infra/playback_meters.hpp"
#include "engine/infra/playback_session.hpp"
#include "engine/infra/playback_transport.hpp"

namespace mln::infra {

struct PlaybackControllerOptions {
  std::shared_ptr<device::AudioBackend> backend{};  // none: ALSA
  std::chrono::milliseconds start_budget{5000};     // counted device start time
  std::chrono::milliseconds start_wait{250};        // what start_playback may block
};

class PlaybackController {
 public:
  explicit PlaybackController(PlaybackControllerOptions options = {});
  PlaybackController(PlaybackController&&) noexcept;
  PlaybackController& operator=(PlaybackController&&) noexcept;
  PlaybackController(const PlaybackController&) = delete;
  PlaybackController& operator=(const PlaybackController&) = delete;
  // Stops a live output and abandons a pending start; joins the playhead thread.
  ~PlaybackController();

  struct State;

 private:
  friend struct ControllerAccess;
  std::unique_ptr<State> state_;
};

// What the state machine is doing, for the shell's diagnostics and tests.
enum class PlaybackPhase : std::uint8_t { Idle, Starting, Live, Finished };
PlaybackPhase playback_phase(const PlaybackController& controller);

// Resumes the live stream of the same session and mode, or stops what plays
// and opens a new one at playback_start_position. Returns within `start_wait`: a start still
// under way leaves the controller Starting and returns a status with playing
// set. A failure within the wait is returned as the error text (Idle).
std::expected<playback::PlaybackStatus, std::string> start_playback(PlaybackController& controller,
                                                                   const PlaybackSession& session,
                                                                   const domain::SessionDocument& document);

// A new synth track for the live stream of the session `replaced_id` names
// (the same session with the synth rendered again or further on): the
// renderer crossfades to it within the stream, from the frame under the
// playhead on, playing or paused; a stream still opening takes it as soon
// as it runs. False, and nothing changes, when no stream plays or opens
// that session in the same mode with a synth track (Idle, Finished, or a
// session that had no synth track: its mode's track list has no place for
// one), or the track cannot be converted; the caller then starts playback
// anew. The stream's key becomes the session's
// id, so Play resumes it.
bool replace_live_synth(PlaybackController& controller, std::string_view replaced_id, const PlaybackSession& session,
                        const domain::SessionDocument& document);

// Playhead thread inactive; Live: transport paused, the live status;
// Starting: the intent becomes paused; Finished: the kept position; Idle: none.
std::optional<playback::PlaybackStatus> pause_playback(PlaybackController& controller,
                                                       const domain::SessionDocument& document);

// Playhead thread inactive, the output stopped (a pending start abandoned,
// at once), Idle.
void stop_playback(PlaybackController& controller);

// Idle: a clamped status, nothing changes. Live: a seek request, the target
// shown at once. Starting: the wanted position moves. Finished: the kept
// position moves.
playback::PlaybackStatus seek_playback(PlaybackController& controller, std::uint64_t position_ms,
                                       const domain::SessionDocument& document);

// None when Idle.
std::optional<playback::PlaybackStatus> playback_status(PlaybackController& controller,
                                                        const domain::SessionDocument& document);

// Live only: the pitch cell and the transport follow the document.
void apply_playback_settings(PlaybackController& controller, const domain::SessionDocument& document);

// Finishes a pending start, and turns an ended or unhealthy live output into
// Finished. The reaping operations above call it first.
void reap_finished_playback(PlaybackController& controller, const domain::SessionDocument& document);

// Starts the playhead thread once; a later notifier is dropped.
void ensure_playhead_thread(PlaybackController& controller, RepaintNotifier notifier);

// The text of a failure found while reaping (a failed or timed-out pending
// start, a device problem of the live output), once; then none.
std::optional<std::string> take_playback_failure(PlaybackController& controller);

// What fell behind on the live output, counted since it started: the
// device's underruns outside its stops, frames a streamed track played from
// its unconverted source, frames held silent for a missing track, and the
// stops of the output (the device took nothing for 100 ms or more, through a
// sound server as well) with their frames in all.
struct StallCounts {
  std::uint64_t underruns = 0;
  std::uint64_t stand_in_frames = 0;
  std::uint64_t held_frames = 0;
  std::uint64_t stops = 0;
  std::uint64_t stopped_frames = 0;
  friend bool operator==(const StallCounts&, const StallCounts&) = default;
};

inline constexpr std::chrono::seconds stall_notice_interval{10};

// What fell behind since the last notice, and the output rate its frames
// count at; the shell words it in the user's language.
struct PlaybackStall {
  StallCounts counts;
  std::uint32_t sample_rate = 0;
  friend bool operator==(const PlaybackStall&, const PlaybackStall&) = default;
};

// A notice of the stalls of the live output since the last one (found while
// reaping, or now), at most one per stall_notice_interval; then none. What
// the interval held back is told when the output stops or ends. The output
// plays on: this is not a failure.
std::optional<PlaybackStall> take_playback_notice(PlaybackController& controller);

// Seconds of output frames at `sample_rate` (at least 1).
double stall_seconds(std::uint64_t frames, std::uint32_t sample_rate) noexcept;

// Live, playing, not ended, and the output reports no problem.
bool is_live_and_playing(const PlaybackController& controller);

// While is_live_and_playing: the output meter's levels and holds for the
// two sides (what the stream put out, see OutputMeter) and the strips of
// meter_levels_at_playhead with the controller's phase; else zeros.
MeterLevels playback_meter_levels(PlaybackController& controller, const domain::SessionDocument& document);

}  // namespace mln::infra
