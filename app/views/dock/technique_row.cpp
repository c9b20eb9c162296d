/*
 * Shows the playing techniques as a row of buttons and maps a technique to its list position and
 * text key. The row walks kTechniqueOrder, so that array alone decides which buttons appear and in
 * what order. The note is only read: a press is recorded as an action plus the caller's close
 * flag.
 */
#include "app/views/dock/technique_row.hpp"

#include <algorithm>

#include "app/state/frame_view.hpp"
#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/frame.hpp"

namespace mln::app {

std::size_t technique_position(domain::Technique technique) noexcept {
  const auto* it = std::find(kTechniqueOrder.begin(), kTechniqueOrder.end(), technique);
  // Slide gives 4. A value outside the list gives 0, just as Normal does, so a caller can't tell
  // the two apart.
  return it == kTechniqueOrder.end() ? 0 : static_cast<std::size_t>(it - kTechniqueOrder.begin());
}

std::string_view technique_text_key(domain::Technique technique) noexcept {
  switch (technique) {
    case domain::Technique::Normal: return "tech.normal";
    case domain::Technique::Ghost: return "tech.ghost";
    case domain::Technique::HammerOn: return "tech.hammer";
    case domain::Technique::PullOff: return "tech.pull";
    case domain::Technique::Slide: return "tech.slide";
    case domain::Technique::Slap: return "tech.slap";
  }
  // Reached only by a value with no case above; without a default label a compiler can warn about
  // a new enumerator.
  return "tech.normal";
}

void technique_button_row(tessel::Region& ui, const tessel::Catalog& catalog, const domain::Note& note,
                          std::vector<AppAction>& actions, bool& close) {
  ui.horizontal([&](tessel::Region& row) {
    tessel::set_item_spacing(row, {3.0f, 3.0f});
    for (const domain::Technique t : kTechniqueOrder) {
      tessel::ButtonConfig button;
      button.label = std::string(tessel::translate(catalog, technique_text_key(t)));
      button.variant = t == note.technique ? tessel::ButtonVariant::Primary : tessel::ButtonVariant::Ghost;
      if (tessel::show_button(row, button).clicked()) {
        push_action(actions, actions::SetTechnique{static_cast<std::uint8_t>(t)});
        close = true;
      }
    }
  });
}

}  // namespace mln::app
