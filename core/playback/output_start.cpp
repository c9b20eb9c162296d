/*
 * Starts an audio output on a worker thread and waits until it is ready, fails or runs out of
 * time. The worker chooses the device, builds the render part at the device's rate, opens the
 * stream and reports each stage over a rendezvous channel, which StartupWait reads on the caller's
 * side. Playback splits this into begin_output and repeated poll_output calls, with start_output
 * as the blocking form; start_audition_output runs the same worker with a cue mixer. On success
 * the thread and its release sender pass into an OutputWorkerHandle.
 */
#include "core/playback/output_start.hpp"

// Contents
//   buffer request, backend
//   StartupWait
//   the output worker (one template for both instances)
//   playback: renderer factory, begin/poll/start
//   audition: cue factory, start_audition_output

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "core/base/numeric.hpp"
#include "core/base/thread_name.hpp"
#include "core/device/alsa_backend.hpp"
#include "core/device/clock_monitor.hpp"
#include "core/device/device_callback.hpp"
#include "core/device/device_selection.hpp"
#include "core/device/realtime_scheduling.hpp"
#include "core/device/render_hand_over.hpp"
#include "core/playback/audition_stream.hpp"
#include "core/playback/playback_renderer.hpp"

namespace mln::playback {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- buffer request, backend

std::uint32_t clamp_buffer_request(std::uint32_t requested, const device::BufferSizeRange& range) {
  // 0 asks for the default of 512; other requests are first held to 16..16384 and then to the
  // device's range. A request of 8 becomes 16, and 64 on a device that takes 64..4096.
  std::uint32_t frames = requested == 0 ? 512u : std::clamp<std::uint32_t>(requested, 16u, 16384u);
  if (range) {
    // The ends are sorted because std::clamp needs lo <= hi. A range whose larger end is 0 sets no
    // limit, and the lower end is raised to 1 so that the result is never 0.
    const std::uint32_t hi = std::max(range->min, range->max);
    if (hi > 0) {
      const std::uint32_t lo = std::max<std::uint32_t>(std::min(range->min, range->max), 1u);
      frames = std::clamp(frames, lo, hi);
    }
  }
  return frames;
}

std::shared_ptr<device::AudioBackend> default_output_backend() {
  return std::shared_ptr<device::AudioBackend>(device::make_alsa_backend());
}

// ---------------------------------------------------------------- StartupWait

namespace {

// Waits beyond a day are taken as a day, so deadlines never overflow.
std::chrono::nanoseconds bounded_span(std::chrono::nanoseconds d) {
  // A negative wait becomes 0, which turns the poll into a single look at the channel.
  return std::clamp<std::chrono::nanoseconds>(d, std::chrono::nanoseconds(0), std::chrono::hours(24));
}

}  // namespace

StartupWait::StartupWait(sync::RendezvousReceiver<StartupMessage> receiver, std::chrono::milliseconds budget)
    : receiver_(std::move(receiver)),
      remaining_(std::clamp<std::chrono::milliseconds>(budget, std::chrono::milliseconds(0), std::chrono::hours(24))),
      counted_since_(Clock::now()) {}

// Waits for the next decisive message, for at most wait. The startup budget runs only while
// counting_ is set: Preparing stops it and Prepared starts it again. With a budget of 5000 ms and
// Preparing after 300 ms, 4700 ms remain for opening the stream, however long the preparation
// took.
StartupWait::Outcome StartupWait::poll(std::chrono::nanoseconds wait) {
  const Clock::time_point poll_end = Clock::now() + bounded_span(wait);
  for (;;) {
    const Clock::time_point now = Clock::now();
    Clock::time_point until = poll_end;
    // Wakes at the earlier of the two deadlines, so a long poll still notices the end of the
    // budget on time.
    if (counting_) until = std::min(until, counted_since_ + remaining_);
    // With the deadline already past it still looks once, so a message that is waiting wins over a
    // timeout.
    std::optional<StartupMessage> message =
        until > now ? receiver_.receive_for(until - now) : receiver_.try_receive();
    const Clock::time_point t = Clock::now();
    if (!message) {
      // The order matters: a worker that is gone is reported as such even if the budget has run
      // out too, and a spent budget is reported before an ordinary Pending.
      if (!receiver_.has_senders()) return Disconnected{};
      if (counting_ && t >= counted_since_ + remaining_) return TimedOut{};
      if (t >= poll_end) return Pending{};
      continue;
    }
    if (counting_) {
      // Charges the time since the last mark to the budget. The min stops it at 0 when the message
      // came in after the deadline.
      remaining_ -= std::min(remaining_, std::chrono::duration_cast<std::chrono::nanoseconds>(t - counted_since_));
      counted_since_ = t;
    }
    if (std::holds_alternative<StartupPreparing>(*message)) {
      counting_ = false;
    } else if (std::holds_alternative<StartupPrepared>(*message)) {
      counting_ = true;
      // Restarts the mark here, so the time spent preparing is not charged.
      counted_since_ = t;
    } else if (auto* ready = std::get_if<StartupReady>(&*message)) {
      return std::move(*ready);
    } else {
      return std::move(std::get<StartupFailed>(*message));
    }
  }
}

// ---------------------------------------------------------------- the output worker

namespace {

using StartupSender = sync::RendezvousSender<StartupMessage>;

const char* const output_worker_name = "audio-core output worker";
const char* const startup_not_awaited = "output startup is no longer being awaited";

// Returns false when nobody waits for the startup any longer.
bool send_startup_result(StartupSender& startup, StartupMessage message) {
  return startup.send(std::move(message));
}

// Turns an abandoned startup into an error, so that a factory can stop before it does more work.
std::expected<void, device::AudioCoreError> send_startup_progress(StartupSender& startup, StartupMessage message) {
  if (!startup.send(std::move(message))) return std::unexpected(device::AudioCoreError::stream(startup_not_awaited));
  return {};
}

PlaybackError playback_error_from(const device::AudioCoreError& e) {
  switch (e.kind) {
    case device::AudioCoreError::Kind::Device: return PlaybackError::device(e.text);
    case device::AudioCoreError::Kind::Stream: return PlaybackError::stream(e.text);
    case device::AudioCoreError::Kind::StartTimeout: return PlaybackError::start_timeout(e.millis);
  }
  // Reached only by a kind value outside the enumerators; the switch returns for the three it
  // names.
  return PlaybackError::stream(e.text);
}

// Chooses the device and configuration, builds the render part through
// `factory` (which may report progress), opens the stream with the fixed
// buffer or else the device's default, starts it and reports Ready; then
// looks after real-time scheduling until released. Any failure before Ready
// is reported as Failed. The stream is closed here in every case.
template <class RenderPart, class Factory, class BuildStream>
void output_worker_main(const OutputConfig& config, device::AudioBackend& backend,
                        const std::shared_ptr<device::OutputHealth>& health, StartupSender& startup,
                        device::ReleaseReceiver& release, Factory& factory, const BuildStream& build) {
  // The send result is ignored: if the caller has given up, there is nobody left to tell.
  auto fail = [&](device::AudioCoreError e) { send_startup_result(startup, StartupFailed{std::move(e)}); };
  auto output_device = device::select_output_device(backend, config.device_name);
  if (!output_device) return fail(std::move(output_device.error()));
  auto device_config = device::choose_output_config(**output_device, config.sample_rate);
  if (!device_config) return fail(std::move(device_config.error()));

  const std::uint32_t rate = device_config->sample_rate;
  const std::uint32_t frames = clamp_buffer_request(config.buffer_frames, device_config->buffer_size_range);
  // A device that reports no channels is treated as mono.
  const std::uint16_t channels = std::max<std::uint16_t>(device_config->channels, 1);

  // Runs after the device has been chosen because the render part is built for the device's actual
  // rate, which may differ from the one requested.
  std::expected<RenderPart, device::AudioCoreError> part = factory(startup, rate);
  if (!part) return fail(std::move(part.error()));

  const std::string device_name = (*output_device)->name();
  device::ClockCheckParts clock = device::new_clock_monitor(config.clock_check, rate, frames);
  // The render state goes into a shared hand-over instead of straight into a stream, because both
  // attempts below to open one are given the same state.
  auto hand_over = device::make_render_hand_over(
      device::make_device_render_state(std::move(*part), std::move(clock.monitor), channels, frames));

  device::OutputStreamConfig stream_config{frames, rate, channels};
  auto stream = build(**output_device, stream_config, device_config->sample_format, hand_over, health);
  if (!stream) {
    // No buffer size leaves the choice to the device. If this fails as well, the message carries
    // both errors, since the first one may be the real cause.
    stream_config.buffer_size = std::nullopt;
    auto fallback = build(**output_device, stream_config, device_config->sample_format, hand_over, health);
    if (!fallback) {
      return fail(device::AudioCoreError::stream(
          fmt::format("output stream failed with fixed buffer ({}); default buffer also failed: {}",
                      stream.error().text, fallback.error().text)));
    }
    stream = std::move(fallback);
  }
  (void)(*stream)->play();  // a stream that does not start shows in its health record

  const device::StartupInfo info{device_name, rate, frames, channels};
  // A false result means the caller timed out or gave up in the meantime. The worker then skips
  // the scheduling loop and closes the stream at once, so an abandoned start does not keep
  // playing.
  if (send_startup_result(startup, StartupReady{info})) {
    device::run_realtime_scheduling(release, std::move(clock.request), health);
  }
  stream->reset();
}

// Spawns the worker thread with `body`; an exception that escapes the body
// marks the output's health (status 5) instead of ending the program.
template <class Body>
std::expected<std::thread, std::string> spawn_output_worker(std::shared_ptr<device::OutputHealth> health,
                                                            Body body) {
  // The outer try catches a failure to create the thread. The inner one runs on the new thread,
  // where an escaping exception would call std::terminate.
  try {
    return std::thread([health = std::move(health), body = std::move(body)]() mutable {
      (void)set_current_thread_name(output_worker_name);  // naming is best effort
      try {
        // The body owns the startup sender. If it throws before Ready, the sender is destroyed
        // with it and the waiting side gets Disconnected instead of waiting out its budget.
        body();
      } catch (const std::exception& e) {
        health->status.store(5, std::memory_order_release);
        device::print_audio_core_warning(fmt::format("output worker failed: {}", e.what()));
      }
    });
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().message());
  }
}

}  // namespace

