#pragma once
// The playing techniques as the editor offers them: the button row of the
// note context menu, and the order both it and the inspector list them in.

#include <array>
#include <string_view>
#include <vector>

#include "app/state/actions/app_action.hpp"
#include "engine/domain/note.hpp"
#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

// The order every technique picker shows.
inline constexpr std::array<domain::Technique, 6> kTechniqueOrder{
    domain::Technique::Normal,  domain::Technique::Ghost, domain::Technique::HammerOn,
    domain::Technique::PullOff, domain::Technique::Slide, domain::Technique::Slap,
};

// The technique's position in kTechniqueOrder (0 for a value outside it).
std::size_t technique_position(domain::Technique technique) noexcept;
// The catalogue key of the technique's full name ("tech.hammer").
std::string_view technique_text_key(domain::Technique technique) noexcept;

// Six buttons, one per technique, the note's own in the primary look; a
// press pushes SetTechnique and sets `close` so the hosting menu shuts.
void technique_button_row(tessel::Region& ui, const tessel::Catalog& catalog, const domain::Note& note,
                          std::vector<AppAction>& actions, bool& close);

}  // namespace mln::app
