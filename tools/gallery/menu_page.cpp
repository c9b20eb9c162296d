// The menu bar with its File menu and Recent sub-menu open: rows with
// icons, check marks, shortcuts, a disabled row, a danger row and both
// attention levels.

#include <string>
#include <vector>

#include "kit/tessel/menu/menu_bar.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

using namespace tessel;

namespace {

// Draws a menu bar of sample rows and holds the File menu and its Recent sub-menu open. The popup
// ids derive from the button responses, so they are known only once the buttons have been drawn.
// The callbacks therefore collect them here during the pass, draw_menu_page opens the popups
// afterwards, and the context's temporary memory carries the ids to the next pass. The rows are
// for show: what menu_item_clicked returns is ignored.
struct OpenIds {
  Id file_popup;
  Id recent_popup;
};

// Builds a row with a label, icon and shortcut. Callers set the rarer fields, such as enabled,
// danger or attention, on the returned copy before drawing it.
MenuRow row(std::string label, IconId icon = ICON_NONE, std::optional<KeyboardShortcut> shortcut = {}) {
  MenuRow r = menu_row_new(std::move(label));
  r.icon = icon;
  r.shortcut = shortcut;
  return r;
}

void file_body(Region& r, OpenIds& ids) {
  menu_item_clicked(r, row("Open audio…", icon::FolderOpen, KeyboardShortcut{{.ctrl = true}, Key::O}));
  const auto recent = menu_button(r, "Recent", [](Region& sub) {
    menu_item_clicked(sub, row("midnight-pocket.wav", icon::FileText));
    menu_item_clicked(sub, row("slap-take-2.flac", icon::FileText));
    MenuRow none = row("Clear recent files");
    none.enabled = false;
    menu_item_clicked(sub, none);
  });
  // The suffix has to match the one the menu code uses for its sub-menus, or the id would name no
  // popup. The same holds for the "popup" suffix of the File heading.
  ids.recent_popup = recent.response.id.with("submenu");
  menu_item_clicked(r, row("Save project", icon::Save, KeyboardShortcut{{.ctrl = true}, Key::S}));
  MenuRow off = row("Export tab PDF…", icon::FileExport, KeyboardShortcut{{.ctrl = true}, Key::E});
  off.enabled = false;
  menu_item_clicked(r, off);
  MenuRow follow = row("Follow playhead");
  follow.check_mark = true;
  follow.icon = icon::Eye;
  menu_item_clicked(r, follow);
  MenuRow ready = row("Update ready to install", icon::DownloadArrow);
  ready.attention = 1;
  menu_item_clicked(r, ready);
  MenuRow check = row("Check for updates");
  check.attention = 2;
  menu_item_clicked(r, check);
  MenuRow quit = row("Quit", icon::Power, KeyboardShortcut{{.ctrl = true}, Key::Q});
  quit.danger = true;
  menu_item_clicked(r, quit);
}

void plain_body(Region& r, const char* title) {
  // The title becomes a std::string first, because two C strings cannot be joined with +. "Edit"
  // gives "Edit settings…".
  menu_item_clicked(r, row(std::string(title) + " settings…"));
}

}  // namespace

void draw_menu_page(Region& region, const PageEnv& env) {
  const Theme& t = env.theme;
  Context& ctx = region.ctx();
  const Id memory_key = Id::from_text("gallery-menu-page");
  // With nothing stored yet the ids start out default, and the null checks at the end skip those
  // that no button has filled in.
  OpenIds ids = ctx.memory().get_temp<OpenIds>(memory_key).value_or(OpenIds{});

  ChildSpec page;
  page.max_rect = region.max_rect().shrink(20);
  page.layout = Layout::top_down();
  region.child(page, [&](Region& r) {
    r.painter().text(r.cursor(), Align2::left_top(), "Menus", FontId{20, {"tessel-emphasis"}}, t.text);
    r.add_space(34);
    const Rect strip = Rect::from_min_size(r.cursor(), {r.available_width(), 34});
    r.painter().rect_filled(strip, CornerRadius::same(8), t.surface);
    ChildSpec bar_row;
    bar_row.max_rect = strip.shrink(4);
    bar_row.layout = Layout::left_to_right();
    r.child(bar_row, [&](Region& line) {
      const char* titles[] = {"File", "Edit", "Playback", "Analysis", "View", "Help"};
      std::vector<MenuHeadingFn> headings;
      for (const char* title : titles) {
        // The title is captured by value since the loop variable is gone when the heading runs;
        // ids is captured by reference so the results reach the code below.
        headings.push_back([&, title](Region& bar) {
          const auto res = menu_button(bar, title, [&, title](Region& body) {
            // Compared as string_view, because == on two C strings would compare addresses.
            if (std::string_view(title) == "File") {
              file_body(body, ids);
            } else {
              plain_body(body, title);
            }
          });
          if (std::string_view(title) == "File") ids.file_popup = res.response.id.with("popup");
        });
      }
      menu_bar_pass(line, headings);
    });
  });

  // Hold the File menu and its Recent sub-menu open for the picture.
  if (!ids.file_popup.is_null() && !ctx.is_popup_open(ids.file_popup)) {
    ctx.open_popup_at(ids.file_popup, {});
  }
  if (!ids.recent_popup.is_null()) set_open_submenu(ctx, ids.file_popup, ids.recent_popup.value());
  // Stored last, so the next pass gets the ids collected in this one.
  ctx.memory().insert_temp(memory_key, ids);
}

}  // namespace mln::gallery
