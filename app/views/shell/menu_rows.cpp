// What every menu shares: the facts read from the frame and the rows.

#include <algorithm>
#include <cmath>

#include "app/state/editor_app.hpp"
#include "app/views/shell/menus.hpp"

namespace mln::app {

// With no document, the document facts keep their initial values from MenuFacts, and only the
// selection can still change a fact.
MenuFacts menu_facts(const FrameView& view) noexcept {
  MenuFacts facts;
  if (const domain::SessionDocument* d = view.document) {
    facts.has_audio = has_source_audio(*d);
    facts.has_notes = !d->notes.empty();
    facts.loop_exists = d->loop_region.has_value();
    // A loop region that is present but switched off gives loop_exists true and loop_on false.
    facts.loop_on = d->loop_region && d->loop_region->enabled;
  }
  facts.has_content = facts.has_audio || facts.has_notes;
  facts.has_selection = view.selection && !view.selection->empty();
  return facts;
}

bool show_catalog_item(tessel::Region& ui, const MenuContext& menu, const MenuItem& item) {
  tessel::MenuRow row = tessel::menu_row_new(std::string(tessel::translate(menu.catalog, item.key)));
  row.icon = item.icon;
  row.enabled = item.enabled;
  row.shortcut = item.shortcut;
  row.check_mark = item.checked;
  return show_menu_item(ui, row);
}

// Sets no `enabled` or shortcut, so both stay as menu_row_new leaves them.
bool show_literal_item(tessel::Region& ui, std::string label, tessel::IconId icon, bool checked) {
  tessel::MenuRow row = tessel::menu_row_new(std::move(label));
  row.icon = icon;
  row.check_mark = checked;
  return show_menu_item(ui, row);
}

void menu_separator(tessel::Region& ui) {
  // The menu's shared width once the rows have set it, else the room left.
  const float laid = ui.min_rect().width();
  // Rows laid out 180 wide give a 180 wide rule; a zero or non-finite width falls back to the
  // available width.
  const float width = std::isfinite(laid) && laid > 0.0f ? laid : ui.available_width();
  auto [rect, response] = ui.allocate_exact_size({width, 6.0f}, tessel::Sense::hover());
  (void)response;
  // The space is already allocated, so skipping the paint doesn't shift the rows below.
  if (!ui.is_visible() || !rect.intersects(ui.clip_rect())) return;
  // A centre at 20.3 becomes 20.5, the middle of a pixel row at scale one, which keeps a thin line
  // sharp.
  const float y = std::round(rect.center().y) + 0.5f;
  ui.painter().line_segment({rect.min.x, y}, {rect.max.x, y}, ui.style().visuals.widgets.noninteractive.bg_stroke);
}

}  // namespace mln::app
