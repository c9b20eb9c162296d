#pragma once
// What every service that raises a thread to a real-time class shares: the
// thread was registered with the SIGXCPU guard on promotion, so demotion
// unregisters it, and an overrun is read from the guard.

#include <cstring>
#include <expected>
#include <string>

#include "core/device/detail/rt_budget_guard.hpp"
#include "core/device/realtime_scheduling.hpp"

namespace mln::device::detail {

class BudgetedRealtimeService : public RealtimeService {
 public:
  std::expected<void, std::string> demote(const PromotedThread& thread) override {
    unregister_promoted_thread(thread.budget_slot);
    if (const int e = demote_thread(thread.info.thread_id); e != 0) {
      return std::unexpected(std::string(std::strerror(e)));
    }
    return {};
  }

  bool budget_exceeded(const PromotedThread& thread) override {
    return promoted_thread_overran(thread.budget_slot) || unattributed_overruns() > thread.budget_generation;
  }
};

}  // namespace mln::device::detail
