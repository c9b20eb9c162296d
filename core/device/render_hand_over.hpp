#pragma once
// The render state a device callback owns, and the box through which the
// output worker hands it over: every build attempt's callback holds a share
// of the box, and the first callback that wins the claim moves the state out,
// so a failed first build leaves it for the second.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/device/clock_monitor.hpp"

namespace mln::device {

// RenderPart: what fills the two planar block buffers (the playback renderer
// or the audition cue mixer).
template <class RenderPart>
struct DeviceRenderState {
  RenderPart render;
  std::optional<ClockMonitor> clock_monitor;  // present while the clock check runs
  std::vector<float> left;                    // block_frames samples
  std::vector<float> right;                   // block_frames samples
  std::uint16_t channels = 1;                 // at least 1
  std::uint32_t block_frames = 0;
};

// Builds the state with zeroed buffers of `block_frames`; a device channel
// count of 0 is stored as 1. Thread: output worker. Realtime-safe: no.
template <class RenderPart>
DeviceRenderState<RenderPart> make_device_render_state(RenderPart render, std::optional<ClockMonitor> monitor,
                                                       std::uint16_t channels, std::uint32_t block_frames) {
  static_assert(std::is_nothrow_move_constructible_v<RenderPart>,
                "the render part moves to the audio thread and must not throw there");
  return DeviceRenderState<RenderPart>{std::move(render),    std::move(monitor),
                                       std::vector<float>(block_frames, 0.0f),
                                       std::vector<float>(block_frames, 0.0f),
                                       std::max<std::uint16_t>(channels, 1), block_frames};
}

template <class RenderPart>
struct RenderHandOver {
  explicit RenderHandOver(DeviceRenderState<RenderPart> s) : state(std::move(s)) {}

  std::optional<DeviceRenderState<RenderPart>> state;  // empty once taken
  std::atomic<std::uint8_t> claimed{0};

  static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
};

template <class RenderPart>
std::shared_ptr<RenderHandOver<RenderPart>> make_render_hand_over(DeviceRenderState<RenderPart> state) {
  return std::make_shared<RenderHandOver<RenderPart>>(std::move(state));
}

// The claim: one compare-and-exchange; the winner moves the state out into
// `into` (which must be empty). False for a loser.
// Thread: stream. Realtime-safe: yes (a move, no allocation).
template <class RenderPart>
bool claim_render_state(RenderHandOver<RenderPart>& box,
                        std::optional<DeviceRenderState<RenderPart>>& into) noexcept {
  std::uint8_t expected = 0;
  if (!box.claimed.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return false;
  if (!box.state) return false;
  into.emplace(std::move(*box.state));
  box.state.reset();
  return true;
}

}  // namespace mln::device
