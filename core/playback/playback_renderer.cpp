/*
 * Builds the playback renderer on the asking or worker side and then renders it block by block on
 * the audio thread. Building pairs each mailbox consumer kept in the renderer with a producer in
 * the controls, and a silence schedule can be admitted only before the first render. Each block
 * takes new settings, track replacements and a seek first, then publishes the playhead, then
 * renders either the plain mix or the studio stage in sub-blocks. Both paths share step_frame,
 * which decides for each frame whether and where to read, and track_frame, which produces one
 * track's sample. The results pass through the pitch shifters, and position, state and peaks go
 * back through the shared PositionReport.
 */
#include "core/playback/playback_renderer.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "core/sync/invariant.hpp"

namespace mln::playback {

// Per-frame factor of a one-pole smoother with a 15 ms time constant. At 48000 Hz it is 1 -
// exp(-1/720), about 0.00139, so after 720 frames some 37 % of a gain change is still to go. The
// floor of 1 keeps a rate of 0 from dividing by zero.
float gain_ramp_coefficient(std::uint32_t output_rate) noexcept {
  const double rate = std::max<double>(output_rate, 1.0);
  return static_cast<float>(1.0 - std::exp(-1.0 / (rate * 0.015)));
}

// NaN and infinity become normal speed here, before the clamp, because a NaN would pass through
// std::clamp and then spoil the position for good.
double sanitise_rate(double rate) noexcept { return std::isfinite(rate) ? std::clamp(rate, 0.25, 2.0) : 1.0; }

float sanitise_gain(float gain) noexcept { return std::isfinite(gain) ? std::clamp(gain, 0.0f, 4.0f) : 1.0f; }

namespace {

// The fade is counted in output frames and capped at 0.1 s, so at 48000 Hz a request of 0.5 s
// gives 4800 frames. Zero, negative and non-finite lengths mean no fade.
double edge_fade_frames_for(float seconds, double output_rate) noexcept {
  if (!std::isfinite(seconds) || seconds <= 0.0f) return 0.0;
  return std::min(static_cast<double>(seconds), 0.1) * output_rate;
}

// A gain list shorter than the track list is allowed: the tracks it does not cover play at unity.
float track_gain_at(const TransportSettings& s, std::size_t i) noexcept {
  return i < s.track_gains.size() ? sanitise_gain(s.track_gains[i]) : 1.0f;
}

std::uint64_t longest(const std::vector<PlayerTrack>& tracks, std::uint64_t at_least) noexcept {
  std::uint64_t n = at_least;
  for (const PlayerTrack& t : tracks) n = std::max(n, t.frame_count());
  return n;
}

// An empty programme gives 0, which avoids the unsigned wrap of length - 1.
double last_frame(std::uint64_t length) noexcept { return length > 0 ? static_cast<double>(length - 1) : 0.0; }

}  // namespace

// Current and target gains start equal, so the first block plays at the requested level instead of
// ramping up to it. The ramps are sized to the track count here, and the audio thread relies on
// that size.
TransportState init_transport_state(const TransportSettings& settings, std::uint32_t output_rate,
                                    std::size_t track_count) {
  TransportState s;
  s.loop_frames = settings.loop_frames;
  s.skip_frames = settings.skip_frames;
  s.end_mode = settings.end_mode;
  s.rate = sanitise_rate(settings.rate);
  const float master = sanitise_gain(settings.master_gain);
  s.master = {master, master};
  s.track_ramps.resize(track_count);
  for (std::size_t i = 0; i < track_count; ++i) {
    const float g = track_gain_at(settings, i);
    s.track_ramps[i] = {g, g};
  }
  s.ramp_coefficient = gain_ramp_coefficient(output_rate);
  s.output_rate = static_cast<double>(output_rate);
  s.edge_fade_frames = edge_fade_frames_for(settings.edge_fade_seconds, s.output_rate);
  s.playing = settings.playing;
  return s;
}

// Only the targets of the gains change; advance() moves the current values frame by frame. The
// number of ramps stays fixed, so surplus gains in the settings are ignored and nothing is
// allocated.
void apply_transport_settings(TransportState& state, const TransportSettings& settings) noexcept {
  // Read before playing is overwritten: the snap below depends on whether playback was stopped
  // before these settings arrived, so that starting from a stop does not begin with an audible
  // gain ramp.
  const bool was_stopped = !state.playing;
  state.playing = settings.playing;
  state.rate = sanitise_rate(settings.rate);
  state.master.target = sanitise_gain(settings.master_gain);
  for (std::size_t i = 0; i < state.track_ramps.size(); ++i) state.track_ramps[i].target = track_gain_at(settings, i);
  state.loop_frames = settings.loop_frames;
  state.skip_frames = settings.skip_frames;
  state.end_mode = settings.end_mode;
  state.edge_fade_frames = edge_fade_frames_for(settings.edge_fade_seconds, state.output_rate);
  if (state.snap_gains_when_stopped && was_stopped) {
    state.master.current = state.master.target;
    for (GainRamp& r : state.track_ramps) r.current = r.target;
  }
}

BuiltRenderer build_renderer(std::vector<PlayerTrack> tracks, std::uint32_t output_rate,
                             const TransportSettings& initial, std::uint64_t start_frame,
                             const RendererOptions& options) {
  auto [settings_producer, settings_consumer] = sync::make_mailbox<TransportSettings>();
  auto [master_producer, master_consumer] = sync::make_mailbox<fx::MasterBusSettings>();
  auto report = std::make_shared<sync::PositionReport>();
  PlaybackRenderer r(std::move(settings_consumer), report, std::move(master_consumer));
  RendererControls controls{std::move(settings_producer), report, {}, std::move(master_producer), {}, {}};

  const std::size_t n = tracks.size();
  r.output_rate = output_rate;
  // Milliseconds to frames, rounded up and computed in 128 bits so that the product cannot
  // overflow. 1 ms at 44100 Hz gives (44100 + 999) / 1000 = 45 frames.
  r.min_length_frames = static_cast<std::uint64_t>(
      std::min<uint128_t>((wide_mul(options.min_length_ms, output_rate) + 999) / 1000, UINT64_MAX));
  r.length_frames = longest(tracks, r.min_length_frames);
  r.tracks = std::move(tracks);
  // A start beyond the programme is pulled back to its last frame, or to 0 when there is none.
  r.position = std::min(static_cast<double>(start_frame), last_frame(r.length_frames));
  r.transport = init_transport_state(initial, output_rate, n);
  r.transport.snap_gains_when_stopped = options.snap_gains_when_stopped;
  r.reset_chains_on_start = options.reset_chains_on_start;

  const std::size_t slots = std::min(n, max_track_effect_slots);
  r.track_effect_slots.resize(slots);
  for (std::size_t i = 0; i < slots; ++i) {
    if (auto chain = fx::new_track_chain(fx::MasteringPreset{}, static_cast<float>(output_rate))) {
      // Outside 8000 to 384000 Hz the slot stays empty and track_frame passes the track through
      // without effects. The mailbox below is made either way, so slot, consumer and producer keep
      // the same index.
      if (output_rate >= 8000 && output_rate <= 384000) r.track_effect_slots[i] = std::move(*chain);
    }
    auto [producer, consumer] = sync::make_mailbox<fx::MasteringPreset>();
    r.track_effect_mailboxes.push_back(std::move(consumer));
    controls.track_effects.push_back(std::move(producer));
  }
  r.silence_gates.resize(n);
  if (options.master_bus) r.master_bus = fx::new_master_bus(static_cast<float>(output_rate));
  if (options.studio_stage) {
    auto [stage, studio_controls] = build_studio_stage(n, output_rate);
    r.studio.emplace(std::move(stage));
    controls.studio.emplace(std::move(studio_controls));
  }
  if (options.replacement) {
    // Checked once here, because the audio thread later indexes the tracks with replacement_index
    // without another test.
    if (options.replacement->index >= n) sync::invariant_failure("replacement index outside the track list");
    auto [owner, consumer] = sync::make_lease_mailbox<PlayerTrack>(sync::lease_default_slots);
    r.replacement_track_mailbox.emplace(std::move(consumer));
    controls.replacement_tracks.emplace(std::move(owner));
    r.replacement_index = options.replacement->index;
    // At least one frame, since track_frame divides by this length.
    r.crossfade_frames = std::max<std::uint64_t>(options.replacement->crossfade_frames, 1);
    r.replacement_mode = r.tracks[r.replacement_index].paged() ? ReplacementMode::Paged : ReplacementMode::Direct;
  }

  // The report is filled before the renderer is handed out, so a reader sees the start position
  // and state even before the first block has run.
  report->frames_played.store(static_cast<std::uint64_t>(r.position), std::memory_order_relaxed);
  report->playing.store(initial.playing, std::memory_order_relaxed);
  report->ended.store(false, std::memory_order_relaxed);
  return BuiltRenderer{std::move(r), std::move(controls)};
}

// Checks and converts the whole schedule before touching a gate, so a refused schedule leaves the
// renderer as it was. Regions arrive in frames at the schedule's source rate and are stored in
// frames at the output rate.
std::expected<void, SilenceScheduleError> admit_silence_schedule(PlaybackRenderer& renderer,
                                                                 SilenceSchedule schedule) {
  using K = SilenceScheduleError::Kind;
  if (renderer.render_started) return std::unexpected(SilenceScheduleError{K::AfterFirstRender});
  if (schedule.source_rate == 0 || renderer.output_rate == 0) {
    return std::unexpected(SilenceScheduleError{K::NonPositiveRates, schedule.source_rate, renderer.output_rate});
  }
  std::uint64_t total = 0;
  for (const TrackSilence& e : schedule.entries) {
    // A sum that would overflow saturates to the maximum, which the limit below then refuses.
    total = checked_add(total, e.regions.size()).value_or(UINT64_MAX);
  }
  if (total > max_silence_regions) {
    return std::unexpected(SilenceScheduleError{K::TooManyRegions, total, max_silence_regions});
  }
  const std::uint64_t track_count = renderer.tracks.size();
  // More entries than tracks must contain a repeated or an out-of-range index. Refusing them early
  // also bounds the pairwise search for repeats below.
  if (schedule.entries.size() > track_count) {
    return std::unexpected(SilenceScheduleError{K::TrackIndexOutOfRange, track_count, track_count});
  }
  std::vector<std::vector<SilenceRegion>> prepared;
  prepared.reserve(schedule.entries.size());
  for (std::size_t i = 0; i < schedule.entries.size(); ++i) {
    const TrackSilence& e = schedule.entries[i];
    for (std::size_t j = 0; j < i; ++j) {
      if (schedule.entries[j].track_index == e.track_index) {
        return std::unexpected(SilenceScheduleError{K::RepeatedTrack, e.track_index});
      }
    }
    auto converted = convert_silence_regions(e.regions, schedule.source_rate, renderer.output_rate);
    if (!converted) return std::unexpected(converted.error());
    if (e.track_index >= track_count) {
      return std::unexpected(SilenceScheduleError{K::TrackIndexOutOfRange, e.track_index, track_count});
    }
    auto regions = prepare_silence_regions(std::move(*converted), renderer.tracks[e.track_index].frame_count());
    if (!regions) return std::unexpected(regions.error());
    prepared.push_back(std::move(*regions));
  }
  // Nothing can be refused any more from here on. The lookup state is cleared with each new region
  // list because it referred to the old one.
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    SilenceGate& gate = renderer.silence_gates[schedule.entries[i].track_index];
    gate.regions = std::move(prepared[i]);
    clear_gate_lookup(gate);
  }
  return {};
}

