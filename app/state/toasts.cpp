/*
 * Keeps the app's list of toasts and a display copy of it, which is rebuilt from the list so that
 * the two stay in step. New toasts go to the back, so the oldest sits at the front and is dropped
 * first when the list is too long. Ages are measured on the app's own clock.
 */
#include "app/state/toasts.hpp"

#include <algorithm>

#include "app/state/editor_app.hpp"

namespace mln::app {
namespace {

void rebuild_toasts_view(EditorApp& app) {
  app.toasts_view.clear();
  for (const ToastEntry& t : app.toasts) app.toasts_view.push_back(ToastView{t.text, t.id, t.level});
}

// Whole seconds since `created`; a creation time in the future counts as 0.
std::int64_t age_seconds(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point created) {
  if (created > now) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(now - created).count();
}

}  // namespace

void push_toast(EditorApp& app, std::string text, ToastLevel level) {
  const std::uint64_t id = app.toast_counter;
  // Stays at the maximum instead of wrapping to 0, so numbering does not start over.
  app.toast_counter = id == UINT64_MAX ? id : id + 1;
  app.toasts.push_back(ToastEntry{id, std::move(text), level, app.now()});
  while (app.toasts.size() > kMaxToasts) app.toasts.erase(app.toasts.begin());
  rebuild_toasts_view(app);
}

void expire_toasts(EditorApp& app) {
  const auto now = app.now();
  const std::size_t before = app.toasts.size();
  // Ages are cut to whole seconds: at 5.9 s the age is 5 and the toast stays, at 6.0 s it goes.
  std::erase_if(app.toasts, [&](const ToastEntry& t) { return age_seconds(now, t.created) > kToastMaxAgeSeconds; });
  if (app.toasts.size() != before) rebuild_toasts_view(app);
}

void dismiss_toast(EditorApp& app, std::uint64_t id) {
  std::erase_if(app.toasts, [&](const ToastEntry& t) { return t.id == id; });
  rebuild_toasts_view(app);
}

std::optional<std::chrono::steady_clock::duration> next_toast_expiry(const EditorApp& app) {
  if (app.toasts.empty()) return std::nullopt;
  const auto now = app.now();
  std::optional<std::chrono::steady_clock::duration> soonest;
  for (const ToastEntry& t : app.toasts) {
    // Gone once its whole-second age passes 5, that is 6 s after creation.
    const auto due = t.created + std::chrono::seconds(kToastMaxAgeSeconds + 1);
    // An overdue toast gives a wait of zero, not a negative one.
    const auto left = due > now ? due - now : std::chrono::steady_clock::duration::zero();
    if (!soonest || left < *soonest) soonest = left;
  }
  return soonest;
}

}  // namespace mln::app
