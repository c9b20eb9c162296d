/*
 * Builds AccessNode records from a control's response or from its id and rectangle, and hands them
 * to the context. Each builder tests the switch first, so no label is copied while recording is
 * off.
 */
#include "kit/tessel/ui/accessibility_records.hpp"

#include <string>
#include <utility>

namespace tessel {

bool labeled_button_accessibility(Context& ctx, const Response& r, std::string_view label) {
  if (!ctx.accessibility_enabled()) return false;
  AccessNode n;
  n.id = r.id;
  n.role = AccessRole::Button;
  n.label = std::string(label);
  n.rect = r.rect;
  n.enabled = r.enabled;
  return ctx.record_access_node(std::move(n));
}

bool tool_button_accessibility(Context& ctx, const Response& r, std::string_view label, std::optional<bool> selected) {
  if (!ctx.accessibility_enabled()) return false;
  AccessNode n;
  n.id = r.id;
  // The presence of `selected` decides the role, not its value: false still gives a ToggleButton,
  // while nullopt gives a plain Button.
  n.role = selected ? AccessRole::ToggleButton : AccessRole::Button;
  n.label = std::string(label);
  n.rect = r.rect;
  n.enabled = r.enabled;
  n.selected = selected;
  return ctx.record_access_node(std::move(n));
}

bool text_accessibility(Context& ctx, Id id, Rect rect, std::string_view text) {
  if (!ctx.accessibility_enabled()) return false;
  return ctx.record_access_node(AccessNode{id, AccessRole::Label, std::string(text), {}, rect, true, std::nullopt});
}

bool search_field_accessibility_text(Context& ctx, Id id, Rect rect, std::string_view text) {
  if (!ctx.accessibility_enabled()) return false;
  // The typed text goes into `value` and the label stays empty, the reverse of text_accessibility.
  return ctx.record_access_node(AccessNode{id, AccessRole::TextInput, {}, std::string(text), rect, true, std::nullopt});
}

}  // namespace tessel
