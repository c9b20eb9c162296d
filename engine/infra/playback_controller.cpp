/*
 * Runs one output stream at a time as a state machine held in a variant. start_playback opens an
 * output and leaves a Starting state; settle_start turns that into Live once the output reports,
 * either within the start's own short wait or in a later reap. Most operations call reap first, so
 * a stream that opened, ended or failed changes state on the caller's next call. Commands reach
 * the renderer through the settings mailbox, the pitch control and the seek request, while
 * position, end and peaks come back through the shared position report. Failures and stall notices
 * wait in the state until taken.
 */
#include "engine/infra/playback_controller.hpp"

// Contents
//   state                 Idle, Starting, Live, Finished
//   statuses and reaping  statuses, transport, going live, stall notices,
//                         the synth track for the renderer, reaping
//   operations

#include <algorithm>
#include <span>
#include <utility>
#include <variant>

#include "core/device/output_health.hpp"
#include "core/fx/pitch_shifter.hpp"
#include "core/playback/output_start.hpp"
#include "core/sync/lease_mailbox.hpp"
#include "core/sync/position_report.hpp"

namespace mln::infra {

using domain::SessionDocument;
using playback::PlaybackStatus;
using playback::PlayingState;

// ---------------------------------------------------------------- state

namespace {

// A seek the renderer may not have carried out yet. The played count at the time of the request is
// kept because a change in that count is the sign that the target need no longer be shown in its
// place.
struct SeekRequest {
  std::uint64_t target_frame = 0;
  std::uint64_t frame_at_request = 0;
};

struct IdlePlayback {};

struct LivePlayback {
  std::optional<SeekRequest> pending_seek;
  playback::PlaybackOutput output;
  std::string session_key;
  std::shared_ptr<fx::PitchControl> pitch_control;
  std::uint64_t length_ms = 0;
  std::uint32_t sample_rate = 0;
  // The transport's intent, not proof of sound: it stays true when the track runs out, so readers
  // also check the report's `ended` flag.
  bool playing = false;
  PlaybackSourceMode source_mode = PlaybackSourceMode::MixOnly;
  StallCounts told{};  // what the last notice covered
  // Empty until the first notice, which therefore never waits for the interval.
  std::optional<std::chrono::steady_clock::time_point> told_at{};
};

// The output is being opened; what the start will need once it reports.
struct StartingPlayback {
  playback::PendingPlaybackOutput pending;
  std::string session_key;
  PlaybackSourceMode source_mode = PlaybackSourceMode::MixOnly;
  std::uint64_t length_ms = 0;
  std::uint64_t wanted_ms = 0;  // where playback will begin
  bool playing = true;          // the transport's intent once it runs
  std::uint64_t begun_ms = 0;   // where the renderer was asked to play from
  // A synth track rendered further on meanwhile: the renderer takes it as
  // soon as the stream runs and its rate is known.
  std::optional<pcm::SharedAudio> next_synth{};
};

// What is left once the stream is gone: enough for status, pause and seek to go on answering with
// a position.
struct FinishedPlayback {
  std::uint64_t position_ms = 0;
  std::uint64_t length_ms = 0;
};

using PlaybackState = std::variant<IdlePlayback, StartingPlayback, LivePlayback, FinishedPlayback>;

}  // namespace

// Everything the operations share. The playhead thread, failure and notice sit outside `state`
// because they outlive the single stream: a failure is still there to be taken after the state has
// moved to Finished.
struct PlaybackController::State {
  PlaybackControllerOptions options;
  PlaybackState state;
  std::optional<playback::PlayheadHandle> playhead;
  std::optional<std::string> failure;
  std::optional<PlaybackStall> notice;
  float meter_phase = 0.0f;
  OutputMeter output_meter;
};

// The free functions reach the controller's state through here. The pointer is followed unchecked,
// so a controller that has been moved from must not be passed to them.
struct ControllerAccess {
  static PlaybackController::State& of(PlaybackController& c) { return *c.state_; }
  static const PlaybackController::State& of(const PlaybackController& c) { return *c.state_; }
};

namespace {

PlaybackController::State& state_of(PlaybackController& c) { return ControllerAccess::of(c); }
const PlaybackController::State& state_of(const PlaybackController& c) { return ControllerAccess::of(c); }

// Does nothing until ensure_playhead_thread has run, so playback also works without a playhead
// thread.
void set_playhead(PlaybackController::State& s, bool active) {
  if (s.playhead) playback::set_playhead_active(*s.playhead, active);
}

// The worker is released and joined first; then the settings producer, the
// report share and the pitch cell go with the state.
void stop_live_output(LivePlayback& live) { device::stop_output_worker(std::move(live.output.worker)); }

// Safe to call in each of the four states; a stream that is live has its worker stopped before the
// variant drops the rest of it.
void become_idle(PlaybackController::State& s) {
  if (auto* live = std::get_if<LivePlayback>(&s.state)) stop_live_output(*live);
  // A pending start is abandoned: its worker closes what it opened.
  s.state = IdlePlayback{};
}

}  // namespace

PlaybackController::PlaybackController(PlaybackControllerOptions options) : state_(std::make_unique<State>()) {
  // Settled once here, so each later start can pass the backend on without checking it.
  if (!options.backend) options.backend = playback::default_output_backend();
  state_->options = std::move(options);
}

PlaybackController::PlaybackController(PlaybackController&&) noexcept = default;
PlaybackController& PlaybackController::operator=(PlaybackController&& other) noexcept {
  if (this != &other) {
    // This controller's own stream must be stopped through become_idle before its state is
    // replaced. `state_` is null when the target was itself moved from earlier.
    if (state_) become_idle(*state_);
    state_ = std::move(other.state_);
  }
  return *this;
}

PlaybackController::~PlaybackController() {
  if (state_) become_idle(*state_);
}

PlaybackPhase playback_phase(const PlaybackController& controller) {
  const PlaybackState& s = state_of(controller).state;
  // The numbers are positions in the PlaybackState variant: 1 Starting, 2 Live, 3 Finished.
  // Reordering its alternatives means changing these cases too.
  switch (s.index()) {
    case 1: return PlaybackPhase::Starting;
    case 2: return PlaybackPhase::Live;
    case 3: return PlaybackPhase::Finished;
    default: return PlaybackPhase::Idle;
  }
}

// ---------------------------------------------------------------- statuses and reaping

namespace {

// Common end of the status paths: speed, pitch, gain and length come fresh from the document, so a
// status shows the document's current settings whatever the stream has taken up so far.
PlaybackStatus status_at(std::uint64_t position_ms, const SessionDocument& document, bool playing) {
  PlaybackStatus s;
  s.position_ms = position_ms;
  s.session_length_ms = domain::session_length_ms(document);
  s.speed = document.speed;
  s.pitch_shift = document.pitch_shift;
  s.master_gain = document.master_gain;
  s.playing = static_cast<std::uint8_t>(playing ? PlayingState::Playing : PlayingState::Stopped);
  return s;
}

// Works out the position from the renderer's played count, except while a seek is outstanding.
// With 44100 frames played at the request and a target of 441000, the status shows 441000 until
// the count reads something other than 44100, then follows the count again.
PlaybackStatus live_playback_status(LivePlayback& live, const SessionDocument& document) {
  const sync::PositionReport& report = *live.output.position;
  std::uint64_t f = report.frames_played.load(std::memory_order_acquire);
  if (live.pending_seek) {
    if (f != live.pending_seek->frame_at_request ||
        live.pending_seek->frame_at_request == live.pending_seek->target_frame) {
      // Also dropped when the target equals the count at the request: a paused renderer would then
      // never show a change, and the count is already the right answer.
      live.pending_seek.reset();
    } else {
      f = live.pending_seek->target_frame;  // the playhead jumps in the UI at once
    }
  }
  const bool ended = report.ended.load(std::memory_order_acquire);
  // The `ended` flag is weighed in here, so the status reads stopped even before reap has moved
  // the state to Finished.
  return status_at(playback_frames_to_ms(f, live.sample_rate, live.length_ms), document, live.playing && !ended);
}

// No frames exist yet, so the wanted position stands in for the played one, held to the length.
PlaybackStatus starting_status(const StartingPlayback& starting, const SessionDocument& document) {
  return status_at(std::min(starting.wanted_ms, starting.length_ms), document, starting.playing);
}

// Pitch and the other settings travel by separate routes. The pitch value depends on speed as well
// as on the document's shift, so a change of either has to come through here to update both.
void publish_transport(LivePlayback& live, const SessionDocument& document) {
  live.pitch_control->store(compensated_pitch(document.pitch_shift, document.speed));
  sync::mailbox_publish(live.output.settings,
                        build_transport_settings(document, live.source_mode, live.sample_rate, live.playing));
}

void seek_live(LivePlayback& live, std::uint64_t ms) {
  // Held to the track's length before conversion: with a length of 5000 ms, a seek to 7000 ms asks
  // for the frame at 5000 ms.
  const std::uint64_t target = playback_ms_to_frames(std::min(ms, live.length_ms), live.sample_rate);
  sync::request_seek(*live.output.position, target);
  live.pending_seek = SeekRequest{target, live.output.position->frames_played.load(std::memory_order_acquire)};
}

// The output reports; it already plays from where it was asked to. Seek
// when the wanted position moved meanwhile, publish the transport at the
// stream's rate, and go live.
LivePlayback go_live(playback::StartedPlayback started, const SessionDocument& document, std::string key,
                     const StartingPlayback& starting) {
  LivePlayback live{std::nullopt,
                    std::move(started.output),
                    std::move(key),
                    std::move(started.pitch_control),
                    starting.length_ms,
                    0,
                    starting.playing,
                    starting.source_mode};
  // Read from the worker after it has moved into `live`. The rate has to be known before the seek
  // and the transport below, as both convert with it.
  live.sample_rate = live.output.worker.startup().sample_rate;
  // The renderer was started at begun_ms, so a seek is needed only if the user moved the position
  // during opening. Both sides are held to the length: a start at 9000 ms in an 8000 ms track
  // gives 8000 twice and no seek.
  if (const std::uint64_t wanted = std::min(starting.wanted_ms, starting.length_ms); wanted != starting.begun_ms) {
    seek_live(live, wanted);
  }
  publish_transport(live, document);
  return live;
}

// Declared ahead because finish_live needs it; the default for `final` belongs to this declaration
// and is not repeated at the definition.
void notice_stalls(PlaybackController::State& s, LivePlayback& live, std::chrono::steady_clock::time_point now,
                   bool final = false);

// Ends a stream that ran out or failed. The order matters: the last stall notice and the final
// position are read from the output while it still exists, then the worker is stopped, and the
// assignment to the state comes last because it destroys the object `live` refers to.
void finish_live(PlaybackController::State& s, LivePlayback& live, std::optional<std::string> failure) {
  notice_stalls(s, live, std::chrono::steady_clock::now(), true);
  const std::uint64_t frames = live.output.position->frames_played.load(std::memory_order_acquire);
  const FinishedPlayback finished{playback_frames_to_ms(frames, live.sample_rate, live.length_ms), live.length_ms};
  set_playhead(s, false);
  stop_live_output(live);
  s.state = finished;
  if (failure) s.failure = std::move(failure);
}

// Takes a snapshot of the running totals since the stream opened; notice_stalls turns two
// snapshots into news.
StallCounts stall_counts(const LivePlayback& live) {
  const device::OutputHealth& health = *live.output.worker.health();
  // An underrun within a stop is told as the stop.
  const std::uint64_t underruns = health.underruns.load(std::memory_order_relaxed);
  const std::uint64_t in_stops = health.underruns_in_stops.load(std::memory_order_relaxed);
  const auto stopped_ns = static_cast<long double>(health.stopped_ns.load(std::memory_order_relaxed));
  // The counters are loaded one by one while the worker may be changing them, so in_stops can
  // briefly exceed underruns. The min keeps the unsigned difference from wrapping: 5 and 2 give 3,
  // 2 and 3 give 0.
  return StallCounts{underruns - std::min(underruns, in_stops),
                     live.output.position->stand_in_frames.load(std::memory_order_relaxed),
                     live.output.position->held_frames.load(std::memory_order_relaxed),
                     health.stops.load(std::memory_order_relaxed),
                     static_cast<std::uint64_t>(stopped_ns * live.sample_rate / 1e9L)};
}

// b - a, or 0 where a count fell back (an underrun moved into a stop).
std::uint64_t grown(std::uint64_t a, std::uint64_t b) { return b > a ? b - a : 0; }

// A stall is never silent: what grew since the last notice is told, at most
// once per stall_notice_interval unless `final` (the output stops).
void notice_stalls(PlaybackController::State& s, LivePlayback& live, std::chrono::steady_clock::time_point now,
                   bool final) {
  const StallCounts seen = stall_counts(live);
  if (seen == live.told) return;
  // Leaving early keeps `told` as it was, so growth held back by the interval is part of the next
  // notice.
  if (!final && live.told_at && now - *live.told_at < stall_notice_interval) return;
  // Compared count by count, because one may fall back while another grows.
  const StallCounts news{grown(live.told.underruns, seen.underruns),
                         grown(live.told.stand_in_frames, seen.stand_in_frames),
                         grown(live.told.held_frames, seen.held_frames), grown(live.told.stops, seen.stops),
                         grown(live.told.stopped_frames, seen.stopped_frames)};
  // A streamed track's first block is converted while playback starts: a
  // stand-in shorter than a quarter second is not worth a word.
  if (news.underruns == 0 && news.held_frames == 0 && news.stops == 0 &&
      news.stand_in_frames < std::max<std::uint32_t>(live.sample_rate, 1) / 4) {
    return;
  }
  // Frame counts add up only at one rate. If an untaken notice came from a stream at a different
  // rate, it is replaced by the new one.
  if (s.notice && s.notice->sample_rate == live.sample_rate) {
    // Not taken yet: the new notice tells both.
    s.notice->counts = StallCounts{s.notice->counts.underruns + news.underruns,
                                   s.notice->counts.stand_in_frames + news.stand_in_frames,
                                   s.notice->counts.held_frames + news.held_frames,
                                   s.notice->counts.stops + news.stops,
                                   s.notice->counts.stopped_frames + news.stopped_frames};
  } else {
    s.notice = PlaybackStall{news, live.sample_rate};
  }
  // The whole snapshot becomes the new base, including counts that fell back, so their next growth
  // is measured from the lower value.
  live.told = seen;
  live.told_at = now;
}

// The one way a new synth track reaches a running stream: the renderer's
// replacement slot, converted (when the rates differ) from where the
// playhead is now, or is about to jump to.
bool hand_synth_over(LivePlayback& live, const pcm::SharedAudio& synth) {
  if (!live.output.replacement_tracks) return false;
  // An outstanding seek decides the starting frame, since the played count still shows the place
  // being left.
  const std::uint64_t from = live.pending_seek ? live.pending_seek->target_frame
                                               : live.output.position->frames_played.load(std::memory_order_acquire);
  const playback::PlaybackTrack track{std::string("synth"), synth};
  auto tracks = playback::build_player_tracks(std::span(&track, 1), live.sample_rate, from);
  if (!tracks || tracks->size() != 1) return false;
  return sync::lease_mailbox_publish(*live.output.replacement_tracks, std::move(tracks->front()));
}

// Waits up to `wait` for a pending start: live once it reports, the
// failure's text when it failed (the state is then left to the caller),
// none while it still opens.
std::optional<std::string> settle_start(PlaybackController::State& s, const SessionDocument& document,
                                        std::chrono::nanoseconds wait) {
  auto* starting = std::get_if<StartingPlayback>(&s.state);
  if (!starting) return std::nullopt;
  auto done = playback::poll_output(starting->pending, wait);
  if (!done) return std::nullopt;
  if (!*done) return playback::playback_error_text(done->error());
  // Copied out now, because assigning the live state below destroys the object `starting` points
  // to.
  const bool playing = starting->playing;
  std::optional<pcm::SharedAudio> next_synth = std::move(starting->next_synth);
  LivePlayback live = go_live(std::move(**done), document, std::move(starting->session_key), *starting);
  // A track the slot cannot take now leaves the one the stream opened with.
  if (next_synth) (void)hand_synth_over(live, *next_synth);
  s.state = std::move(live);
  set_playhead(s, playing);
  return std::nullopt;
}

// Frees the synth tracks the renderer has finished with.
void reclaim_replaced_tracks(LivePlayback& live) {
  if (live.output.replacement_tracks) (void)sync::reclaim_leases(*live.output.replacement_tracks);
}

// Brings the state up to date without waiting. A start that has reported goes live or becomes
// Finished with its failure stored; a live stream that has ended or whose health gives a message
// is finished; otherwise stalls are noted. Pointers into the state taken before this call may
// dangle afterwards.
void reap(PlaybackController::State& s, const SessionDocument& document) {
  if (auto* live = std::get_if<LivePlayback>(&s.state)) reclaim_replaced_tracks(*live);
  if (auto* starting = std::get_if<StartingPlayback>(&s.state)) {
    // Worked out before settling, which may replace the state. A failed start thus keeps the
    // position the user wanted.
    const FinishedPlayback finished{std::min(starting->wanted_ms, starting->length_ms), starting->length_ms};
    // A wait of zero makes this a mere poll, so a caller on the interface thread is not held up by
    // an output that is slow to open.
    if (auto failure = settle_start(s, document, std::chrono::nanoseconds(0))) {
      s.failure = std::move(failure);
      set_playhead(s, false);
      s.state = finished;
    }
    return;
  }
  auto* live = std::get_if<LivePlayback>(&s.state);
  if (!live) return;
  // Tested before the health status, so a track that has played to its end finishes without a
  // failure text even if the device reports trouble too.
  if (live->output.position->ended.load(std::memory_order_acquire)) return finish_live(s, *live, std::nullopt);
  const std::uint8_t status = live->output.worker.health()->status.load(std::memory_order_acquire);
  if (auto message = device::health_message(status)) return finish_live(s, *live, std::move(message));
  notice_stalls(s, *live, std::chrono::steady_clock::now());
}

}  // namespace

void reap_finished_playback(PlaybackController& controller, const SessionDocument& document) {
  reap(state_of(controller), document);
}

// ---------------------------------------------------------------- operations

std::expected<PlaybackStatus, std::string> start_playback(PlaybackController& controller,
                                                          const PlaybackSession& session,
                                                          const SessionDocument& document) {
  PlaybackController::State& s = state_of(controller);
  reap(s, document);
  const std::uint64_t start = playback_start_position(document);
  const PlaybackSourceMode mode = playback_source_mode(session);

  // The same session in the same mode keeps its stream. If paused, it is moved to the start
  // position and set playing; if already playing, it carries on undisturbed and just its status is
  // returned.
  if (auto* live = std::get_if<LivePlayback>(&s.state); live && live->session_key == session.id &&
                                                        live->source_mode == mode) {
    if (!live->playing) {
      // The seek goes out before the transport says play, so that resuming is not announced ahead
      // of the new position.
      seek_live(*live, start);
      live->playing = true;
      publish_transport(*live, document);
    }
    PlaybackStatus status = live_playback_status(*live, document);
    set_playhead(s, true);
    return status;
  }
  if (auto* starting = std::get_if<StartingPlayback>(&s.state); starting && starting->session_key == session.id &&
                                                                starting->source_mode == mode) {
    // A start that was paused while opening is turned back on by intent alone; go_live publishes
    // it when the output reports.
    if (!starting->playing) {
      starting->wanted_ms = start;
      starting->playing = true;
    }
    set_playhead(s, true);
    return starting_status(*starting, document);
  }

  // Another session or mode: one stream at a time, the old one goes first.
  stop_playback(controller);
  // The longer of the two counts, so neither is cut off: a 17143 ms document with a 20000 ms
  // session gives 20000.
  const std::uint64_t length = std::max(domain::session_length_ms(document), session.duration_ms);
  const std::uint32_t mix_rate = pcm::shared_audio_buffer(session.mix).sample_rate;
  // A mix without a rate leaves the choice open instead of asking the device for 0 Hz.
  playback::OutputConfig config{std::nullopt, mix_rate == 0 ? std::nullopt : std::optional<std::uint32_t>(mix_rate),
                                512, true};
  // Built before the device rate is known: the renderer brings its start
  // and loop to the device rate and plays from its first block, and the
  // exact transport follows once the stream reports.
  const std::uint64_t begun = std::min(start, length);
  // The 44100 here must match settings_rate below: it tells the renderer which rate the frame
  // positions in these settings were computed at.
  playback::TransportSettings initial = build_transport_settings(document, mode, 44100, true);
  playback::RendererOptions renderer = renderer_options_for_mode(mode);
  // A synth-only session may hold only the stretch from the playhead while
  // the whole track renders; it plays on to the document's end meanwhile.
  if (mode == PlaybackSourceMode::SynthOnly) renderer.min_length_ms = length;
  auto pending = playback::begin_output(
      std::move(config), playback_tracks_for_mode(session, mode), std::move(initial), 0,
      playback::OutputStartOptions{.backend = s.options.backend,
                                   .budget = s.options.start_budget,
                                   .renderer = std::move(renderer),
                                   .start_ms = begun,
                                   .settings_rate = 44100,
                                   .initial_pitch = compensated_pitch(document.pitch_shift, document.speed)});
  if (!pending) return std::unexpected(playback::playback_error_text(pending.error()));
  s.state = StartingPlayback{std::move(*pending), session.id, mode, length, start, true, begun};
  // Gives a quick device the chance to go live within this call, so the caller gets a live status
  // at once. If time runs out, the state stays Starting and nothing is lost.
  if (auto failure = settle_start(s, document, s.options.start_wait)) {
    // settle_start leaves a failed start in place. It is cleared here, and the text goes straight
    // to the caller rather than into `failure`, so it is not told twice.
    become_idle(s);
    return std::unexpected(std::move(*failure));
  }
  set_playhead(s, true);
  if (auto* live = std::get_if<LivePlayback>(&s.state)) return live_playback_status(*live, document);
  // Still opening: the shell keeps polling while the playhead thread
  // repaints, and reaping goes live.
  return starting_status(std::get<StartingPlayback>(s.state), document);
}

// Swaps the synth track under a running or opening stream, without reopening the output. It
// applies when the stream plays `replaced_id` in the same mode, that mode has a synth track and
// the new session holds one. On false, the stream and its key are unchanged.
bool replace_live_synth(PlaybackController& controller, std::string_view replaced_id, const PlaybackSession& session,
                        const SessionDocument& document) {
  PlaybackController::State& s = state_of(controller);
  reap(s, document);
  const PlaybackSourceMode mode = playback_source_mode(session);
  if (!synth_track_index(mode) || !session.synth) return false;
  if (auto* starting = std::get_if<StartingPlayback>(&s.state)) {
    if (starting->session_key != replaced_id || starting->source_mode != mode) return false;
    // A later replacement overwrites an earlier one that was still waiting, so the newest track is
    // the one handed over.
    starting->next_synth = *session.synth;
    // Taking the new id lets a later start_playback with this session recognise the stream instead
    // of reopening it.
    starting->session_key = session.id;
    return true;
  }
  auto* live = std::get_if<LivePlayback>(&s.state);
  if (!live || live->session_key != replaced_id || live->source_mode != mode) return false;
  if (!hand_synth_over(*live, *session.synth)) return false;
  // Renamed after the slot has taken the track, so a refused handover leaves the key naming what
  // is really playing.
  live->session_key = session.id;
  return true;
}

std::optional<PlaybackStatus> pause_playback(PlaybackController& controller, const SessionDocument& document) {
  PlaybackController::State& s = state_of(controller);
  reap(s, document);
  // Comes after reap, which may have gone live and switched the playhead on again.
  set_playhead(s, false);
  if (auto* live = std::get_if<LivePlayback>(&s.state)) {
    // The stream stays open and is told not to play; start_playback can then resume it without
    // opening the device anew.
    live->playing = false;
    publish_transport(*live, document);
    return live_playback_status(*live, document);
  }
  if (auto* starting = std::get_if<StartingPlayback>(&s.state)) {
    // Nothing can be published before the stream exists, so the intent is kept and go_live applies
    // it.
    starting->playing = false;
    return starting_status(*starting, document);
  }
  if (auto* finished = std::get_if<FinishedPlayback>(&s.state)) return status_at(finished->position_ms, document, false);
  return std::nullopt;
}

// Drops whatever state there is, Finished included, so its remembered position goes too. The final
// notice has to be made while the worker's counters can still be read.
void stop_playback(PlaybackController& controller) {
  PlaybackController::State& s = state_of(controller);
  if (auto* live = std::get_if<LivePlayback>(&s.state)) notice_stalls(s, *live, std::chrono::steady_clock::now(), true);
  set_playhead(s, false);
  become_idle(s);
}

// Answers in all four states, but what it changes differs: Live asks the renderer, Starting moves
// the wanted position, Finished moves its remembered one. When idle, the clamped position is
// returned and not stored, so keeping it is up to the caller.
PlaybackStatus seek_playback(PlaybackController& controller, std::uint64_t position_ms,
                             const SessionDocument& document) {
  PlaybackController::State& s = state_of(controller);
  reap(s, document);
  if (auto* live = std::get_if<LivePlayback>(&s.state)) {
    seek_live(*live, position_ms);
    return live_playback_status(*live, document);
  }
  if (auto* starting = std::get_if<StartingPlayback>(&s.state)) {
    starting->wanted_ms = std::min(position_ms, starting->length_ms);
    return starting_status(*starting, document);
  }
  if (auto* finished = std::get_if<FinishedPlayback>(&s.state)) {
    finished->position_ms = std::min(position_ms, finished->length_ms);
    return status_at(finished->position_ms, document, false);
  }
  return status_at(std::min(position_ms, domain::session_length_ms(document)), document, false);
}

// Polling this is also what moves the state along, since reap runs first. None means idle: nothing
// was started, or it was stopped.
std::optional<PlaybackStatus> playback_status(PlaybackController& controller, const SessionDocument& document) {
  PlaybackController::State& s = state_of(controller);
  reap(s, document);
  if (auto* live = std::get_if<LivePlayback>(&s.state)) return live_playback_status(*live, document);
  if (auto* starting = std::get_if<StartingPlayback>(&s.state)) return starting_status(*starting, document);
  if (auto* finished = std::get_if<FinishedPlayback>(&s.state)) return status_at(finished->position_ms, document, false);
  return std::nullopt;
}

void apply_playback_settings(PlaybackController& controller, const SessionDocument& document) {
  PlaybackController::State& s = state_of(controller);
  reap(s, document);
  // The other states need nothing: a pending start publishes from the document passed in when it
  // goes live.
  if (auto* live = std::get_if<LivePlayback>(&s.state)) publish_transport(*live, document);
}

void ensure_playhead_thread(PlaybackController& controller, RepaintNotifier notifier) {
  PlaybackController::State& s = state_of(controller);
  // One thread serves all streams of this controller, so a notifier passed on a later call is
  // dropped.
  if (s.playhead) return;
  s.playhead.emplace(playback::start_playhead_thread(std::move(notifier)));
}

std::optional<std::string> take_playback_failure(PlaybackController& controller) {
  // Taking empties the slot, so each failure is told once.
  return std::exchange(state_of(controller).failure, std::nullopt);
}

std::optional<PlaybackStall> take_playback_notice(PlaybackController& controller) {
  PlaybackController::State& s = state_of(controller);
  // Not final, so the interval between notices still holds. A notice left by a stream that has
  // since stopped is returned as well.
  if (auto* live = std::get_if<LivePlayback>(&s.state)) notice_stalls(s, *live, std::chrono::steady_clock::now());
  return std::exchange(s.notice, std::nullopt);
}

double stall_seconds(std::uint64_t frames, std::uint32_t sample_rate) noexcept {
  // 12000 frames at 48000 Hz give 0.25 s; a rate of 0 counts as 1 to avoid dividing by zero.
  return static_cast<double>(frames) / static_cast<double>(std::max<std::uint32_t>(sample_rate, 1));
}

// Does not reap, as the controller is const here. It therefore checks the end flag and the health
// itself, so a stream that is over but still held as Live counts as not playing.
bool is_live_and_playing(const PlaybackController& controller) {
  const auto* live = std::get_if<LivePlayback>(&state_of(controller).state);
  if (!live || !live->playing || live->output.position->ended.load(std::memory_order_acquire)) return false;
  return !device::health_message(live->output.worker.health()->status.load(std::memory_order_acquire));
}

MeterLevels playback_meter_levels(PlaybackController& controller, const SessionDocument& document) {
  PlaybackController::State& s = state_of(controller);
  if (!is_live_and_playing(controller)) {
    // Starts the meter afresh, so the next playback does not show levels held over from this one.
    s.output_meter = OutputMeter{};
    return MeterLevels{};
  }
  // std::get cannot throw here, because the check above has returned for every state but Live.
  const sync::OutputPeaks peaks = sync::take_output_peaks(*std::get<LivePlayback>(s.state).output.position);
  advance_output_meter(s.output_meter, {peaks.left, peaks.right}, std::chrono::steady_clock::now());
  // Levels worked out from the document fill the struct first; the four fields below are then
  // replaced by what the output really played.
  MeterLevels levels = meter_levels_at_playhead(document, s.meter_phase);
  // Brings a level into 0 to 1 for drawing: 1.7 becomes 1, while NaN and infinity become 0, since
  // clamp would let a NaN through.
  auto unit = [](float x) { return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f; };
  levels.rms = unit(s.output_meter.level[0]);
  levels.peak_left = unit(s.output_meter.hold[0]);
  levels.rms_trail = unit(s.output_meter.level[1]);
  levels.peak_right = unit(s.output_meter.hold[1]);
  return levels;
}

}  // namespace mln::infra
