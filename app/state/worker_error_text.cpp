#include "app/state/worker_error_text.hpp"

#include <fmt/core.h>

#include <cstdio>

#include "app/state/text_catalog.hpp"
#include "core/base/ascii_lower.hpp"
#include "core/base/unicode_trim.hpp"
#include "core/base/utf8_text.hpp"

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
