/*
 * Converts the view's toasts into kit toasts, shows them as one stack, and turns close clicks into
 * DismissToast actions. The toast itself leaves when the view no longer lists it.
 */
#include "app/views/shell/toast_stack.hpp"

#include <fmt/format.h>

#include "app/state/text_catalog.hpp"
#include "kit/tessel/components/toast_stack.hpp"

namespace mln::app {

void draw_toasts(tessel::Context& ctx, const FrameView& view, std::vector<AppAction>& actions) {
  if (view.toasts_view.empty()) return;
  std::vector<tessel::Toast> toasts;
  toasts.reserve(view.toasts_view.size());
  for (const ToastView& t : view.toasts_view) {
    tessel::Toast toast;
    toast.message = t.text;
    toast.id = tessel::Id::from_text(fmt::format("mr-toast-{}", t.id)).value();
    // Shifts by one, so level 0 becomes tone 1; the two enums must keep matching orders.
    toast.tone = static_cast<tessel::NoticeTone>(static_cast<std::uint8_t>(t.level) + 1);
    toast.dismissible = true;
    toasts.push_back(std::move(toast));
  }
  tessel::ToastStack stack;
  stack.id = tessel::Id::from_text("mr-toast-stack");
  stack.dismiss_label = std::string(app_text(view.locale, "common.close"));
  stack.max_width = 328.0f;
  stack.placement = tessel::ToastPlacement::TopRight;
  for (const tessel::ToastEvent& e : tessel::show_toast_stack(ctx, stack, toasts)) {
    // The event's index counts in `toasts`, which was filled in the order of toasts_view, so it
    // finds the view's id.
    if (e.kind != tessel::toast_close_clicked || e.index >= view.toasts_view.size()) continue;
    push_action(actions, actions::DismissToast{view.toasts_view[e.index].id});
  }
}

}  // namespace mln::app
