#pragma once
// Real-time priority for the device callback thread. After a positive clock
// verdict the output worker raises the callback thread's priority, on any
// device: a busy machine otherwise starves it and the output runs dry. It
// tries the scheduler itself (where RLIMIT_RTPRIO or CAP_SYS_NICE allow), the
// desktop's real-time scheduling service (RealtimeKit over the D-Bus system
// bus), and last a raised nice value; playback runs on without any of them.
// The thread is demoted again when the output is released.
//
// Contents
//   PromotedThread, RealtimeService, realtime_kit_service
//   direct_realtime_service, raised_nice_service, FirstAvailableService,
//   system_realtime_service
//   RtTimeBudget, realtime_rttime_budget, promotion_sample_rate
//   run_realtime_scheduling      the output worker's last step

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/device/clock_monitor.hpp"
#include "core/device/output_health.hpp"
#include "core/device/release_channel.hpp"

namespace mln::device {

struct PromotedThread {
  RtThreadInfo info;
  int budget_slot = -1;                 // the SIGXCPU guard's registration
  std::uint64_t budget_generation = 0;  // unattributed overruns seen at promotion
  bool realtime = true;                 // false: only a raised nice value
  int previous_nice = 0;                // restored on demotion of a raised nice value
  int nice = 0;                         // the raised nice value
  std::size_t service_index = 0;        // which service of a FirstAvailableService promoted
  std::string refusals{};               // why the services tried before it refused
};

class RealtimeService {
 public:
  virtual ~RealtimeService() = default;
  // Gives the thread real-time priority for a callback of `frames` at `rate`.
  virtual std::expected<PromotedThread, std::string> promote(const RtThreadInfo& thread, std::uint32_t frames,
                                                             std::uint32_t rate) = 0;
  // Back to normal time-sharing (reset on fork, priority 0).
  virtual std::expected<void, std::string> demote(const PromotedThread& thread) = 0;
  // True once the thread overran its real-time budget (SIGXCPU).
  virtual bool budget_exceeded(const PromotedThread&) { return false; }
};

// RealtimeKit on the system bus (DBUS_SYSTEM_BUS_ADDRESS is honoured). Every
// call waits at most 500 ms for its reply, so a hung bus cannot hold up a stop.
std::shared_ptr<RealtimeService> realtime_kit_service();

// SCHED_RR through sched_setscheduler; refused without RLIMIT_RTPRIO or
// CAP_SYS_NICE.
std::shared_ptr<RealtimeService> direct_realtime_service();

// A nice value of raised_nice, or as low as RLIMIT_NICE allows; refused when
// that is no higher than the thread's own.
std::shared_ptr<RealtimeService> raised_nice_service();

// Tries its services in order; the first that promotes is the one that
// demotes. Fails with every refusal when none promotes.
class FirstAvailableService final : public RealtimeService {
 public:
  explicit FirstAvailableService(std::vector<std::shared_ptr<RealtimeService>> services);
  std::expected<PromotedThread, std::string> promote(const RtThreadInfo& thread, std::uint32_t frames,
                                                     std::uint32_t rate) override;
  std::expected<void, std::string> demote(const PromotedThread& thread) override;
  bool budget_exceeded(const PromotedThread& thread) override;

 private:
  std::vector<std::shared_ptr<RealtimeService>> services_;
};

// The scheduler directly, then RealtimeKit, then a raised nice value.
std::shared_ptr<RealtimeService> system_realtime_service();

inline constexpr std::uint32_t realtime_priority = 10;
inline constexpr int raised_nice = -11;
inline constexpr int realtime_reply_timeout_ms = 500;

// RLIMIT_RTTIME for a promoted thread, in µs. RealtimeKit insists on a hard
// limit of at most its RTTimeUSecMax (200 ms unless configured); the soft
// limit is half of it, so the SIGXCPU guard demotes a runaway thread well
// before the kernel's SIGKILL at the hard limit. A callback that is held up
// once by a page fault or a cold cache stays far below either.
struct RtTimeBudget {
  std::uint64_t soft_us = 0;
  std::uint64_t hard_us = 0;
  friend bool operator==(const RtTimeBudget&, const RtTimeBudget&) = default;
};
inline constexpr std::uint64_t realtime_budget_ceiling_us = 200'000;
// ceiling: the service's RTTimeUSecMax, or the process's own hard limit
// (none: unlimited); never above realtime_budget_ceiling_us.
RtTimeBudget realtime_rttime_budget(std::optional<std::uint64_t> ceiling_us) noexcept;

// Overruns after which an output's callback is left at normal priority
// until the next start of output: a thread that keeps overrunning loops.
inline constexpr int realtime_overruns_max = 3;

// The rate given to promotion: at least 8000, so the budget never divides by 0.
constexpr std::uint32_t promotion_sample_rate(std::uint32_t rate) noexcept { return rate < 8000 ? 8000 : rate; }

inline constexpr const char* budget_exhausted_reason = "the audio thread used up its real-time budget";
// Logged on an overrun after which the thread is promoted again.
inline constexpr const char* budget_overrun_notice =
    "the audio thread overran its real-time budget once; it keeps its real-time priority";

// Without a request: waits for release. With one: polls the clock report
// every 10 ms; NoClock sets status 3 and returns at once (the caller drops
// the stream); a positive verdict turns status 4 into 0 and promotes the
// callback thread until release (system_realtime_service unless one is
// given). An overrun of the real-time budget is logged and the thread is
// promoted again, up to realtime_overruns_max times. A promotion that fails
// or is only a raised nice value, and a failed demotion, are printed as
// "audio-core: {}" and left in the health message.
// Thread: output worker. Realtime-safe: no.
void run_realtime_scheduling(ReleaseReceiver& release, std::optional<RealtimeRequest> request,
                             const std::shared_ptr<OutputHealth>& health);
void run_realtime_scheduling(ReleaseReceiver& release, std::optional<RealtimeRequest> request,
                             const std::shared_ptr<OutputHealth>& health, RealtimeService& service);

// Prints "audio-core: {}\n" to standard error.
void print_audio_core_warning(const std::string& message);

}  // namespace mln::device
