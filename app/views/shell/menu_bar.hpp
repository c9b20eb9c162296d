#pragma once
// The main menu bar in the title bar: File, Edit, Playback, Analysis, View
// and Help, always in that order. Menus read the frame's view, push actions
// and, for the rows that open a dialog, set its flag in the pass copy of the
// UI state; they keep nothing of their own (the kit keeps what is open and
// focused in the window's memory).
//
//   MenuContext            what the strip hands every menu for one pass
//   draw_menu_bar          the title bar with the strip, once per pass
//   header_menu_strip      the strip: the context, then the kit's bar pass
//   menu_bar_contents      the six headings inside the bar pass
//   menu_strip_width       the titles' width plus the strip's margins
//   show_menu_item         one row; true once when chosen (the menu closes)

#include <array>
#include <string>
#include <vector>

#include "app/state/actions/app_action.hpp"
#include "app/state/frame_view.hpp"
#include "app/state/shell_ui_state.hpp"
#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/menu/menu_row.hpp"
#include "kit/tessel/ui/input.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

struct MenuContext {
  const FrameView& view;
  ShellUiState& state;  // the pass copy
  tessel::Catalog catalog;
  tessel::Modifiers ctrl;        // the command modifier alone
  tessel::Modifiers ctrl_shift;  // command and shift
  std::vector<AppAction>& actions;
};

void draw_menu_bar(tessel::Region& ui, const FrameView& view, ShellUiState& state, std::vector<AppAction>& actions);
void header_menu_strip(tessel::Region& ui, const FrameView& view, ShellUiState& state,
                       std::vector<AppAction>& actions);
void menu_bar_contents(tessel::Region& bar, MenuContext& menu);

// The six titles in bar order, in the catalogue's language.
std::array<std::string, 6> menu_titles(const tessel::Catalog& catalog);
float menu_strip_width(tessel::Region& ui, const tessel::Catalog& catalog);

bool show_menu_item(tessel::Region& ui, const tessel::MenuRow& row);

}  // namespace mln::app