// ---------------------------------------------------------------- playback

PendingPlaybackOutput::PendingPlaybackOutput(StartupWait wait, device::ReleaseSender release,
                                             std::shared_ptr<device::OutputHealth> health,
                                             std::shared_ptr<RendererReport> report, std::thread worker,
                                             std::uint64_t budget_ms)
    : wait_(std::move(wait)), release_(std::move(release)), health_(std::move(health)), report_(std::move(report)),
      worker_(std::move(worker)), budget_ms_(budget_ms) {}

PendingPlaybackOutput& PendingPlaybackOutput::operator=(PendingPlaybackOutput&& other) noexcept {
  if (this != &other) {
    // Gives up this object's own startup first; assigning to a std::thread that is still joinable
    // would end the program.
    abandon();
    wait_ = std::move(other.wait_);
    // A moved-from optional still holds a value. Without the resets here and below, the source
    // would still look like a startup in progress.
    other.wait_.reset();
    release_ = std::move(other.release_);
    other.release_.reset();
    health_ = std::move(other.health_);
    report_ = std::move(other.report_);
    worker_ = std::move(other.worker_);
    budget_ms_ = other.budget_ms_;
  }
  return *this;
}

PendingPlaybackOutput::~PendingPlaybackOutput() { abandon(); }

// The worker owns shares of everything it touches, so it may outlive us.
void PendingPlaybackOutput::abandon() noexcept {
  // Closing the receiver makes the worker's next send fail, which is how it learns that it should
  // stop.
  if (wait_) wait_->close();
  wait_.reset();
  release_.reset();
  // Detached, not joined, because the worker may be in the middle of a long preparation or device
  // call and this also runs in the destructor.
  if (worker_.joinable()) worker_.detach();
}

