#pragma once
// The menu bar: a row of menu buttons that moves between its headings with
// Left and Right, switches menus when the pointer reaches another heading
// while one is open, and undoes a switch to a heading that turns out to be
// disabled. Headings register with the bar as they are drawn; menus switch
// among the headings of the previous pass (those right of them have not
// registered yet).

#include <functional>
#include <span>

#include "kit/tessel/menu/menu_button.hpp"

namespace tessel {

using MenuHeadingFn = std::function<void(Region&)>;  // draws one menu_button

// Runs the bar's pass in a child region of `region` carrying the bar's menu
// configuration (its id is the bar id). Returns the bar id.
Id menu_bar_pass(Region& region, std::span<const MenuHeadingFn> headings);

// Gives keyboard focus to a widget and asks for a repaint.
void focus_menu_target(Context& ctx, Id target);

}  // namespace tessel
