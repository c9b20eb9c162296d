#pragma once
// The playback controller: the shell plays a PlaybackSession through it while
// the user edits the SessionDocument. It owns at most one output stream,
// turns the document's speed, pitch, loop and mixer into TransportSettings,
// reads the playhead back from the renderer's PositionReport, keeps the
// playhead thread awake while sound plays and supplies the meter levels.
//
// A start never holds the UI thread for long: start_playback waits at most
// `start_wait` for the output and otherwise leaves the controller Starting;
// every reaping operation (start, pause, seek, status, settings) polls the
// pending start without waiting and finishes it with its own document.
// Reaping also reads the live output's health: a device problem stops the
// output, keeps the last position and leaves a failure text for the shell.
//
// Contents
//   PlaybackSourceMode, MeterLevels, PlaybackControllerOptions
//   PlaybackController
//   transport operations        start, pause, stop, seek, status, settings,
//                               a new synth track for the live stream
//   failures and meters         take_playback_failure, take_playback_notice,
//                               is_live_and_playing,
//                               playback_meter_levels
//   helpers                     start position, source mode, tracks,
//                               transport settings, compensated pitch,
//                               meter levels, output meter, time conversions
//
// Thread: UI, every function. Realtime-safe: no.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/repaint_notifier.hpp"
#include "core/device/backend.hpp"
#include "core/playback/playback_renderer.hpp"
#include "core/playback/playback_status.hpp"
#include "core/playback/playhead_thread.hpp"
#include "core/playback/track_source.hpp"
#include "core/playback/transport_settings.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/infra/playback_session.hpp"

namespace mln::infra {

// The track list a stream plays; the order is the order of track_gains.
enum class PlaybackSourceMode : std::uint8_t {
  BassAccompanimentSynth = 0,  // bass, accompaniment, synth
  BassAccompaniment = 1,       // bass, accompaniment
  MixSynth = 2,                // the mix, synth
  MixOnly = 3,                 // the mix
  SynthOnly = 4,               // synth
};

// Seven levels for the deck display and the mixer, each 0..1 and finite:
// left level, left hold, right level, right hold, then the three strips.
struct MeterLevels {
  float rms = 0.0f;         // left level
  float peak_left = 0.0f;   // left hold
  float rms_trail = 0.0f;   // right level
  float peak_right = 0.0f;  // right hold
  float bass = 0.0f;
  float backing = 0.0f;
  float synth = 0.0f;

  friend bool operator==(const MeterLevels&, const MeterLevels&) = default;
};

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

// Resumes the live stream of the same session and mode, or opens a new one
// at playback_start_position. Returns within `start_wait`: a start still
// under way leaves the controller Starting and returns a status with playing
// set. A failure within the wait is returned as the error text (Idle).
std::expected<playback::PlaybackStatus, std::string> start_playback(PlaybackController& controller,
                                                                   const PlaybackSession& session,
                                                                   const domain::SessionDocument& document);

// A new synth track for the live stream of the session `replaced_id` names
// (the same session with the synth rendered again or further on): the
// renderer crossfades to it within the stream, from the frame under the
// playhead on, playing or paused; a stream still opening takes it as soon
// as it plays. False, and nothing changes, when no stream plays or opens
// that session in the same mode with a synth track (Idle, Finished); the
// caller then starts playback anew. The stream's key becomes the session's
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

// ---------------------------------------------------------------- helpers

// The document position, restarting at 0 within 50 ms of the end and at the
// loop start when the playhead lies outside an enabled loop.
std::uint64_t playback_start_position(const domain::SessionDocument& document) noexcept;

PlaybackSourceMode playback_source_mode(const PlaybackSession& session) noexcept;

// The tracks of a mode, sharing the session's buffers. A stem the mode needs
// and the session lacks is a broken invariant (the program stops).
std::vector<playback::PlaybackTrack> playback_tracks_for_mode(const PlaybackSession& session,
                                                              PlaybackSourceMode mode);

playback::TransportSettings build_transport_settings(const domain::SessionDocument& document,
                                                     PlaybackSourceMode mode, std::uint32_t sample_rate,
                                                     bool playing);

// Where the synth track stands in a mode's track list; none without one.
std::optional<std::size_t> synth_track_index(PlaybackSourceMode mode) noexcept;

// Output frames over which a replaced synth track fades into the new one.
inline constexpr std::uint64_t kSynthCrossfadeFrames = 512;

// The renderer's stages for a mode: a synth summed over the stems or the
// recording goes through the master bus's limiter, so the sum never clips;
// a mode with a synth can take a new synth track while it plays.
playback::RendererOptions renderer_options_for_mode(PlaybackSourceMode mode) noexcept;

// The pitch-shifter amount that keeps the user's shift while the renderer's
// varispeed transposes by 12 log2(speed): within -24..24 semitones.
float compensated_pitch(float pitch_shift, double speed) noexcept;

// Seven levels for the document's playhead; `phase` advances by 0.37 rad.
MeterLevels meter_levels_at_playhead(const domain::SessionDocument& document, float& phase) noexcept;

// The peak meter of the output, per side (0 left, 1 right), in linear
// amplitude: the level jumps to each new peak and falls back 20 dB in 1.7 s;
// the hold keeps the largest peak for kOutputPeakHold, then falls as the
// level does, never below it.
inline constexpr std::chrono::milliseconds kOutputPeakHold{1500};
struct OutputMeter {
  std::array<float, 2> level{};
  std::array<float, 2> hold{};
  std::array<std::chrono::steady_clock::time_point, 2> held_at{};
  std::optional<std::chrono::steady_clock::time_point> last;
};
void advance_output_meter(OutputMeter& meter, std::array<float, 2> peaks,
                          std::chrono::steady_clock::time_point now) noexcept;

// ms / 1000 * max(rate, 1), rounded half away from zero, saturated.
std::uint64_t playback_ms_to_frames(std::uint64_t ms, std::uint32_t sample_rate) noexcept;
// frames / max(rate, 1) * 1000, rounded and saturated, then capped at length_ms.
std::uint64_t playback_frames_to_ms(std::uint64_t frames, std::uint32_t sample_rate,
                                    std::uint64_t length_ms) noexcept;

}  // namespace mln::infra