namespace {

// OutputStartOptions::start_ms and its loop at the device rate.
struct StartAtRate {
  std::optional<std::uint64_t> ms;
  std::uint32_t settings_rate = 0;
  float pitch = 0.0f;

  void apply(RendererArguments& arguments, std::uint32_t rate) const {
    // Without a start time both the start frame and the loop stay as the caller gave them.
    if (!ms) return;
    const auto at_rate = [rate](double seconds) {
      return round_saturating<std::uint64_t>(seconds * static_cast<double>(std::max(rate, 1u)));
    };
    // 1500 ms at 48000 Hz is frame 72000.
    arguments.start_frame = at_rate(static_cast<double>(*ms) / 1000.0);
    const double counted = static_cast<double>(std::max(settings_rate, 1u));
    // Loop frames were counted at settings_rate: a loop of 44100..88200 at 44100 Hz becomes
    // 48000..96000 on a 48000 Hz device. Equal rates skip the trip through floating point.
    if (auto& loop = arguments.settings.loop_frames; loop && settings_rate != rate) {
      *loop = FrameRange{at_rate(static_cast<double>(loop->start) / counted),
                         at_rate(static_cast<double>(loop->end) / counted)};
    }
  }
};

}  // namespace

std::expected<PendingPlaybackOutput, PlaybackError> begin_output(OutputConfig config,
                                                                 std::vector<PlaybackTrack> tracks,
                                                                 TransportSettings initial, std::uint64_t start_frame,
                                                                 const OutputStartOptions& options) {
  if (tracks.empty()) return std::unexpected(PlaybackError::invalid_input("playback needs at least one track"));
  std::shared_ptr<device::AudioBackend> backend = options.backend ? options.backend : default_output_backend();
  // Shared by the caller and the factory. The startup messages carry just the stream's details or
  // a device error, so the renderer's controls and the original PlaybackError travel through this
  // report.
  auto report = std::make_shared<RendererReport>();
  auto [startup_tx, startup_rx] = sync::make_rendezvous_channel<StartupMessage>();
  auto [release_tx, release_rx] = device::make_release_channel();
  auto health = device::make_output_health(config.clock_check);

  RendererArguments arguments{std::move(initial), SharedTracks{std::move(tracks)}, start_frame, std::nullopt, {},
                              options.renderer};
  const StartAtRate start_at{options.start_ms, options.settings_rate, options.initial_pitch};

  // Builds the renderer and its pitch stage at the device rate; leaves the
  // controls and any failure in the report.
  auto factory = [arguments = std::move(arguments), report, start_at](
                     StartupSender& startup, std::uint32_t rate) mutable -> std::expected<PitchStage, device::AudioCoreError> {
    // Sent before the build so that preparing long tracks does not use up the startup budget; if
    // nobody waits any more, the build is skipped.
    if (auto sent = send_startup_progress(startup, StartupPreparing{}); !sent) return std::unexpected(sent.error());
    start_at.apply(arguments, rate);
    // Moves the arguments out of the factory, so the factory can run just once.
    auto prepared = build_renderer_from_arguments(std::move(arguments), rate);
    // Stored before the stream exists, so the first block already plays at the initial pitch.
    if (prepared) prepared->stage.pitch_control->store(start_at.pitch);
    if (!prepared) {
      // The text is copied before the error moves into the report: the worker passes on the text,
      // while poll_output returns the original error.
      const std::string text = prepared.error().message();
      {
        std::lock_guard lock(report->mutex);
        report->content.emplace();
        report->content->preparation_error = std::move(prepared.error());
      }
      return std::unexpected(device::AudioCoreError::stream(text));
    }
    {
      // The report has to be complete before Prepared goes out, since poll_output reads it as soon
      // as Ready arrives. The length and the pitch control are copied because the stage, moved out
      // below, keeps its own.
      std::lock_guard lock(report->mutex);
      report->content.reset();
      report->content.emplace(RendererReportContent{std::move(prepared->controls.settings),
                                                    prepared->controls.report,
                                                    prepared->stage.renderer.length_frames,
                                                    prepared->stage.pitch_control,
                                                    std::move(prepared->first_failure),
                                                    std::nullopt,
                                                    std::move(prepared->controls.replacement_tracks)});
    }
    if (auto sent = send_startup_progress(startup, StartupPrepared{}); !sent) return std::unexpected(sent.error());
    return std::move(prepared->stage);
  };

  // Everything the worker needs is moved in or held by shared_ptr, so a detached worker can run on
  // after the caller's objects are gone.
  auto body = [config = std::move(config), backend, health, startup = std::move(startup_tx),
               release = std::move(release_rx), factory = std::move(factory)]() mutable {
    auto build = [](device::OutputDevice& d, const device::OutputStreamConfig& c, device::SampleFormat f,
                    const std::shared_ptr<device::RenderHandOver<PitchStage>>& h,
                    const std::shared_ptr<device::OutputHealth>& hl) {
      return device::build_stream_for_format(d, c, f, h, hl, PlaybackRenderStep{});
    };
    output_worker_main<PitchStage>(config, *backend, health, startup, release, factory, build);
  };
  auto worker = spawn_output_worker(health, std::move(body));
  if (!worker) return std::unexpected(PlaybackError::stream(fmt::format("could not spawn output worker: {}", worker.error())));

  // Kept for the text of a timeout error; a negative budget is reported as 0.
  const auto budget_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(options.budget.count(), 0));
  return PendingPlaybackOutput(StartupWait(std::move(startup_rx), options.budget), std::move(release_tx),
                               std::move(health), std::move(report), std::move(*worker), budget_ms);
}

