/*
 * Fills the kit's descriptors for the shortcuts and about dialogs and draws the settings row that
 * leads to the latter. Shortcut rows start as constant pairs of key text and catalogue key, which
 * one helper turns into owned strings. The about descriptor combines product constants, the
 * caller's links and a drawing callback. The settings row changes the dialog flags itself and
 * pushes the actions that match.
 */
#include "app/views/shell/reference_dialogs.hpp"

#include <fmt/format.h>

#include "app/state/editor_app.hpp"
#include "app/views/shell/title_bar.hpp"
#include "engine/service/product.hpp"
#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/components/settings_row.hpp"

namespace mln::app {
namespace {

// Both members view string literals, which lets the tables be constexpr. The key text is shown as
// written; only the label is translated.
struct RowSource {
  std::string_view keys;
  std::string_view label_key;
};

tessel::ShortcutCategory category(const tessel::Catalog& catalog, std::string_view title_key, tessel::IconId icon,
                                  std::span<const RowSource> rows) {
  tessel::ShortcutCategory c;
  c.title = std::string(tessel::translate(catalog, title_key));
  c.icon = icon;
  for (const RowSource& row : rows) {
    c.rows.push_back({std::string(row.keys), std::string(tessel::translate(catalog, row.label_key))});
  }
  return c;
}

}  // namespace

std::vector<tessel::ShortcutCategory> shortcut_categories(const tessel::Catalog& catalog) {
  // Labels reuse the menus' catalogue keys where there is one, so both places read alike. The
  // second row stands for three keys of the loop sub-menu: L toggles the loop and the brackets set
  // its two ends.
  static constexpr RowSource playback[] = {
      {"Space", "menu.play_pause"}, {"L / [ / ]", "menu.loop_sub"}, {"F", "menu.fit_timeline"}};
  static constexpr RowSource edit[] = {
      {"0-9", "shortcuts.fret_input"}, {"Up / Down", "shortcuts.string_transpose"},
      {"Left / Right", "shortcuts.nudge"}, {"S", "menu.same_pitch"}, {"Q", "menu.quantize"},
      {"Cmd+Z", "menu.undo"}, {"Cmd+D", "menu.duplicate"}};
  static constexpr RowSource file[] = {{"Cmd+S", "menu.save_project"}, {"Cmd+E", "menu.export"}};
  return {category(catalog, "menu.playback", tessel::IconId{104}, playback),
          category(catalog, "menu.edit", tessel::IconId{115}, edit),
          category(catalog, "menu.file", tessel::IconId{50}, file)};
}

tessel::AboutDialog about_dialog_descriptor(const tessel::Catalog& catalog, const tessel::Theme& theme,
                                            tessel::ProductLinks links) {
  tessel::AboutDialog d;
  d.slug = "marrowline";
  d.product_name = std::string(kDisplayName);
  d.version = std::string(service::kProductVersion);
  d.subtitle = std::string(tessel::translate(catalog, "about.subtitle"));
  // The theme is captured by value because the callback runs after this function, and its
  // reference parameter, are gone.
  d.mark = [theme](const tessel::Painter& painter, tessel::Rect rect) {
    draw_app_emblem(painter, rect, theme, theme.dark);
  };
  // Moved before the query below, which therefore has to ask d.links and not the emptied
  // parameter.
  d.links = std::move(links);
  if (std::optional<std::string> page = d.links.product_page_url(d.slug)) {
    d.facts.push_back({std::string(tessel::translate(catalog, "about.website")), std::move(*page)});
  }
  d.id = tessel::Id::from_text("mr-about-modal");
  d.width = 424.0f;
  d.show_notices = false;
  // The choice this offers comes back as AboutAction::ShowShortcuts, which the modal host handles.
  d.show_shortcuts = true;
  return d;
}

void settings_about_row(tessel::Region& region, const tessel::Catalog& catalog, ShellUiState& state,
                        std::vector<AppAction>& actions) {
  const std::string title = fmt::format("{} v{}", kDisplayName, service::kProductVersion);
  tessel::settings_row(region, tessel::IconId{193}, title, {}, [&](tessel::Region& control) {
    control.horizontal([&](tessel::Region& group) {
      // Changes only the horizontal gap; the vertical one is passed back as it was.
      tessel::set_item_spacing(group, {6.0f, group.spacing().y});
      tessel::ButtonConfig button;
      button.label = std::string(tessel::translate(catalog, "menu.about"));
      button.variant = tessel::ButtonVariant::Ghost;
      button.leading_icon = tessel::IconId{132};
      if (tessel::show_button(group, button).clicked()) {
        // Cleared here so that show_settings_dialog, which tests the flag after its modal returns,
        // does not push ShowSettings{false} a second time.
        state.settings_open = false;
        state.about_open = true;
        push_action(actions, actions::ShowSettings{false});
        push_action(actions, actions::ShowAbout{true});
      }
    });
  });
}

}  // namespace mln::app
