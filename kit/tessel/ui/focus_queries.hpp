#pragma once
// Keyboard focus as the kit moves and asks for it.

#include <cstdint>

#include "kit/tessel/ui/context.hpp"

namespace tessel {

void request_widget_focus(Context& ctx, Id id);  // by keyboard: a focus ring shows
void take_focus(Context& ctx, Id id);
void focus_segment(Context& ctx, Id parent, std::uint64_t index);
void release_focus(Context& ctx, Id id);
void surrender_focus(Context& ctx, Id id);  // as release_focus: nothing when another id holds it
Id focused_widget(const Context& ctx);
bool widget_has_focus(const Context& ctx, Id id);
bool has_focus_or_fallback(const Context& ctx, Id id);
bool register_focus_interest(Context& ctx, Id id);
void set_focus_keys(Context& ctx, Id id, FocusKeys keys);
// A text or number field holds the keyboard.
bool text_editor_has_focus(const Context& ctx);

}  // namespace tessel
