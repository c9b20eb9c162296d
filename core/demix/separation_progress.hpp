#pragma once
// Progress and cancellation of one separation call.
//
// Events of a successful run, n segments:
//   stage 2 (verification) 0.22, then 0.28 once the model is verified
//   stage 3 (session)      0.30 before the session is built, 0.38 after
//   stage 4 (segments)     0.4 + 0.46 i / n after segment i, with i / n
//   stage 5 (assembly)     0.9
//   stage 6 (done)         1.0
// Once the token is cancelled nothing more is delivered.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/cancel/cancellation_token.hpp"

namespace mln::demix {

namespace stage {
inline constexpr std::uint8_t verification = 2;
inline constexpr std::uint8_t session = 3;
inline constexpr std::uint8_t segments = 4;
inline constexpr std::uint8_t assembly = 5;
inline constexpr std::uint8_t done = 6;
}  // namespace stage

struct ProgressEvent {
  std::optional<std::uint64_t> completed = std::nullopt;  // segments done
  std::optional<std::uint64_t> total = std::nullopt;      // segments in all
  float fraction = 0.0f;                                  // 0 to 1
  std::uint8_t stage = stage::verification;

  friend bool operator==(const ProgressEvent&, const ProgressEvent&) = default;
};

// Called synchronously on the separating thread; shared by the caller.
using ProgressSink = std::shared_ptr<const std::function<void(const ProgressEvent&)>>;

struct SeparationContext {
  ProgressSink sink = nullptr;
  std::optional<cancel::CancellationToken> token = std::nullopt;
  // Called once on the separating thread, after the session is built and
  // before the first segment: the runtime's buffers reach their peak in that
  // segment, and a caller may hold its own peak apart from it.
  std::function<void()> before_first_segment = nullptr;

  bool cancelled() const noexcept { return token && token->is_cancelled(); }
};

// Delivers the event unless the token is cancelled or there is no sink.
void report_separation_progress(const SeparationContext& context, const ProgressEvent& event);

// The per-frame loops poll the token at frames 0, 16384, 32768, ...
inline constexpr std::uint64_t kCancelPollFrames = 16384;

}  // namespace mln::demix
