#include "core/device/realtime_scheduling.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <variant>

namespace mln::device {

using namespace std::chrono_literals;

std::uint64_t realtime_budget_us(std::uint32_t frames, std::uint32_t rate) noexcept {
  const std::uint64_t r = rate == 0 ? 1 : rate;
  const std::uint64_t f = frames == 0 ? r / 20 : frames;
  return f * 1'000'000u / r;
}

void print_audio_core_warning(const std::string& message) {
  std::fputs(fmt::format("audio-core: {}\n", message).c_str(), stderr);
}

namespace {

void warn(OutputHealth& health, std::string message) {
  print_audio_core_warning(message);
  set_health_message(health, std::move(message));
}

void hold_promotion(ReleaseReceiver& release, OutputHealth& health, RealtimeService& service,
                    const PromotedThread& promoted) {
  bool demoted = false;
  while (!release.wait_for(10ms)) {
    if (demoted || !service.budget_exceeded(promoted)) continue;
    // Demote before the hard limit's SIGKILL can end the program.
    (void)service.demote(promoted);
    demoted = true;
    warn(health, fmt::format("realtime audio scheduling unavailable: {}", budget_exhausted_reason));
  }
  if (demoted) return;
  if (auto done = service.demote(promoted); !done) {
    warn(health, fmt::format("could not release realtime audio scheduling: {}", done.error()));
  }
}

}  // namespace

void run_realtime_scheduling(ReleaseReceiver& release, std::optional<RealtimeRequest> request,
                             const std::shared_ptr<OutputHealth>& health) {
  if (!request) {
    release.wait();
    return;
  }
  run_realtime_scheduling(release, std::move(request), health, *realtime_kit_service());
}

void run_realtime_scheduling(ReleaseReceiver& release, std::optional<RealtimeRequest> request,
                             const std::shared_ptr<OutputHealth>& health, RealtimeService& service) {
  if (!request || !request->report_slot) {
    release.wait();
    return;
  }
  ClockReport report;
  for (;;) {
    if (release.wait_for(10ms)) return;
    report = take_clock_report(*request->report_slot);
    if (std::holds_alternative<std::monostate>(report)) continue;
    if (std::holds_alternative<NoClock>(report)) {
      health->status.store(static_cast<std::uint8_t>(HealthStatus::NoPlaybackClock), std::memory_order_release);
      return;
    }
    std::uint8_t pending = static_cast<std::uint8_t>(HealthStatus::ClockPending);
    health->status.compare_exchange_strong(pending, static_cast<std::uint8_t>(HealthStatus::Healthy),
                                           std::memory_order_acq_rel);
    break;
  }
  const auto* thread = std::get_if<ThreadInfo>(&report);
  if (!thread || !request->direct_hw) {
    release.wait();
    return;
  }
  auto promoted =
      service.promote(thread->info, request->buffer_frames, promotion_sample_rate(request->sample_rate));
  if (!promoted) {
    warn(*health, fmt::format("realtime audio scheduling unavailable: {}", promoted.error()));
    release.wait();
    return;
  }
  hold_promotion(release, *health, service, *promoted);
}

}  // namespace mln::device
