#include "app/state/worker_error_text.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <optional>
#include <string>

#include "core/base/ascii_lower.hpp"
#include "core/base/unicode_trim.hpp"
#include "core/base/utf8_text.hpp"

namespace mln::app {
namespace {

struct KnownCause {
  std::string_view english;
  std::string_view chinese;
};

constexpr KnownCause kRuntimeMissing{
    "Local AI runtime (ONNX Runtime) could not be loaded. Please reinstall Marrowline to restore the "
    "runtime library.",
    "本地 AI 运行库 (ONNX Runtime) 加载失败，请重新安装 Marrowline 以修复运行库完整性。"};
constexpr KnownCause kBasicPitchMissing{"Basic Pitch AI model file is missing from application resources.",
                                        "缺少本地 Basic Pitch AI 模型文件。"};
constexpr KnownCause kCrepeMissing{"CREPE AI model file is missing from application resources.",
                                   "缺少本地 CREPE AI 模型文件。"};
constexpr KnownCause kCancelled{"Operation cancelled.", "操作已取消。"};

const KnownCause* known_cause(std::string_view message) {
  const std::string m = ascii_lower(message);
  const auto has = [&](std::string_view part) { return m.find(part) != std::string::npos; };
  if (has("onnx runtime") || has("libonnxruntime") || has("onnxruntime.dll")) return &kRuntimeMissing;
  if (has("basic pitch") && has("missing")) return &kBasicPitchMissing;
  if (has("crepe") && has("missing")) return &kCrepeMissing;
  if (has("operation cancelled") || has("cancelled")) return &kCancelled;
  return nullptr;
}

// The engine's refusal of a recording past the length bound, in Chinese:
// "This recording is {} long; Marrowline opens recordings of up to {} on
// this machine." or "… is longer than {}; …", lengths "10 h 0 min" or
// "45 min".
std::optional<std::string> chinese_length_refusal(std::string_view message) {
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
  const auto chinese_units = [](std::string_view text) {
    std::string out(text);
    if (const auto h = out.find(" h "); h != std::string::npos) out.replace(h, 3, " 小时 ");
    if (out.ends_with(" min")) out.replace(out.size() - 4, 4, " 分钟");
    return out;
  };
  constexpr std::string_view kLonger = "longer than ";
  constexpr std::string_view kLong = " long";
  if (length.starts_with(kLonger)) {
    return fmt::format("这段录音超过 {}；Marrowline 在这台电脑上最多可打开 {}的录音。",
                       chinese_units(length.substr(kLonger.size())), chinese_units(limit));
  }
  if (!length.ends_with(kLong)) return std::nullopt;
  return fmt::format("这段录音长 {}；Marrowline 在这台电脑上最多可打开 {}的录音。",
                     chinese_units(length.substr(0, length.size() - kLong.size())),
                     chinese_units(limit));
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
  if (const KnownCause* cause = known_cause(message)) {
    return std::string(service::locale_uses_chinese_texts(locale) ? cause->chinese : cause->english);
  }
  if (service::locale_uses_chinese_texts(locale)) {
    if (auto refusal = chinese_length_refusal(message)) return std::move(*refusal);
  }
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
