#pragma once
// Short messages in the top-right corner: at most four at once, each gone
// once its age in whole seconds exceeds 5 (seen for up to 6 s).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mln::app {

struct EditorApp;

enum class ToastLevel : std::uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3 };

inline constexpr std::size_t kMaxToasts = 4;
inline constexpr std::int64_t kToastMaxAgeSeconds = 5;

struct ToastEntry {
  std::uint64_t id = 0;
  std::string text;
  ToastLevel level = ToastLevel::Info;
  std::chrono::steady_clock::time_point created;
};

// What views see of a toast.
struct ToastView {
  std::string text;
  std::uint64_t id = 0;
  ToastLevel level = ToastLevel::Info;

  friend bool operator==(const ToastView&, const ToastView&) = default;
};

void push_toast(EditorApp& app, std::string text, ToastLevel level);
void expire_toasts(EditorApp& app);
void dismiss_toast(EditorApp& app, std::uint64_t id);

// When the oldest toast goes, from now; none without toasts. The frame loop
// asks for a repaint then, since the window sleeps without input.
std::optional<std::chrono::steady_clock::duration> next_toast_expiry(const EditorApp& app);

}  // namespace mln::app
