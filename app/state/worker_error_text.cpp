#include "app/state/worker_error_text.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app/state/text_catalog.hpp"
#include "core/base/ascii_lower.hpp"
#include "core/base/unicode_trim.hpp"
#include "core/base/utf8_text.hpp"
#include "kit/tessel/i18n/catalog.hpp"

namespace mln::app {
namespace {

// The catalogue key of the fixed sentence a known cause shows; empty for any other message.
std::string_view known_cause(std::string_view message) {
  const std::string m = ascii_lower(message);
  const auto has = [&](std::string_view part) { return m.find(part) != std::string::npos; };
  if (has("onnx runtime") || has("libonnxruntime") || has("onnxruntime.dll")) return "worker_error.runtime";
  if (has("basic pitch") && has("missing")) return "worker_error.basic_pitch_missing";
  if (has("crepe") && has("missing")) return "worker_error.crepe_missing";
  if (has("operation cancelled") || has("cancelled")) return "worker_error.cancelled";
  return {};
}

// The engine's refusal of a recording past the length bound ("This recording
// is {} long; Marrowline opens recordings of up to {} on this machine." or
// "… is longer than {}; …", lengths "10 h 0 min" or "45 min") in the
// active language; nothing for any other message.
std::optional<std::string> length_refusal_text(std::string_view message, service::AppLocale locale) {
  constexpr std::string_view kStart = "This recording is ";
  constexpr std::string_view kMiddle = "; Marrowline opens recordings of up to ";
  constexpr std::string_view kEnd = " on this machine.";
  const auto start = message.find(kStart);
  if (start == std::string_view::npos) return std::nullopt;
  const std::string_view rest = message.substr(start + kStart.size());
  const auto middle = rest.find(kMiddle);
  if (middle == std::string_view::npos) return std::nullopt;
  std::string_view length = rest.substr(0, middle);
  std::string_view limit = rest.substr(middle + kMiddle.size());
  const auto end = limit.find(kEnd);
  if (end == std::string_view::npos) return std::nullopt;
  limit = limit.substr(0, end);
  const auto local_units = [&](std::string_view text) {
    std::string out(text);
    if (const auto h = out.find(" h "); h != std::string::npos) {
      out.replace(h, 3, fmt::format(" {} ", app_text(locale, "duration.hours")));
    }
    if (out.ends_with(" min")) out.replace(out.size() - 3, 3, app_text(locale, "duration.minutes"));
    return out;
  };
  constexpr std::string_view kLonger = "longer than ";
  constexpr std::string_view kLong = " long";
  std::string_view key;
  if (length.starts_with(kLonger)) {
    key = "worker_error.recording_longer_than";
    length.remove_prefix(kLonger.size());
  } else if (length.ends_with(kLong)) {
    key = "worker_error.recording_too_long";
    length.remove_suffix(kLong.size());
  } else {
    return std::nullopt;
  }
  const std::string text(app_text(locale, key));
  return tessel::fill_placeholder(tessel::fill_placeholder(text, "length", local_units(length)), "limit",
                                  local_units(limit));
}

// The first `limit` code points of valid UTF-8, and whether more follow.
std::string_view first_code_points(std::string_view text, std::size_t limit, bool& truncated) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    if (count == limit) {
      truncated = true;
      return text.substr(0, i);
    }
    ++count;
  }
  truncated = false;
  return text;
}

}  // namespace

std::string worker_error_text(std::string_view message, service::AppLocale locale) {
  std::fprintf(stderr, "[marrowline] worker error: %.*s\n", static_cast<int>(message.size()), message.data());
  if (const std::string_view cause = known_cause(message); !cause.empty()) return std::string(app_text(locale, cause));
  if (auto refusal = length_refusal_text(message, locale)) return std::move(*refusal);
  // The search list after "Searched:" is for the log, not the toast.
  std::string_view head = message.substr(0, message.find("Searched:"));
  head = head.substr(0, head.find('\n'));
  const std::string text = utf8_lossy(head);
  const std::string_view trimmed = trim_unicode_white_space(text);
  bool truncated = false;
  std::string out(first_code_points(trimmed, kWorkerErrorTextLimit, truncated));
  if (truncated) out += "…";
  return out;
}

}  // namespace mln::app