// Returns nullopt while the output is still starting and otherwise the final result. Each final
// result leaves wait_ or release_ empty, so a further call gets the "already finished" error.
std::optional<std::expected<StartedPlayback, PlaybackError>> poll_output(PendingPlaybackOutput& pending,
                                                                        std::chrono::nanoseconds wait) {
  using Result = std::expected<StartedPlayback, PlaybackError>;
  if (!pending.wait_ || !pending.release_) return Result(std::unexpected(PlaybackError::stream("output start already finished")));
  StartupWait::Outcome outcome = pending.wait_->poll(wait);
  if (std::holds_alternative<StartupWait::Pending>(outcome)) return std::nullopt;

  if (std::holds_alternative<StartupWait::TimedOut>(outcome)) {
    // The worker may hang in the device, so it is left to end by itself and the caller gets the
    // timeout at once.
    pending.abandon();
    return Result(std::unexpected(PlaybackError::start_timeout(pending.budget_ms_)));
  }
  auto take_report = [&]() -> std::optional<RendererReportContent> {
    // A std::mutex cannot be poisoned; a factory that threw left it unlocked.
    std::lock_guard lock(pending.report_->mutex);
    return std::exchange(pending.report_->content, std::nullopt);
  };
  pending.wait_.reset();
  if (std::holds_alternative<StartupWait::Disconnected>(outcome) ||
      std::holds_alternative<StartupFailed>(outcome)) {
    pending.release_.reset();
    // At this point the worker has reported a failure or lost its sender, so it has little more to
    // do than clean up. Joining it means that it has let go of the device before the caller sees
    // the error and perhaps tries again.
    if (pending.worker_.joinable()) pending.worker_.join();
    if (auto* failed = std::get_if<StartupFailed>(&outcome)) {
      std::optional<RendererReportContent> content = take_report();
      // The report's error is preferred because it keeps its original kind; the one from the
      // worker was flattened to a stream error.
      if (content && content->preparation_error) return Result(std::unexpected(std::move(*content->preparation_error)));
      return Result(std::unexpected(playback_error_from(failed->error)));
    }
    return Result(std::unexpected(PlaybackError::stream("output worker exited before the stream became ready")));
  }

  auto& ready = std::get<StartupReady>(outcome);
  // Built before the checks below because the stream has already been started: each failure from
  // here on has to stop the worker through this handle.
  device::OutputWorkerHandle handle(std::move(*pending.release_), std::move(ready.info), pending.health_,
                                    std::move(pending.worker_));
  pending.release_.reset();
  std::optional<RendererReportContent> content = take_report();
  auto fail = [&](PlaybackError e) {
    device::stop_output_worker(std::move(handle));
    return Result(std::unexpected(std::move(e)));
  };
  if (!content || !content->settings) return fail(PlaybackError::stream("playback renderer factory never reported back"));
  // The length is known only after the renderer has been built, so tracks without samples are
  // turned away here and not in begin_output.
  if (content->length_frames == 0) {
    return fail(PlaybackError::invalid_input("the playback tracks contained no playable samples"));
  }
  // A first failure noted while the renderer was built fails the whole start, even though the
  // stream has opened.
  if (content->first_failure) return fail(std::move(*content->first_failure));
  if (!content->pitch_control) return fail(PlaybackError::stream("pitch-shift control never reported back"));
  return Result(StartedPlayback{
      PlaybackOutput{std::move(handle), std::move(*content->settings), std::move(content->position),
                     std::move(content->replacement_tracks)},
      std::move(content->pitch_control)});
}

