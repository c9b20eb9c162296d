/*
 * Chooses the toast text for a worker failure. Both entry points log the raw message first, so the
 * wording may drop detail that stays readable on standard error. A cancellation or a refusal is
 * worded from the failure's kind and values; whatever is left goes to message_text, which tries
 * the known causes and then shortens the message. Nothing is kept between calls.
 */
#include "app/state/worker_error_text.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <optional>
#include <string>
#include <variant>

#include "app/state/text_catalog.hpp"
#include "core/base/ascii_lower.hpp"
#include "core/base/unicode_trim.hpp"
#include "core/base/utf8_text.hpp"
#include "kit/tessel/i18n/catalog.hpp"

namespace mln::app {
namespace {

// The first `limit` code points of valid UTF-8, and whether more follow.
std::string_view first_code_points(std::string_view text, std::size_t limit, bool& truncated) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A UTF-8 continuation byte has the top bits 10 and adds no code point, so a cut lands on a
    // lead byte. With limit 2, "aéb" has lead bytes at 0, 1 and 3: at index 3 the count is already
    // 2, and the first 3 bytes, "aé", are returned as truncated.
    if ((c & 0xC0) == 0x80) continue;
    if (count == limit) {
      truncated = true;
      return text.substr(0, i);
    }
    ++count;
  }
  // Reached also when the text has exactly `limit` code points: nothing follows them, so it is not
  // truncated.
  truncated = false;
  return text;
}

// The catalogue key of the fixed sentence a known cause shows; empty for any
// other message. Cancellation is known by the failure's kind, never by its
// text: a file may well be called "cancelled.wav".
std::string_view known_cause(std::string_view message) {
  // Lowered once here, so the parts searched for below must be written in lower case. The order
  // matters: a message naming the runtime gets that sentence even if it also says a model is
  // missing.
  const std::string m = ascii_lower(message);
  const auto has = [&](std::string_view part) { return m.find(part) != std::string::npos; };
  if (has("onnx runtime") || has("libonnxruntime") || has("onnxruntime.dll")) return "worker_error.runtime";
  if (has("basic pitch") && has("missing")) return "worker_error.basic_pitch_missing";
  if (has("crepe") && has("missing")) return "worker_error.crepe_missing";
  return {};
}

// "1 h 41 min", "45 min" with the language's units.
std::string length_text(std::uint64_t seconds, service::AppLocale locale) {
  // Whole minutes, rounded down: 6119 s gives 101 minutes, shown as 1 hour and 41 minutes.
  const std::uint64_t minutes = seconds / 60;
  const std::string_view min = app_text(locale, "duration.minutes");
  if (minutes < 60) return fmt::format("{} {}", minutes, min);
  return fmt::format("{} {} {} {}", minutes / 60, app_text(locale, "duration.hours"), minutes % 60, min);
}

std::string text_of(const infra::RecordingTooLong& over, service::AppLocale locale) {
  const std::string limit = length_text(over.limit_seconds, locale);
  if (over.measure == infra::RecordingTooLong::Measure::Memory) {
    return tessel::fill_placeholder(
        tessel::fill_placeholder(app_text(locale, "worker_error.recording_memory"), "size",
                                 infra::recording_size_text(over.limit_bytes)),
        "limit", limit);
  }
  return tessel::fill_placeholder(app_text(locale, "worker_error.recording_longer_than"), "limit", limit);
}

std::string text_of(const infra::RecordingHoldsNoAudio& none, service::AppLocale locale) {
  return tessel::fill_placeholder(app_text(locale, "worker_error.no_audio"), "file", none.file_name);
}

void log_failure(std::string_view message) {
  std::fprintf(stderr, "[marrowline] worker error: %.*s\n", static_cast<int>(message.size()), message.data());
}

std::string message_text(std::string_view message, service::AppLocale locale) {
  // Looks at the whole message before it is cut, so a cause named on a later line or in the search
  // list still counts.
  if (const std::string_view cause = known_cause(message); !cause.empty()) return std::string(app_text(locale, cause));
  // The search list after "Searched:" is for the log, not the toast.
  std::string_view head = message.substr(0, message.find("Searched:"));
  // Without a line break find gives npos, and substr then keeps everything.
  head = head.substr(0, head.find('\n'));
  // Made valid UTF-8 before counting, which first_code_points relies on; the named string also
  // keeps the bytes alive for the view below.
  const std::string text = utf8_lossy(head);
  const std::string_view trimmed = trim_unicode_white_space(text);
  bool truncated = false;
  std::string out(first_code_points(trimmed, kWorkerErrorTextLimit, truncated));
  // The ellipsis comes on top of the limit, so a cut text has one code point more than
  // kWorkerErrorTextLimit.
  if (truncated) out += "…";
  return out;
}

}  // namespace

std::string decode_refusal_text(const infra::DecodeRefusal& refusal, service::AppLocale locale) {
  // Overload resolution picks the sentence: a new alternative in DecodeRefusal needs its own
  // text_of.
  return std::visit([&](const auto& r) { return text_of(r, locale); }, refusal);
}

std::string worker_error_text(const service::events::Failed& failure, service::AppLocale locale) {
  log_failure(failure.message);
  using service::events::FailureKind;
  if (failure.kind == FailureKind::Cancelled) return std::string(app_text(locale, "worker_error.cancelled"));
  // A refusal that carries no value falls through to its message text.
  if (failure.kind == FailureKind::Refused && failure.refusal) return decode_refusal_text(*failure.refusal, locale);
  return message_text(failure.message, locale);
}

std::string worker_error_text(std::string_view message, service::AppLocale locale) {
  log_failure(message);
  return message_text(message, locale);
}

}  // namespace mln::app
