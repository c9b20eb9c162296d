/*
 * Sends log messages to stderr, or into a list in memory while a LogCapture is active. Both routes
 * share one process-wide Sink, whose mutex guards the list and keeps writers apart. log_write does
 * not test the level itself, so filtering depends on asking log_enabled first.
 */
#include "core/base/log.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

namespace mln {
namespace {

// Names are matched exactly, in lower case; an unset or unknown value gives Warn.
LogLevel level_from_environment() {
  const char* v = std::getenv("MARROWLINE_LOG");
  if (v == nullptr) return LogLevel::Warn;
  const std::string_view s(v);
  if (s == "trace") return LogLevel::Trace;
  if (s == "debug") return LogLevel::Debug;
  if (s == "info") return LogLevel::Info;
  if (s == "error") return LogLevel::Error;
  if (s == "off") return LogLevel::Off;
  return LogLevel::Warn;
}

struct Sink {
  std::mutex mutex;
  std::atomic<bool> capturing{false};
  std::vector<LogRecord> captured;
  LogLevel threshold = level_from_environment();
};

// Built on first use, so the environment is read once and later changes to it have no effect.
Sink& sink() {
  static Sink s;
  return s;
}

}  // namespace

std::string_view to_string(LogLevel level) noexcept {
  switch (level) {
    case LogLevel::Trace: return "TRACE";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Off: return "OFF";
  }
  return "?";
}

bool log_enabled(LogLevel level) noexcept {
  Sink& s = sink();
  // With the threshold at Off, the >= below would otherwise let Off through.
  if (level == LogLevel::Off) return false;
  // A capture takes levels below the threshold too, so what it records does not depend on the
  // environment.
  return s.capturing.load(std::memory_order_relaxed) || level >= s.threshold;
}

void log_write(LogLevel level, std::string_view target, std::string message) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.capturing.load(std::memory_order_relaxed)) {
    s.captured.push_back(LogRecord{level, std::string(target), std::move(message)});
    return;
  }
  fmt::print(stderr, "[{} {}] {}\n", to_string(level), target, message);
}

LogCapture::LogCapture() {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  s.captured.clear();
  s.capturing.store(true, std::memory_order_relaxed);
}

LogCapture::~LogCapture() {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  s.capturing.store(false, std::memory_order_relaxed);
  s.captured.clear();
}

std::vector<LogRecord> LogCapture::records() const {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  // The copy is made under the lock, so callers such as contains can go through it while other
  // threads log.
  return s.captured;
}

bool LogCapture::contains(std::string_view target, std::string_view fragment) const {
  for (const LogRecord& r : records()) {
    if (r.target == target && r.message.find(fragment) != std::string::npos) return true;
  }
  return false;
}

}  // namespace mln
