/*
 * Thin free functions over the Context's focus calls; beyond passing ids on, they choose the
 * by-keyboard flag of a move and add a one-frame fallback to the focus query.
 */
#include "kit/tessel/ui/focus_queries.hpp"

namespace tessel {

void request_widget_focus(Context& ctx, Id id) { ctx.request_focus(id, true); }
// Carries over the by-keyboard flag in force, so moving focus this way does not change it.
void take_focus(Context& ctx, Id id) { ctx.request_focus(id, ctx.focused_by_keyboard()); }
void focus_segment(Context& ctx, Id parent, std::uint64_t index) { take_focus(ctx, parent.with("seg", index)); }
void release_focus(Context& ctx, Id id) { ctx.surrender_focus(id); }
Id focused_widget(const Context& ctx) { return ctx.focused(); }
// The fallback counts only while nothing holds focus.
bool has_focus_or_fallback(const Context& ctx, Id id) {
  if (ctx.has_focus(id)) return true;
  return ctx.focused().is_null() && ctx.focused_last_frame() == id;
}
bool register_focus_interest(Context& ctx, Id id) {
  ctx.register_focus_interest(id);
  return ctx.has_focus(id);
}
void set_focus_keys(Context& ctx, Id id, FocusKeys keys) { ctx.set_focus_keys(id, keys); }
bool text_editor_has_focus(const Context& ctx) { return ctx.text_editor_has_focus(); }
bool widget_has_focus(const Context& ctx, Id id) { return ctx.has_focus(id); }
void surrender_focus(Context& ctx, Id id) { ctx.surrender_focus(id); }

}  // namespace tessel
