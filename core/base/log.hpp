#pragma once
// The logging facade: a level, a target (the component, "codec",
// "worker"), and a message built lazily only when the record is kept.
//
//   mln::log_warn("codec", [&] { return fmt::format("skipped {} packets", n); });
//
// Records go to one sink: standard error by default (level from the
// MARROWLINE_LOG variable: trace, debug, info, warn, error or off; warn when
// unset), or a LogCapture while a test holds one.
//
// Not for the audio thread: building a message allocates.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mln {

enum class LogLevel { Trace, Debug, Info, Warn, Error, Off };

std::string_view to_string(LogLevel level) noexcept;

struct LogRecord {
  LogLevel level;
  std::string target;
  std::string message;
};

bool log_enabled(LogLevel level) noexcept;
void log_write(LogLevel level, std::string_view target, std::string message);

template <class MakeMessage>
void log(LogLevel level, std::string_view target, MakeMessage&& make) {
  if (log_enabled(level)) log_write(level, target, std::string(std::forward<MakeMessage>(make)()));
}

template <class M> void log_trace(std::string_view t, M&& m) { log(LogLevel::Trace, t, std::forward<M>(m)); }
template <class M> void log_debug(std::string_view t, M&& m) { log(LogLevel::Debug, t, std::forward<M>(m)); }
template <class M> void log_info(std::string_view t, M&& m) { log(LogLevel::Info, t, std::forward<M>(m)); }
template <class M> void log_warn(std::string_view t, M&& m) { log(LogLevel::Warn, t, std::forward<M>(m)); }
template <class M> void log_error(std::string_view t, M&& m) { log(LogLevel::Error, t, std::forward<M>(m)); }

// While alive, every record of any level goes here instead of standard error.
// One capture at a time; thread-safe.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  // True when a record of `target` contains `fragment`.
  bool contains(std::string_view target, std::string_view fragment) const;
};

}  // namespace mln
