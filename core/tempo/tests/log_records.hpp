#pragma once
// The captured log records of one target, as (level, text) pairs, so a test
// compares a whole sequence at once.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/log.hpp"

namespace mln::tempo::testing {

using Line = std::pair<LogLevel, std::string>;

inline std::vector<Line> lines_of(const LogCapture& capture, std::string_view target) {
  std::vector<Line> out;
  for (const LogRecord& r : capture.records()) {
    if (r.target == target) out.emplace_back(r.level, r.message);
  }
  return out;
}

inline Line debug(std::string text) { return {LogLevel::Debug, std::move(text)}; }
inline Line warn(std::string text) { return {LogLevel::Warn, std::move(text)}; }

}  // namespace mln::tempo::testing
