// Raising the callback thread's priority without a desktop service: the
// scheduler call itself where RLIMIT_RTPRIO or CAP_SYS_NICE allow real time,
// a lower nice value where RLIMIT_NICE or CAP_SYS_NICE allow that; and the
// chain that tries them with RealtimeKit in between.

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/device/detail/budgeted_service.hpp"
#include "core/device/detail/rt_budget_guard.hpp"
#include "core/device/realtime_scheduling.hpp"

namespace mln::device {

namespace {

// Tries the scheduler directly and needs no bus. The inherited demote also releases the slot taken
// here.
class DirectRealtimeService final : public detail::BudgetedRealtimeService {
 public:
  std::expected<PromotedThread, std::string> promote(const RtThreadInfo& thread, std::uint32_t,
                                                     std::uint32_t) override {
    detail::install_rt_budget_handler();
    // Registered before the scheduler call, so that an overrun straight after promotion finds its
    // slot.
    PromotedThread promoted{thread, detail::register_promoted_thread(thread.thread_id),
                            detail::unattributed_overruns()};
    struct sched_param param {};
    param.sched_priority = static_cast<int>(realtime_priority);
    // Reset on fork keeps threads and processes created by this thread from inheriting the
    // real-time class.
    if (::syscall(SYS_sched_setscheduler, thread.thread_id, SCHED_RR | SCHED_RESET_ON_FORK, &param) != 0) {
      // Saved first, because the cleanup that follows may overwrite errno.
      const int e = errno;
      detail::unregister_promoted_thread(promoted.budget_slot);
      return std::unexpected(fmt::format("sched_setscheduler: {}", std::strerror(e)));
    }
    // The same budget as under RealtimeKit, within the process's own hard
    // limit.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_RTTIME, &limit) == 0) {
      // An unlimited hard limit is passed as no maximum; otherwise the process's own value caps
      // the budget, since raising a hard limit needs privilege.
      const RtTimeBudget budget = realtime_rttime_budget(
          limit.rlim_max == RLIM_INFINITY ? std::nullopt : std::optional<std::uint64_t>(limit.rlim_max));
      limit.rlim_cur = static_cast<rlim_t>(budget.soft_us);
      limit.rlim_max = static_cast<rlim_t>(budget.hard_us);
      if (::setrlimit(RLIMIT_RTTIME, &limit) != 0) {
        // The thread is already real-time here, so it is demoted again rather than left running
        // without the budget. errno is kept because demote makes a system call.
        const int e = errno;
        (void)demote(promoted);
        return std::unexpected(fmt::format("could not set RLIMIT_RTTIME: {}", std::strerror(e)));
      }
    }
    return promoted;
  }

};

std::expected<int, int> nice_of(pid_t tid) {
  // getpriority can return -1 as a valid nice value, so only errno tells it from a failure, and it
  // must be cleared beforehand.
  errno = 0;
  const int n = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (n == -1 && errno != 0) return std::unexpected(errno);
  return n;
}

// The fallback without real time: it changes only the nice value, so it needs neither the guard
// nor RLIMIT_RTTIME.
class RaisedNiceService final : public RealtimeService {
 public:
  std::expected<PromotedThread, std::string> promote(const RtThreadInfo& thread, std::uint32_t,
                                                     std::uint32_t) override {
    const auto current = nice_of(thread.thread_id);
    if (!current) return std::unexpected(fmt::format("getpriority: {}", std::strerror(current.error())));
    // Lower nice means higher priority, so a thread already at or below the target would gain
    // nothing or even lose priority.
    if (*current <= raised_nice) return std::unexpected(fmt::format("the thread already runs at nice {}", *current));
    // CAP_SYS_NICE allows the raised value itself; RLIMIT_NICE a floor of
    // 20 - its soft limit.
    int target = raised_nice;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(thread.thread_id), target) != 0) {
      struct rlimit limit {};
      // A floor of 20 lies above every valid nice value, so a failed getrlimit leads to the
      // refusal below.
      int floor = 20;
      if (::getrlimit(RLIMIT_NICE, &limit) == 0) {
        // A soft limit of 30 gives a floor of 20 - 30 = -10. Capping at 40 keeps the floor at -20
        // or above and the cast within int.
        floor = limit.rlim_cur == RLIM_INFINITY ? -20 : 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
      }
      // The larger value is the strongest one both bounds permit; it still has to be below the
      // current nice to be worth setting.
      target = std::max(raised_nice, floor);
      if (target >= *current) return std::unexpected(fmt::format("no nice value below {} is allowed", *current));
      if (::setpriority(PRIO_PROCESS, static_cast<id_t>(thread.thread_id), target) != 0) {
        return std::unexpected(fmt::format("setpriority: {}", std::strerror(errno)));
      }
    }
    // Slot -1 stands for no guard entry. previous_nice is what demote restores, so it must be the
    // value read before the change.
    PromotedThread promoted{thread, -1, 0};
    promoted.realtime = false;
    promoted.previous_nice = *current;
    promoted.nice = target;
    return promoted;
  }

  std::expected<void, std::string> demote(const PromotedThread& thread) override {
    // On Linux nice is kept per thread, so PRIO_PROCESS with a thread id changes that thread
    // alone.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(thread.info.thread_id), thread.previous_nice) != 0) {
      return std::unexpected(fmt::format("setpriority: {}", std::strerror(errno)));
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<RealtimeService> direct_realtime_service() {
  static const std::shared_ptr<RealtimeService> service = std::make_shared<DirectRealtimeService>();
  return service;
}

std::shared_ptr<RealtimeService> raised_nice_service() {
  static const std::shared_ptr<RealtimeService> service = std::make_shared<RaisedNiceService>();
  return service;
}

// The vector's order is the order of attempts, and its positions become service_index. Entries are
// dereferenced unchecked, so none may be null.
FirstAvailableService::FirstAvailableService(std::vector<std::shared_ptr<RealtimeService>> services)
    : services_(std::move(services)) {}

// Stops at the first success. If the first service refuses and the second accepts, service_index
// is 1 and refusals holds the first one's message; if all refuse, the messages are joined with ";
// " into the error.
std::expected<PromotedThread, std::string> FirstAvailableService::promote(const RtThreadInfo& thread,
                                                                          std::uint32_t frames, std::uint32_t rate) {
  std::string refusals;
  for (std::size_t i = 0; i < services_.size(); ++i) {
    auto promoted = services_[i]->promote(thread, frames, rate);
    if (promoted) {
      // demote and budget_exceeded use this index to reach the service that did the promotion.
      promoted->service_index = i;
      promoted->refusals = std::move(refusals);
      return promoted;
    }
    if (!refusals.empty()) refusals += "; ";
    refusals += promoted.error();
  }
  // Reached with an empty string when the list has no services, so the caller still gets a
  // message.
  if (refusals.empty()) refusals = "no way to raise the priority";
  return std::unexpected(std::move(refusals));
}

std::expected<void, std::string> FirstAvailableService::demote(const PromotedThread& thread) {
  // An index outside the list is answered with an error instead of an out-of-range access.
  if (thread.service_index >= services_.size()) return std::unexpected(std::string("not promoted here"));
  return services_[thread.service_index]->demote(thread);
}

bool FirstAvailableService::budget_exceeded(const PromotedThread& thread) {
  return thread.service_index < services_.size() && services_[thread.service_index]->budget_exceeded(thread);
}

// Real time by direct call comes first, then through the bus, and the nice value last, as it gives
// no real-time class.
std::shared_ptr<RealtimeService> system_realtime_service() {
  static const std::shared_ptr<RealtimeService> service = std::make_shared<FirstAvailableService>(
      std::vector{direct_realtime_service(), realtime_kit_service(), raised_nice_service()});
  return service;
}

}  // namespace mln::device
