#pragma once
// The audition voice: while the user edits, each touched note sounds at once
// as a short synthesized bass tone, independent of session playback. The
// shell posts requests into a one-request slot; the thread
// "marrowline-audition" keeps only the newest, opens its own output on
// demand, synthesizes the note at the output rate and hands it to the audio
// thread as a cue. The device stays open for a while after the last note.
//
// Failures are silent by design: a note that cannot sound is skipped, and the
// next request tries the output again.
//
// Thread: the handle is used on the UI thread. Realtime-safe: no.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "core/device/backend.hpp"
#include "core/sync/bounded_channel.hpp"

namespace mln::infra {

// What the shell asks per note.
inline constexpr std::uint64_t audition_note_ms = 520;
// Technique value of an empty request slot.
inline constexpr std::uint8_t audition_slot_empty = 6;

struct AuditionRequest {
  std::uint64_t duration_ms = 0;
  std::int32_t pitch = 0;
  std::uint8_t velocity = 0;
  std::uint8_t technique = audition_slot_empty;
};

struct AuditionRequestSlot {
  std::mutex mutex;
  AuditionRequest request;  // under mutex
};

struct AuditionOptions {
  std::shared_ptr<device::AudioBackend> backend{};  // none: ALSA
  std::chrono::milliseconds start_budget{5000};     // counted device start time
  std::chrono::milliseconds idle_close{3000};       // the output closes this long after the last note
};

class AuditionHandle {
 public:
  AuditionHandle() = default;  // unavailable
  AuditionHandle(AuditionHandle&&) noexcept = default;
  AuditionHandle& operator=(AuditionHandle&& other) noexcept;
  AuditionHandle(const AuditionHandle&) = delete;
  AuditionHandle& operator=(const AuditionHandle&) = delete;
  // Stops the worker.
  ~AuditionHandle();

  bool available() const noexcept { return wake_.has_value(); }

 private:
  friend AuditionHandle start_audition_worker(AuditionOptions options);
  friend void request_note_audition(AuditionHandle& handle, std::int32_t pitch, std::uint8_t velocity,
                                    std::uint8_t technique, std::uint64_t duration_ms);
  friend void stop_audition_worker(AuditionHandle& handle);

  std::optional<sync::ChannelSender<std::monostate>> wake_;  // none: unavailable
  std::shared_ptr<AuditionRequestSlot> slot_;
  std::thread thread_;
};

// Spawns the worker; a spawn failure gives an unavailable handle (requests
// then do nothing for the rest of the run).
AuditionHandle start_audition_worker(AuditionOptions options = {});

// Overwrites the slot with the note and wakes the worker without waiting.
void request_note_audition(AuditionHandle& handle, std::int32_t pitch, std::uint8_t velocity,
                           std::uint8_t technique, std::uint64_t duration_ms);

// Empties the slot, disconnects the worker and joins it; the handle becomes
// unavailable. The worker finishes its current step and closes its output.
void stop_audition_worker(AuditionHandle& handle);

// The note length the worker plays for a requested duration: 120..900 ms
// (the synthesizer adds its release tail).
std::uint64_t audition_play_ms(std::uint64_t requested_ms) noexcept;

}  // namespace mln::infra
