/*
 * Puts the six menu headings into the title bar and hands each its menu function. The strip's
 * width is measured first because the title bar takes it as an argument; the title bar then gets a
 * callback that draws the strip. That callback builds one MenuContext, which all the headings
 * share by reference, so their actions land in the same list.
 */
#include "app/views/shell/menu_bar.hpp"

#include <array>

#include "app/state/text_catalog.hpp"
#include "app/views/shell/menus.hpp"
#include "app/views/shell/title_bar.hpp"
#include "kit/tessel/chrome/window_chrome.hpp"
#include "kit/tessel/menu/menu_bar.hpp"

namespace mln::app {
namespace {

// Used for measuring only; the menu functions translate their own titles. Keep the keys and their
// order in step with headings_in_order, or the measured width won't fit what is drawn.
constexpr std::array<std::string_view, 6> title_keys{"menu.file",     "menu.edit", "menu.playback",
                                                     "menu.analysis", "menu.view", "menu.help"};

struct Heading {
  const char* salt;
  void (*button)(tessel::Region&, MenuContext&);
};
constexpr std::array<Heading, 6> headings_in_order{{{"mr-menu-file", file_menu_button},
                                                    {"mr-menu-edit", edit_menu_button},
                                                    {"mr-menu-playback", playback_menu_button},
                                                    {"mr-menu-analysis", analysis_menu_button},
                                                    {"mr-menu-view", view_menu_button},
                                                    {"mr-menu-help", help_menu_button}}};

}  // namespace

std::array<std::string, 6> menu_titles(const tessel::Catalog& catalog) {
  std::array<std::string, 6> titles;
  for (std::size_t i = 0; i < title_keys.size(); ++i) titles[i] = tessel::translate(catalog, title_keys[i]);
  return titles;
}

float menu_strip_width(tessel::Region& ui, const tessel::Catalog& catalog) {
  const std::array<std::string, 6> titles = menu_titles(catalog);
  // Titles that measure 300 together give a strip of 328.
  return tessel::menu_bar_titles_width(ui, titles) + 28.0f;
}

void draw_menu_bar(tessel::Region& ui, const FrameView& view, ShellUiState& state, std::vector<AppAction>& actions) {
  const float strip_width = menu_strip_width(ui, app_catalog(view.locale));
  // One pointer of capture keeps the strip's function free of a heap block.
  struct StripInput {
    const FrameView& view;
    ShellUiState& state;
    std::vector<AppAction>& actions;
  } input{view, state, actions};
  // The title bar turns its emblem and close results into actions itself.
  draw_title_bar(ui, view, state, actions, strip_width, [&input](tessel::Region& strip) {
    header_menu_strip(strip, input.view, input.state, input.actions);
  });
}

void header_menu_strip(tessel::Region& ui, const FrameView& view, ShellUiState& state,
                       std::vector<AppAction>& actions) {
  // Lives on this stack frame and refers to the caller's view, state and actions, so nothing may
  // hold on to it after the bar pass.
  MenuContext menu{view,
                   state,
                   app_catalog(view.locale),
                   tessel::Modifiers{.ctrl = true},
                   tessel::Modifiers{.ctrl = true, .shift = true},
                   actions};
  menu_bar_contents(ui, menu);
}

void menu_bar_contents(tessel::Region& bar, MenuContext& menu) {
  // Two words of capture keep each function free of a heap block.
  auto heading = [&menu](std::size_t i) {
    // `i` is copied because heading() has returned by the time this runs; a reference to it would
    // dangle. `menu` outlives the bar pass, so a reference is enough.
    return [&menu, i](tessel::Region& r) {
      // A child of its own, so a heading's id never depends on its neighbours.
      tessel::ChildSpec spec;
      spec.id_salt = headings_in_order[i].salt;
      r.child(spec, [&](tessel::Region& h) { headings_in_order[i].button(h, menu); });
    };
  };
  // The calls are written out by hand, so a new entry in the table also needs a new call here and
  // a larger array.
  const std::array<tessel::MenuHeadingFn, 6> headings{heading(0), heading(1), heading(2),
                                                      heading(3), heading(4), heading(5)};
  tessel::menu_bar_pass(bar, headings);
}

bool show_menu_item(tessel::Region& ui, const tessel::MenuRow& row) { return tessel::menu_item_clicked(ui, row); }

}  // namespace mln::app