// ---------------------------------------------------------------------------
// The audio thread from here on: nothing below allocates, frees or blocks.

namespace {

struct LoopView {
  bool valid = false;
  double start = 0.0;
  double end = 0.0;  // min(end, length)
};

// A loop that is empty, inverted or starts at or beyond the programme's end counts as no loop. A
// valid one therefore spans at least one frame even after its end is cut to the length, and
// wrap_loop can divide by that span.
LoopView loop_view(const PlaybackRenderer& r) noexcept {
  const auto& loop = r.transport.loop_frames;
  if (!loop || loop->start >= loop->end || loop->start >= r.length_frames) return {};
  return {true, static_cast<double>(loop->start), static_cast<double>(std::min(loop->end, r.length_frames))};
}

struct SkipView {
  bool active = false;
  double start = 0.0;
  double end = 0.0;
};

// The end is cut to the programme length first, so a skip lying wholly beyond the end becomes
// inactive.
SkipView skip_view(const PlaybackRenderer& r) noexcept {
  const auto& skip = r.transport.skip_frames;
  if (!skip) return {};
  const std::uint64_t end = std::min(skip->end, r.length_frames);
  if (skip->start >= end) return {};
  return {true, static_cast<double>(skip->start), static_cast<double>(end)};
}

// Keeps the overshoot, so that rates other than 1 stay in time: with a loop from 100 to 200,
// position 200.5 becomes 100.5 and 350 becomes 150. A position before the loop start is left alone
// and plays into the loop.
void wrap_loop(PlaybackRenderer& r, const LoopView& loop) noexcept {
  if (!loop.valid || r.position < loop.end) return;
  const double span = loop.end - loop.start;
  double rem = std::fmod(r.position - loop.end, span);
  if (rem < 0.0) rem += span;
  r.position = loop.start + rem;
}

// False when the frame must stay silent with nothing moving: a skip that
// reaches the loop end sends playback to a loop start that is itself skipped.
bool apply_skip(PlaybackRenderer& r, const LoopView& loop, const SkipView& skip) noexcept {
  if (!skip.active || r.position < skip.start || r.position >= skip.end) return true;
  // With a loop from 100 to 200, a skip from 150 to 250 sends position 150 back to 100, which is
  // audible, so the answer is true. A skip from 100 to 250 covers the loop start as well and gives
  // false; jumping on would never find a frame to play.
  if (loop.valid && skip.end >= loop.end) {
    r.position = loop.start;
    return skip.start > loop.start;
  }
  r.position = skip.end;
  return true;
}

double end_frame(const PlaybackRenderer& r) noexcept {
  if (r.transport.end_mode.tag == EndModeTag::EndAtFrame) {
    return static_cast<double>(std::min(r.transport.end_mode.frame, r.length_frames));
  }
  return static_cast<double>(r.length_frames);
}

double smoothstep(double x) noexcept { return (3.0 - 2.0 * x) * x * x; }

// Fades in from the loop start and out to its end, and takes the smaller of the two gains.
// Distances are divided by the rate because the fade is counted in output frames while the
// position is in programme frames.
float loop_edge_gain(const PlaybackRenderer& r, const LoopView& loop) noexcept {
  const double fade = r.transport.edge_fade_frames;
  const double p = r.position;
  const double rate = r.transport.rate;
  if (!(fade > 0.0) || p < loop.start || p >= loop.end) return 1.0f;
  // Each fade gets at most half the loop's playing time, so in a short loop the two meet in the
  // middle instead of overlapping.
  const double f = std::min(fade, (loop.end - loop.start) / rate * 0.5);
  if (!(f > 0.0)) return 1.0f;
  const float in = static_cast<float>(smoothstep(std::clamp((p - loop.start) / rate / f, 0.0, 1.0)));
  // The 1 subtracted makes the last frame fully silent. With a loop from 0 to 1000, rate 1 and a
  // fade of 100, position 949 gives smoothstep(0.5) = 0.5 and position 999 gives 0.
  const float out =
      static_cast<float>(smoothstep(std::clamp(std::max((loop.end - p) / rate - 1.0, 0.0) / f, 0.0, 1.0)));
  if (std::isnan(in)) return out;
  if (std::isnan(out)) return in;
  return std::min(in, out);
}

// The fade-out half of loop_edge_gain, used when playback ends at a chosen frame. It takes at most
// half of the time from frame 0 to that end, and an end of 0 leaves the gain at 1.
float end_fade_gain(const PlaybackRenderer& r, double end) noexcept {
  const double rate = r.transport.rate;
  const double half = end / rate * 0.5;
  const double fade = r.transport.edge_fade_frames;
  const double f = std::isnan(fade) ? half : std::min(fade, half);
  if (!(f > 0.0)) return 1.0f;
  const double x = std::min(1.0, std::max((end - r.position) / rate - 1.0, 0.0) / f);
  return static_cast<float>(smoothstep(x));
}

void reset_track_chains(PlaybackRenderer& r) noexcept {
  for (fx::TrackEffectSlot& slot : r.track_effect_slots) {
    if (slot) fx::reset_track_chain(*slot);
  }
}

enum class FrameStep : std::uint8_t {
  Run,         // render the frame
  Hold,        // silent; nothing moves and no ramp advances
  Ended,       // the end was reached on this frame
  DataWait,    // a paged or streamed track's frames are not there yet
};

struct FrameCue {
  double read_position = 0.0;
  float edge_gain = 1.0f;
};

PagedSource* replaceable_paged(PlaybackRenderer& r) noexcept {
  if (r.replacement_mode != ReplacementMode::Paged) return nullptr;
  return r.tracks[r.replacement_index].paged();
}

// A streamed track plays on from its source where its frames are late; only
// one without a stand-in holds the transport.
bool streams_ready(const PlaybackRenderer& r, double position) noexcept {
  for (const PlayerTrack& t : r.tracks) {
    if (const StreamedSource* s = t.streamed(); s && !streamed_playable(*s->frames, position)) return false;
  }
  return true;
}

// Uses the stricter streamed_ready where streams_ready asks for streamed_playable. A frame that
// passes the latter but not the former still plays, and step_frame counts it in stand_in_frames.
bool stands_in(const PlaybackRenderer& r, double position) noexcept {
  for (const PlayerTrack& t : r.tracks) {
    if (const StreamedSource* s = t.streamed(); s && !streamed_ready(*s->frames, position)) return true;
  }
  return false;
}

// Of the paged tracks, only the replaceable one can hold the transport here; streamed tracks are
// checked one by one.
bool frames_ready(PlaybackRenderer& r, double position) noexcept {
  const PagedSource* paged = replaceable_paged(r);
  return (!paged || paged_ready(*paged, position)) && streams_ready(r, position);
}

// Every streamed track converts from where playback is.
void want_streamed_blocks(PlaybackRenderer& r) noexcept {
  for (PlayerTrack& t : r.tracks) {
    if (const StreamedSource* s = t.streamed()) want_streamed_frames(*s->frames, r.position);
  }
}

// The transport of one frame: loop, skip, end, data wait, then where to
// read and the edge gain.
FrameStep step_frame(PlaybackRenderer& r, FrameCue& cue) noexcept {
  TransportState& t = r.transport;
  if (r.ended || !t.playing) return FrameStep::Hold;
  const LoopView loop = loop_view(r);
  const SkipView skip = skip_view(r);
  // The loop wraps before the skip is applied, because the wrap can land inside the skipped range.
  wrap_loop(r, loop);
  if (!apply_skip(r, loop, skip)) return FrameStep::Hold;
  const double end = end_frame(r);
  if (r.position >= end) {
    // Repeat carries the overshoot over: with 1000 frames, position 1000.5 becomes 0.5. The skip
    // is applied again because the new position may lie inside it. An empty programme cannot
    // repeat and ends below instead.
    if (t.end_mode.tag == EndModeTag::Repeat && r.length_frames > 0) {
      const double length = static_cast<double>(r.length_frames);
      r.position = std::fmod(r.position, length);
      if (r.position < 0.0) r.position += length;
      if (!apply_skip(r, loop, skip)) return FrameStep::Hold;
    } else {
      r.position = std::min(r.position, end);
      // Clearing playing together with setting ended matters to render_block: finding both set
      // later means that new settings asked to play again after the end.
      r.ended = true;
      t.playing = false;
      return FrameStep::Ended;
    }
  }
  // Tested before the start latch, so waiting for data does not use up the reset of the effect
  // chains, which belongs to the first frame that really plays.
  if (!frames_ready(r, r.position)) {
    ++r.held_frames;
    return FrameStep::DataWait;
  }
  if (!r.start_latched) {
    r.start_latched = true;
    if (r.reset_chains_on_start) reset_track_chains(r);
  }
  // Limits the read to the last whole frame that belongs to what is playing. With a loop ending at
  // 200, position 199.6 reads frame 199 and not something between 199 and the frame after the
  // loop. The position itself is not changed, so timing is unaffected.
  double high = last_frame(r.length_frames);
  if (t.end_mode.tag == EndModeTag::EndAtFrame && end >= 1.0) high = std::min(high, end - 1.0);
  if (loop.valid) high = std::min(high, loop.end - 1.0);
  if (skip.active && r.position < skip.start) high = std::min(high, skip.start - 1.0);
  cue.read_position = std::min(r.position, high);
  if (stands_in(r, cue.read_position)) ++r.stand_in_frames;
  // A valid loop takes precedence over an end frame, so only one kind of edge fade is applied to a
  // frame.
  if (loop.valid) {
    cue.edge_gain = loop_edge_gain(r, loop);
  } else if (t.end_mode.tag == EndModeTag::EndAtFrame) {
    cue.edge_gain = end_fade_gain(r, end);
  } else {
    cue.edge_gain = 1.0f;
  }
  return FrameStep::Run;
}

// Track t at this frame: silence gate, sample, replacement crossfade, effect
// chain. A silent track gives 0.
StereoSample track_frame(PlaybackRenderer& r, std::size_t t, double read_position) noexcept {
  // The gate follows the true position, while the samples come from the limited read position.
  const GateAnswer gate = silence_gate_lookup(r.silence_gates[t], r.position);
  StereoSample s{};
  if (!gate.silent) s = track_sample_at(r.tracks[t], read_position);
  // The outgoing track is read at the same position as its successor. With crossfade_frames of 4
  // the new track's weights are 0.25, 0.5, 0.75 and 1. The lease is given back only after the old
  // sample has been copied out, and its absence then marks the fade as finished.
  if (r.outgoing_lease && t == r.replacement_index) {
    const StereoSample old = gate.silent ? StereoSample{} : track_sample_at(*r.outgoing_lease.value(), read_position);
    r.crossfade_count += 1;
    const float x = static_cast<float>(static_cast<double>(r.crossfade_count) / static_cast<double>(r.crossfade_frames));
    if (r.crossfade_count >= r.crossfade_frames) sync::release_lease(r.outgoing_lease);
    s = {s.left * x + old.left * (1.0f - x), s.right * x + old.right * (1.0f - x)};
  }
  if (t < r.track_effect_slots.size() && r.track_effect_slots[t]) {
    fx::TrackEffectChain& chain = *r.track_effect_slots[t];
    // Entering a silent region resets the chain, and inside the region it keeps running on zeros.
    // Its output is dropped below, so no effect tail sounds in a region that must be silent.
    if (gate.entered) fx::reset_track_chain(chain);
    const fx::StereoFrame f = fx::process_track_chain(chain, s.left, s.right);
    s = {f.left, f.right};
  }
  if (gate.silent) return {};
  return s;
}

float advance(GainRamp& ramp, float coefficient) noexcept {
  ramp.current = ramp.current + (ramp.target - ramp.current) * coefficient;
  return ramp.current;
}

float finite_or_zero(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

// Applies at most one value from each mailbox per block and hands it back after use, so its
// storage can be used again without freeing on the audio thread.
void take_block_settings(PlaybackRenderer& r) noexcept {
  if (TransportSettings* s = sync::take_latest(r.settings)) {
    apply_transport_settings(r.transport, *s);
    sync::return_taken(r.settings, s);
  }
  if (fx::MasterBusSettings* s = sync::take_latest(r.master_mailbox)) {
    if (r.master_bus) fx::update_master_bus(*r.master_bus, *s);
    sync::return_taken(r.master_mailbox, s);
  }
  const std::size_t slots = std::min(r.track_effect_slots.size(), r.track_effect_mailboxes.size());
  for (std::size_t i = 0; i < slots; ++i) {
    if (fx::MasteringPreset* p = sync::take_latest(r.track_effect_mailboxes[i])) {
      // A rejected preset changes nothing; there is nobody to tell.
      if (r.track_effect_slots[i]) (void)fx::update_track_chain(*r.track_effect_slots[i], *p);
      sync::return_taken(r.track_effect_mailboxes[i], p);
    }
  }
}

void apply_track_set(PlaybackRenderer& r, TrackSetReplacement& v) noexcept {
  // A set of another size is ignored as a whole: ramps, gates and effect slots were sized for the
  // old track count, and resizing them would allocate here.
  if (v.replacement_tracks.size() != r.tracks.size()) return;
  // Swapping leaves the old tracks in the leased value, so they go back with the lease and are not
  // destroyed on the audio thread. The silence regions below are exchanged the same way.
  std::swap(r.tracks, v.replacement_tracks);
  r.length_frames = longest(r.tracks, r.min_length_frames);
  const std::size_t gates = std::min(r.silence_gates.size(), v.replacement_regions.size());
  for (std::size_t i = 0; i < gates; ++i) {
    std::swap(r.silence_gates[i].regions, v.replacement_regions[i]);
    clear_gate_lookup(r.silence_gates[i]);
  }
  // An explicit position also cancels a reached end. Without one the position moves only if the
  // new set is too short for it: position 1000 in a set of 800 frames becomes 799.
  if (v.replacement_position) {
    r.position = std::min(static_cast<double>(*v.replacement_position), last_frame(r.length_frames));
    r.ended = false;
  } else if (r.length_frames > 0 && r.position >= static_cast<double>(r.length_frames)) {
    r.position = static_cast<double>(r.length_frames - 1);
  }
  if (v.reset_effects) {
    if (r.studio) reset_studio_stage(*r.studio);
    reset_track_chains(r);
  }
  if (r.transport.playing && !r.ended && r.studio) r.studio->fade_in_remaining = r.studio->fade_in_frames;
}

void take_track_replacement(PlaybackRenderer& r) noexcept {
  if (r.replacement_mode == ReplacementMode::Absent || !r.replacement_track_mailbox) return;
  const bool running = r.transport.playing && !r.ended;
  // While playback runs, a crossfade in progress is finished before another replacement is
  // claimed. When it is stopped the rest of the fade would not be heard, so the old track is
  // released at once.
  if (r.outgoing_lease) {
    if (running) return;
    sync::release_lease(r.outgoing_lease);
  }
  sync::Lease<PlayerTrack> lease = sync::claim_lease(*r.replacement_track_mailbox);
  if (!lease) return;
  // After the swap the lease holds the old track. Keeping the lease is what keeps that track alive
  // for the crossfade; releasing it sends the track back.
  std::swap(r.tracks[r.replacement_index], *lease.value());
  const bool paged = r.tracks[r.replacement_index].paged() != nullptr;
  r.replacement_mode = paged ? ReplacementMode::Paged : ReplacementMode::Direct;
  r.crossfade_count = 0;
  // A paged newcomer or a stopped transport switches without a crossfade, so the old track is not
  // needed any longer.
  if (paged || !running) {
    sync::release_lease(lease);
  } else {
    r.outgoing_lease = std::move(lease);
  }
  r.length_frames = longest(r.tracks, r.min_length_frames);
}

void take_seek(PlaybackRenderer& r) noexcept {
  const std::uint64_t s = sync::take_seek_request(*r.report);
  if (s == sync::no_seek_request) return;
  r.position = std::min(static_cast<double>(s), last_frame(r.length_frames));
  // Only with StopAtEnd does a seek undo a reached end; in the other modes the position moves but
  // ended stays set.
  if (r.transport.end_mode.tag == EndModeTag::StopAtEnd) r.ended = false;
  // Filters and delays still hold sound from the old place, which would otherwise be heard after
  // the jump.
  if (r.master_bus) fx::reset_master_bus(*r.master_bus);
  reset_track_chains(r);
  if (r.studio) reset_studio_stage(*r.studio);
}

// Settles the loop and the skip outside the frame loop. Before rendering it makes the page
// requests and the published playhead refer to the place that is really heard; after rendering it
// does the same for frames_played. The result of apply_skip can be dropped because step_frame asks
// again.
void block_start_transport(PlaybackRenderer& r) noexcept {
  if (!r.transport.playing || r.ended) return;
  const LoopView loop = loop_view(r);
  wrap_loop(r, loop);
  apply_skip(r, loop, skip_view(r));
}

void plain_mix(PlaybackRenderer& r, std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = left.size();
  TransportState& t = r.transport;
  const float k = t.ramp_coefficient;
  for (std::size_t i = 0; i < n; ++i) {
    FrameCue cue;
    const FrameStep step = step_frame(r, cue);
    // Neither the gains nor the effects advance on a held frame, so they resume where they
    // stopped.
    if (step == FrameStep::Hold) {
      left[i] = right[i] = 0.0f;
      continue;
    }
    if (step != FrameStep::Run) {
      // step_frame has already counted frame i, hence the 1 subtracted: a wait at frame 100 of 512
      // adds 411 here, 412 in all.
      if (step == FrameStep::DataWait) r.held_frames += n - i - 1;  // the rest of the block waits too
      std::fill(left.begin() + static_cast<std::ptrdiff_t>(i), left.end(), 0.0f);
      std::fill(right.begin() + static_cast<std::ptrdiff_t>(i), right.end(), 0.0f);
      return;
    }
    float sum_l = 0.0f, sum_r = 0.0f;
    for (std::size_t tr = 0; tr < r.tracks.size(); ++tr) {
      const float g = advance(t.track_ramps[tr], k);
      const StereoSample s = track_frame(r, tr, cue.read_position);
      sum_l += s.left * g;
      sum_r += s.right * g;
    }
    const float master = advance(t.master, k);
    // A NaN or an infinity from a track is replaced before the master bus, where it could
    // otherwise stay in the processing state and spoil later frames.
    float out_l = finite_or_zero(sum_l * master);
    float out_r = finite_or_zero(sum_r * master);
    if (r.master_bus) {
      const fx::StereoFrame f = fx::process_master_bus(*r.master_bus, out_l, out_r);
      out_l = f.left;
      out_r = f.right;
    } else {
      out_l = std::clamp(out_l, -1.0f, 1.0f);
      out_r = std::clamp(out_r, -1.0f, 1.0f);
    }
    // The edge gain comes after the master bus or the clamp, so a fade to zero ends in true
    // silence and its shape does not drive the dynamics.
    left[i] = out_l * cue.edge_gain;
    right[i] = out_r * cue.edge_gain;
    r.position += t.rate;
  }
}

// Renders up to studio_block_frames in passes over whole buffers, because the inserts work on
// blocks and not on single frames. The transport pass records for each frame whether it plays and
// with which gains, and the later passes follow that record.
void studio_sub_block(PlaybackRenderer& r, StudioStage& st, std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = left.size();
  const std::size_t tracks = r.tracks.size();
  // The stage buffers and ramps are indexed without further checks below, so a mismatch stops here
  // instead of writing out of bounds.
  if (st.strips.size() < tracks || st.track_buffers_left.size() < tracks || st.track_buffers_right.size() < tracks ||
      r.transport.track_ramps.size() < tracks || n > studio_block_frames) {
    sync::invariant_failure("studio stage not built for the renderer's tracks");
  }
  TransportState& t = r.transport;
  const float k = t.ramp_coefficient;
  for (std::size_t tr = 0; tr < tracks; ++tr) {
    std::fill_n(st.track_buffers_left[tr].begin(), n, 0.0f);
    std::fill_n(st.track_buffers_right[tr].begin(), n, 0.0f);
  }
  std::fill_n(st.frame_active.begin(), n, false);
  std::fill_n(st.frame_edge_gain.begin(), n, 1.0f);
  std::fill_n(st.frame_master_gain.begin(), n, 1.0f);

  // Transport pass.
  for (std::size_t i = 0; i < n; ++i) {
    FrameCue cue;
    // Unlike plain_mix, a data wait does not end the block: the next frame asks again, and
    // step_frame counts each held frame itself. Frames that do not run keep the zeros and the
    // inactive mark set above.
    if (step_frame(r, cue) != FrameStep::Run) continue;
    for (std::size_t tr = 0; tr < tracks; ++tr) {
      const StereoSample s = track_frame(r, tr, cue.read_position);
      st.track_buffers_left[tr][i] = s.left;
      st.track_buffers_right[tr][i] = s.right;
    }
    st.frame_active[i] = true;
    st.frame_edge_gain[i] = cue.edge_gain;
    // The master gain is advanced here, once per played frame, and stored, since it is applied
    // only in the last pass.
    st.frame_master_gain[i] = advance(t.master, k);
    r.position += t.rate;
  }

  // Insert pass.
  for (std::size_t tr = 0; tr < tracks && tr < st.track_inserts.size(); ++tr) {
    // Inserts see the full sub-block, including the zeros of inactive frames.
    if (st.track_inserts[tr]) {
      st.track_inserts[tr]->process_block(std::span(st.track_buffers_left[tr]).first(n),
                                          std::span(st.track_buffers_right[tr]).first(n));
    }
  }

  // Strip pass.
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  std::fill_n(st.send_left.begin(), n, 0.0f);
  std::fill_n(st.send_right.begin(), n, 0.0f);
  for (std::size_t tr = 0; tr < tracks; ++tr) {
    MixStrip& strip = st.strips[tr];
    for (std::size_t i = 0; i < n; ++i) {
      // Ramps and strips advance only on frames that play, which keeps the track gains in step
      // with the master gain from the transport pass.
      if (!st.frame_active[i]) continue;
      const float g = advance(t.track_ramps[tr], k);
      // Cleans what the inserts return, before the strip can take a non-finite value into its
      // state.
      const StripOutput o =
          process_mix_strip(strip, finite_or_zero(st.track_buffers_left[tr][i]), finite_or_zero(st.track_buffers_right[tr][i]));
      left[i] += o.mix.left * g;
      right[i] += o.mix.right * g;
      st.send_left[i] += o.send.left * g;
      st.send_right[i] += o.send.right * g;
    }
  }

  // The master insert processes the summed mix only; the sends join it later, in
  // studio_master_chain.
  if (st.master_insert) st.master_insert->process_block(left, right);

  // Master chain.
  for (std::size_t i = 0; i < n; ++i) {
    // Inactive frames are written as silence even if the master insert put sound there, and the
    // master chain does not run for them.
    if (!st.frame_active[i]) {
      left[i] = right[i] = 0.0f;
      continue;
    }
    const float g = st.frame_master_gain[i];
    fx::StereoFrame f = studio_master_chain(st, left[i] * g, right[i] * g, st.send_left[i] * g, st.send_right[i] * g);
    if (r.master_bus) f = fx::process_master_bus(*r.master_bus, f.left, f.right);
    float fade = 1.0f;
    if (st.fade_in_remaining > 0) {
      // With fade_in_frames of 480 the first faded frame gets 1/480 and the last one 480/480, so
      // the ramp ends at exactly full level.
      fade = static_cast<float>(st.fade_in_frames - st.fade_in_remaining + 1) / static_cast<float>(st.fade_in_frames);
      st.fade_in_remaining -= 1;
    }
    left[i] = f.left * fade * st.frame_edge_gain[i];
    right[i] = f.right * fade * st.frame_edge_gain[i];
  }
}

// The largest |x| of the finite samples; 0 for none.
float block_peak(std::span<const float> samples) noexcept {
  float peak = 0.0f;
  for (const float x : samples) {
    const float a = std::fabs(x);
    // A NaN fails the comparison by itself; the finite test is there for infinity, which would
    // pass it.
    if (a > peak && std::isfinite(a)) peak = a;
  }
  return peak;
}

}  // namespace

void render_block(PlaybackRenderer& r, std::span<float> left, std::span<float> right) noexcept {
  // Only the length common to both channels is rendered; samples of a longer channel beyond it are
  // left untouched.
  const std::size_t n = std::min(left.size(), right.size());
  // From now on admit_silence_schedule refuses, because replacing the gate regions there would
  // allocate and free under a running renderer.
  r.render_started = true;
  take_block_settings(r);
  if (r.studio) {
    if (sync::Lease<TrackSetReplacement> lease = drain_studio_mailboxes(*r.studio)) {
      apply_track_set(r, *lease.value());
      sync::release_lease(lease);
    }
  }
  // Both kinds of track change come before the seek, so that the seek is limited by the new
  // programme length and wins over a position that came with a track set.
  take_track_replacement(r);
  take_seek(r);
  // The end clears playing, so both flags together mean a fresh request to play, which restarts
  // from the beginning. A seek in the same block has already cleared ended, and its position is
  // kept.
  if (r.ended && r.transport.playing && r.transport.end_mode.tag == EndModeTag::StopAtEnd) {
    r.position = 0.0;
    r.ended = false;
  }
  block_start_transport(r);
  if (PagedSource* paged = replaceable_paged(r)) request_pages(*paged, r.position);
  want_streamed_blocks(r);
  const bool audible = r.transport.playing && !r.ended && frames_ready(r, r.position);
  // The instant is taken out as it is used, so a block that brings none cannot be published with
  // the time of an earlier one.
  sync::publish_playhead(*r.report, std::exchange(r.block_instant, std::nullopt), audible, r.position);

  if (r.studio) {
    // The device block may be longer than the stage's buffers, so it is rendered in pieces of at
    // most studio_block_frames.
    for (std::size_t done = 0; done < n;) {
      const std::size_t m = std::min(studio_block_frames, n - done);
      studio_sub_block(r, *r.studio, left.subspan(done, m), right.subspan(done, m));
      done += m;
    }
  } else {
    plain_mix(r, left.first(n), right.first(n));
  }

  block_start_transport(r);
  const double whole = std::floor(r.position);
  // The position is fractional and can overshoot the end at rates other than 1, so it is rounded
  // down and limited to the programme length.
  r.report->frames_played.store(std::min(r.length_frames, saturating_cast<std::uint64_t>(whole)),
                                std::memory_order_relaxed);
  // Relaxed stores keep each value whole but promise no order between them: a reader may briefly
  // see a new position with an old state.
  r.report->playing.store(r.transport.playing && !r.ended, std::memory_order_relaxed);
  r.report->ended.store(r.ended, std::memory_order_relaxed);
  r.report->stand_in_frames.store(r.stand_in_frames, std::memory_order_relaxed);
  r.report->held_frames.store(r.held_frames, std::memory_order_relaxed);
}

// Each channel has its own shifter, as they hold separate signal state, while one shared control
// sets the amount for both.
PitchStage attach_pitch_stage(PlaybackRenderer renderer, float output_rate) {
  return PitchStage{std::move(renderer), fx::new_pitch_shifter(output_rate), fx::new_pitch_shifter(output_rate),
                    fx::new_pitch_control()};
}

void render_entry(PitchStage& stage, std::span<float> left, std::span<float> right,
                  std::optional<device::MonotonicInstant> block_instant) noexcept {
  // Must be set before render_block, which uses it up when it publishes the playhead.
  stage.renderer.block_instant = block_instant;
  render_block(stage.renderer, left, right);
  const std::size_t n = std::min(left.size(), right.size());
  fx::shift_pitch_block(*stage.pitch_control, stage.left_shifter, stage.right_shifter, left.first(n),
                        right.first(n));
  // What the meters show is what goes out, after every stage.
  if (stage.renderer.report) {
    sync::note_output_peaks(*stage.renderer.report, block_peak(left.first(n)), block_peak(right.first(n)));
  }
}

// Tracks that cannot be built fail the whole call. A refused schedule or preset does not: the
// renderer is still returned, with playback stopped and the reason in first_failure.
std::expected<PreparedRenderer, PlaybackError> build_renderer_from_arguments(RendererArguments arguments,
                                                                            std::uint32_t output_rate) {
  auto tracks = build_player_tracks(std::move(arguments.tracks), output_rate, arguments.start_frame);
  if (!tracks) return std::unexpected(std::move(tracks.error()));
  BuiltRenderer built =
      build_renderer(std::move(*tracks), output_rate, arguments.settings, arguments.start_frame, arguments.options);
  std::optional<PlaybackError> first_failure;
  if (arguments.silence_schedule) {
    if (auto ok = admit_silence_schedule(built.renderer, std::move(*arguments.silence_schedule)); !ok) {
      first_failure = PlaybackError::invalid_input(ok.error().message());
    }
  }
  for (std::size_t i = 0; i < arguments.track_effect_presets.size(); ++i) {
    auto ok = fx::prepare_track_effect_slot(built.renderer.track_effect_slots, i, arguments.track_effect_presets[i],
                                            output_rate);
    // The remaining presets are still tried after a failure, but only the first message is kept,
    // and one from the silence schedule comes before those of the presets.
    if (!ok && !first_failure) first_failure = PlaybackError::invalid_input(ok.error().message());
  }
  if (first_failure) {
    // Repeats the initial settings with only playing switched off, so gains, loop and end mode
    // remain as requested for a later start.
    TransportSettings quiet = arguments.settings;
    quiet.playing = false;
    apply_transport_settings(built.renderer.transport, quiet);
  }
  PitchStage stage = attach_pitch_stage(std::move(built.renderer), static_cast<float>(output_rate));
  return PreparedRenderer{std::move(stage), std::move(built.controls), std::move(first_failure)};
}

}  // namespace mln::playback
