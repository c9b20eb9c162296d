#include "engine/infra/audition_worker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "core/base/log.hpp"
#include "core/base/thread_name.hpp"
#include "core/device/output_health.hpp"
#include "core/device/output_worker_handle.hpp"
#include "core/playback/audition_cue.hpp"
#include "core/playback/bass_synth.hpp"
#include "core/playback/output_start.hpp"
#include "core/resample/convert.hpp"

namespace mln::infra {

namespace {

using WakeReceiver = sync::ChannelReceiver<std::monostate>;

// A std::mutex cannot be poisoned, so the slot needs no "poisoned" branch.
AuditionRequest take_request(AuditionRequestSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return std::exchange(slot.request, AuditionRequest{});
}

bool slot_empty(AuditionRequestSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.request.technique == audition_slot_empty;
}

// The audition output while it is open.
struct OpenOutput {
  device::OutputWorkerHandle worker;
  playback::CueProducer producer;
};

std::optional<OpenOutput> open_audition_output(const AuditionOptions& options) {
  auto [producers, received] = sync::make_bounded_channel<playback::CueProducer>(1);
  auto started = playback::start_audition_output(playback::OutputConfig{std::nullopt, std::nullopt, 512, true},
                                                 std::move(producers),
                                                 playback::OutputStartOptions{options.backend, options.start_budget});
  if (!started) {
    log_debug("audition", [&] { return fmt::format("audition output did not start: {}", started.error().message()); });
    return std::nullopt;
  }
  // The factory delivered the producer before the worker reported Ready.
  std::optional<playback::CueProducer> producer = received.try_receive();
  if (!producer) {
    device::stop_output_worker(std::move(*started));
    return std::nullopt;
  }
  return OpenOutput{std::move(*started), std::move(*producer)};
}

// The note at the output's rate; none when it cannot be brought there.
std::optional<pcm::AudioBuffer> note_for_output(const AuditionRequest& request, std::uint32_t output_rate) {
  pcm::AudioBuffer note = playback::synthesize_bass_note(request.pitch, request.velocity, request.technique,
                                                         audition_play_ms(request.duration_ms), output_rate);
  if (note.sample_rate == output_rate) return note;
  // The synthesizer works at 8 kHz and more; slower devices get it resampled.
  auto resampled = resample::resample_clip(note, output_rate);
  if (!resampled) return std::nullopt;
  return std::move(*resampled);
}

void run_audition_worker(WakeReceiver wake, std::shared_ptr<AuditionRequestSlot> slot, AuditionOptions options) {
  std::optional<OpenOutput> output;
  auto close_output = [&] {
    if (!output) return;
    device::stop_output_worker(std::move(output->worker));
    output.reset();
  };
  for (;;) {
    if (!wake.receive()) break;  // disconnected: the handle stopped us
    for (;;) {
      if (output) {
        if (device::health_message(output->worker.health()->status.load(std::memory_order_acquire))) close_output();
      }
      if (!output) output = open_audition_output(options);
      // Without an output the wake-up is spent; the request stays for the next.
      if (!output) break;

      const AuditionRequest request = take_request(*slot);
      if (request.technique != audition_slot_empty) {
        std::optional<pcm::AudioBuffer> note = note_for_output(request, output->producer.sample_rate);
        // A newer request arrived while synthesizing: it plays on its own wake-up.
        if (note && slot_empty(*slot)) {
          (void)playback::start_cue(output->producer, pcm::share_audio_buffer(std::move(*note)));
        }
      }
      if (!wake.receive_for(options.idle_close)) {
        close_output();
        break;
      }
    }
  }
  close_output();
}

}  // namespace

std::uint64_t audition_play_ms(std::uint64_t requested_ms) noexcept {
  return std::clamp<std::uint64_t>(requested_ms, 120, 900);
}

AuditionHandle& AuditionHandle::operator=(AuditionHandle&& other) noexcept {
  if (this != &other) {
    stop_audition_worker(*this);
    wake_ = std::move(other.wake_);
    other.wake_.reset();
    slot_ = std::move(other.slot_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

AuditionHandle::~AuditionHandle() { stop_audition_worker(*this); }

AuditionHandle start_audition_worker(AuditionOptions options) {
  if (!options.backend) options.backend = playback::default_output_backend();
  AuditionHandle handle;
  handle.slot_ = std::make_shared<AuditionRequestSlot>();
  auto [wake_tx, wake_rx] = sync::make_bounded_channel<std::monostate>(1);
  try {
    handle.thread_ = std::thread([wake = std::move(wake_rx), slot = handle.slot_, options = std::move(options)]() mutable {
      (void)set_current_thread_name("marrowline-audition");  // best effort
      try {
        run_audition_worker(std::move(wake), std::move(slot), std::move(options));
      } catch (const std::exception& e) {
        // Auditioning ends for this run; requests then go nowhere.
        log_error("audition", [&] { return fmt::format("audition worker stopped: {}", e.what()); });
      }
    });
  } catch (const std::system_error& e) {
    log_warn("audition", [&] { return fmt::format("audition worker could not start: {}", e.code().message()); });
    return handle;
  }
  handle.wake_.emplace(std::move(wake_tx));
  return handle;
}

void request_note_audition(AuditionHandle& handle, std::int32_t pitch, std::uint8_t velocity,
                           std::uint8_t technique, std::uint64_t duration_ms) {
  if (!handle.wake_) return;
  {
    std::lock_guard lock(handle.slot_->mutex);
    handle.slot_->request = AuditionRequest{duration_ms, pitch, velocity, technique};
  }
  std::monostate wake_up;
  // Full means a wake-up is already pending, which covers this request too.
  (void)handle.wake_->try_send(wake_up);
}

void stop_audition_worker(AuditionHandle& handle) {
  if (!handle.wake_) {
    if (handle.thread_.joinable()) handle.thread_.join();
    return;
  }
  {
    std::lock_guard lock(handle.slot_->mutex);
    handle.slot_->request = AuditionRequest{};
  }
  handle.wake_.reset();  // the worker sees the channel disconnected
  if (handle.thread_.joinable()) handle.thread_.join();
}

}  // namespace mln::infra