std::expected<StartedPlayback, PlaybackError> start_output(OutputConfig config, std::vector<PlaybackTrack> tracks,
                                                           TransportSettings initial, std::uint64_t start_frame,
                                                           const OutputStartOptions& options) {
  auto pending = begin_output(std::move(config), std::move(tracks), std::move(initial), start_frame, options);
  if (!pending) return std::unexpected(std::move(pending.error()));
  for (;;) {
    // The 100 ms is just the length of one poll. The wait ends with the worker's result or its
    // budget, and preparation time does not count towards that budget.
    if (auto done = poll_output(*pending, 100ms)) return std::move(*done);
  }
}

// ---------------------------------------------------------------- audition

std::expected<device::OutputWorkerHandle, device::AudioCoreError> start_audition_output(
    OutputConfig config, sync::ChannelSender<CueProducer> producers, const OutputStartOptions& options) {
  std::shared_ptr<device::AudioBackend> backend = options.backend ? options.backend : default_output_backend();
  auto [startup_tx, startup_rx] = sync::make_rendezvous_channel<StartupMessage>();
  auto [release_tx, release_rx] = device::make_release_channel();
  auto health = device::make_output_health(config.clock_check);

  // The cue mixer at the device rate; its producer goes to the audition worker.
  auto factory = [producers = std::move(producers)](StartupSender&, std::uint32_t rate) mutable
      -> std::expected<CueMixer, device::AudioCoreError> {
    // Sends neither Preparing nor Prepared, so the budget keeps running while the mixer is built.
    CueChannel channel = make_cue_channel(rate);
    CueProducer producer = std::move(channel.producer);
    // The producer is handed over before the stream is opened, so the first cue can already be
    // waiting when the callback starts. If nobody takes the producer, the output is not opened at
    // all.
    if (producers.try_send(producer) != sync::SendStatus::Sent) {
      return std::unexpected(device::AudioCoreError::stream("the audition voice no longer waits for its cues"));
    }
    return std::move(channel.mixer);
  };
  auto body = [config = std::move(config), backend, health, startup = std::move(startup_tx),
               release = std::move(release_rx), factory = std::move(factory)]() mutable {
    auto build = [](device::OutputDevice& d, const device::OutputStreamConfig& c, device::SampleFormat f,
                    const std::shared_ptr<AuditionHandOver>& h, const std::shared_ptr<device::OutputHealth>& hl) {
      return build_audition_stream_for_format(d, c, f, h, hl);
    };
    output_worker_main<CueMixer>(config, *backend, health, startup, release, factory, build);
  };
  auto worker = spawn_output_worker(health, std::move(body));
  if (!worker) {
    return std::unexpected(device::AudioCoreError::stream(fmt::format("could not spawn output worker: {}", worker.error())));
  }

  // There is no pending object here: the function blocks its caller and looks after the wait, the
  // release sender and the thread itself.
  StartupWait wait(std::move(startup_rx), options.budget);
  for (;;) {
    StartupWait::Outcome outcome = wait.poll(100ms);
    if (std::holds_alternative<StartupWait::Pending>(outcome)) continue;
    if (std::holds_alternative<StartupWait::TimedOut>(outcome)) {
      // As in playback, a worker that finishes late finds its Ready refused, closes its stream and
      // ends. The thread must be detached or joined on each path, since destroying a joinable
      // std::thread ends the program.
      wait.close();
      worker->detach();
      return std::unexpected(device::AudioCoreError::start_timeout(
          static_cast<std::uint64_t>(std::max<std::int64_t>(options.budget.count(), 0))));
    }
    if (auto* ready = std::get_if<StartupReady>(&outcome)) {
      return device::OutputWorkerHandle(std::move(release_tx), std::move(ready->info), std::move(health),
                                        std::move(*worker));
    }
    // Failed or Disconnected: the worker is already on its way out, so the join is short and its
    // device is released before the error is returned.
    worker->join();
    if (auto* failed = std::get_if<StartupFailed>(&outcome)) return std::unexpected(std::move(failed->error));
    return std::unexpected(device::AudioCoreError::stream("output worker exited before the stream became ready"));
  }
}

}  // namespace mln::playback
