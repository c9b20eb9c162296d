/*
 * Keeps an output's audio threads at raised priority until the output is released. The worker
 * polls for a clock report, which settles the health status, then promotes the callback thread,
 * raises the sound server's client threads beside it and watches for release or a budget overrun.
 * Client threads sit in one process-wide table, counted by holder under a mutex. Apart from a
 * missing clock, every path waits for release before returning, so a failed promotion does not end
 * the output.
 */
#include "core/device/realtime_scheduling.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace mln::device {

using namespace std::chrono_literals;

// Without a ceiling this gives 100000 soft and 200000 hard; a ceiling of 50000 gives 25000 and
// 50000.
RtTimeBudget realtime_rttime_budget(std::optional<std::uint64_t> ceiling_us) noexcept {
  const std::uint64_t hard = std::min(ceiling_us.value_or(realtime_budget_ceiling_us), realtime_budget_ceiling_us);
  return RtTimeBudget{hard / 2, hard};
}

void print_audio_core_warning(const std::string& message) {
  std::fputs(fmt::format("audio-core: {}\n", message).c_str(), stderr);
}

namespace {

// The threads of a sound server's client library in this process: the ALSA
// plugin of PulseAudio feeds the server from libpulse's mainloop thread, and
// a starved one lets the server run dry however high the callback runs.
std::vector<pid_t> sound_server_client_threads() {
  std::vector<pid_t> found;
  std::error_code ec;
  // If the directory cannot be opened, the error code makes this an empty loop and no helper is
  // raised.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    // A thread may exit between the listing and this read; it is then skipped like one with
    // another name.
    if (!std::getline(comm, name) || name != "threaded-ml") continue;
    pid_t tid = 0;
    const std::string id = entry.path().filename().string();
    if (std::from_chars(id.data(), id.data() + id.size(), tid).ec == std::errc()) found.push_back(tid);
  }
  return found;
}

void warn(OutputHealth& health, std::string message) {
  print_audio_core_warning(message);
  set_health_message(health, std::move(message));
}

// Both outputs (playback and the audition voice) raise every client thread
// they find, the other output's among them; a thread is lowered only when
// the last output that raised it closes, so an audition that ends does not
// drop playback's feeder back to plain priority.
struct HeldClientThread {
  PromotedThread promoted;
  RealtimeService* service = nullptr;
  int holders = 0;
};

std::mutex client_threads_mutex;
std::map<pid_t, HeldClientThread> held_client_threads;

bool hold_client_thread(RealtimeService& service, pid_t tid, std::uint32_t frames, std::uint32_t rate) {
  const std::lock_guard lock(client_threads_mutex);
  if (auto held = held_client_threads.find(tid); held != held_client_threads.end()) {
    // Already raised, so it is only counted; the first holder's frames and rate stay in force.
    // With two outputs the count is 2, and the thread is demoted when the second one leaves.
    ++held->second.holders;
    return true;
  }
  auto promoted = service.promote(RtThreadInfo{tid, {}, ::getpid(), std::nullopt}, frames, rate);
  // Nothing is recorded on failure, and the caller must not release this thread later.
  if (!promoted) return false;
  held_client_threads.emplace(tid, HeldClientThread{std::move(*promoted), &service, 1});
  return true;
}

void release_client_thread(pid_t tid) {
  const std::lock_guard lock(client_threads_mutex);
  const auto held = held_client_threads.find(tid);
  if (held == held_client_threads.end() || --held->second.holders > 0) return;
  (void)held->second.service->demote(held->second.promoted);
  held_client_threads.erase(held);
}

void hold_promotion(ReleaseReceiver& release, OutputHealth& health, RealtimeService& service,
                    const PromotedThread& promoted, std::uint32_t frames, std::uint32_t rate) {
  // Best effort: the callback's own promotion is what is reported.
  std::vector<pid_t> helpers;
  for (const pid_t tid : sound_server_client_threads()) {
    if (hold_client_thread(service, tid, frames, rate)) helpers.push_back(tid);
  }
  // Gives the client threads back on every way out of this function, after the callback thread's
  // own demotion below.
  struct ReleaseHelpers {
    std::vector<pid_t>& helpers;
    ~ReleaseHelpers() {
      for (const pid_t tid : helpers) release_client_thread(tid);
    }
  } release_helpers{helpers};
  // Empty while the callback thread runs without a promotion; the loop then only waits for
  // release.
  std::optional<PromotedThread> current = promoted;
  int overruns = 0;
  while (!release.wait_for(10ms)) {
    if (!current || !service.budget_exceeded(*current)) continue;
    // The guard has demoted it already, before the hard limit's SIGKILL;
    // this makes it final on the service's side too.
    (void)service.demote(*current);
    current.reset();
    // With a maximum of 3, the first and second overruns lead to a new promotion and the third
    // leaves the thread at normal priority.
    if (++overruns >= realtime_overruns_max) {
      warn(health, fmt::format("realtime audio scheduling unavailable: {}", budget_exhausted_reason));
      continue;
    }
    // Starts from the original thread info, since the promotion that overran has just been
    // cleared.
    auto again = service.promote(promoted.info, frames, rate);
    if (!again) {
      warn(health, fmt::format("realtime audio scheduling unavailable: {}", again.error()));
      continue;
    }
    print_audio_core_warning(budget_overrun_notice);
    current = std::move(*again);
  }
  if (!current) return;
  if (auto done = service.demote(*current); !done) {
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
  // The temporary shared_ptr lives until this call returns, so the service outlasts the whole
  // wait.
  run_realtime_scheduling(release, std::move(request), health, *system_realtime_service());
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
    // Swaps only if the status is still ClockPending. A DeviceLost or BackendError stored in the
    // meantime stays, where a plain store would hide it.
    health->status.compare_exchange_strong(pending, static_cast<std::uint8_t>(HealthStatus::Healthy),
                                           std::memory_order_acq_rel);
    break;
  }
  const auto* thread = std::get_if<ThreadInfo>(&report);
  // The clock is fine but no thread was named, so there is nothing to promote; the output just
  // plays on until release.
  if (!thread) {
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
  // A raised nice value counts as success: it is warned about, yet still held below so that
  // demotion can restore the old value.
  if (!promoted->realtime) {
    warn(*health, fmt::format("realtime audio scheduling unavailable: {}; the audio thread runs at nice {}",
                              promoted->refusals.empty() ? "not allowed" : promoted->refusals, promoted->nice));
  }
  hold_promotion(release, *health, service, *promoted, request->buffer_frames,
                 promotion_sample_rate(request->sample_rate));
}

}  // namespace mln::device
