// The File menu with its Recent Files sub-menu, and the Edit menu.

#include <algorithm>
#include <filesystem>

#include "app/state/document_names.hpp"
#include "app/state/recent_files.hpp"
#include "app/views/shell/menus.hpp"

namespace mln::app {
namespace {

using tessel::Key;
using tessel::KeyboardShortcut;

// These two tell a project from an audio file in the recent list; the audio icon also marks the
// Open Audio row.
constexpr tessel::IconId project_icon = 56;
constexpr tessel::IconId audio_icon = 57;

}  // namespace

void file_menu_button(tessel::Region& bar, MenuContext& menu) {
  // Worked out once and captured by value, so the body callback holds no reference to this local.
  // Audio or notes alone are enough to make it true.
  const bool has_content = menu_facts(menu.view).has_content;
  tessel::menu_button(bar, tessel::translate(menu.catalog, "menu.file"),
                      [&menu, has_content](tessel::Region& body) { file_menu_body(body, menu, has_content); });
}

// Each row is drawn and tested in one call, so its action is pushed in the very pass in which the
// row is chosen. `has_content` gates both save rows and the export row; opening, starting a new
// session and quitting stay enabled without a document.
void file_menu_body(tessel::Region& ui, MenuContext& menu, bool has_content) {
  auto& out = menu.actions;
  if (show_catalog_item(ui, menu, {"menu.open_audio", audio_icon, true, KeyboardShortcut{menu.ctrl, Key::O}})) {
    push_action(out, actions::OpenAudioDialog{});
  }
  if (show_catalog_item(ui, menu, {"menu.open_project", 50, true, KeyboardShortcut{menu.ctrl_shift, Key::O}})) {
    push_action(out, actions::OpenProjectDialog{});
  }
  if (show_catalog_item(ui, menu, {"menu.new_blank", 55, true, KeyboardShortcut{menu.ctrl, Key::N}})) {
    push_action(out, actions::NewSession{});
  }
  if (show_catalog_item(ui, menu, {"menu.demo_groove", 115})) push_action(out, actions::LoadDemoGroove{});
  // The sub-menu gets just the paths, the catalogue and the action list, so its rows can't reach
  // the UI state.
  tessel::menu_button(ui, tessel::translate(menu.catalog, "menu.recent"), [&menu](tessel::Region& sub) {
    recent_menu_body(sub, menu.view.recent_files, menu.catalog, menu.actions);
  });
  menu_separator(ui);
  if (show_catalog_item(ui, menu, {"menu.save_project", 65, has_content, KeyboardShortcut{menu.ctrl, Key::S}})) {
    push_action(out, actions::SaveProject{});
  }
  if (show_catalog_item(ui, menu,
                        {"menu.save_project_as", 55, has_content, KeyboardShortcut{menu.ctrl_shift, Key::S}})) {
    push_action(out, actions::SaveProjectAs{});
  }
  menu_separator(ui);
  if (show_catalog_item(ui, menu, {"menu.export", 64, has_content, KeyboardShortcut{menu.ctrl, Key::E}})) {
    // The flag holds in this pass, so the dialog shows in this frame.
    menu.state.export_open = true;
    push_action(out, actions::ShowExport{true});
  }
  menu_separator(ui);
  if (show_catalog_item(ui, menu, {"menu.quit", 28, true, KeyboardShortcut{menu.ctrl, Key::Q}})) {
    push_action(out, actions::Quit{});
  }
}

void recent_menu_body(tessel::Region& ui, std::span<const std::string> recent_files, const tessel::Catalog& catalog,
                      std::vector<AppAction>& actions) {
  // An empty list still shows one disabled row, so the sub-menu never opens blank. The row's
  // result is ignored because there is nothing to choose.
  if (recent_files.empty()) {
    tessel::MenuRow row = tessel::menu_row_new(std::string(tessel::translate(catalog, "menu.recent_empty")));
    row.icon = 197;
    row.enabled = false;
    show_menu_item(ui, row);
    return;
  }
  // span::first is undefined for a count beyond the span's size, so the limit is capped here: with
  // 3 paths, and a limit above that, `shown` is 3. Paths past the limit are dropped from the end,
  // and the given order is kept.
  const std::size_t shown = std::min(recent_files.size(), recent_menu_limit);
  for (const std::string& path : recent_files.first(shown)) {
    const std::filesystem::path stored{path};
    // One test decides both the icon and the action, so a row can't look like a project and open
    // as audio.
    const bool project = opens_as_project(stored);
    const tessel::IdScope scope(ui, path);  // two recent files may share a name
    if (!show_literal_item(ui, std::string(recent_file_label(path)), project ? project_icon : audio_icon, false)) {
      continue;
    }
    // The action carries the stored path and not the label, which is only for display and may be
    // the same for two files.
    if (project) {
      push_action(actions, actions::OpenProjectPath{stored});
    } else {
      push_action(actions, actions::OpenAudioPath{stored});
    }
  }
}

void edit_menu_button(tessel::Region& bar, MenuContext& menu) {
  const MenuFacts facts = menu_facts(menu.view);
  // `facts` is captured by reference to a local, so the body has to run before this function
  // returns; it must not be kept for a later pass.
  tessel::menu_button(bar, tessel::translate(menu.catalog, "menu.edit"),
                      [&menu, &facts](tessel::Region& body) { edit_menu_body(body, menu, facts); });
}

void edit_menu_body(tessel::Region& ui, MenuContext& menu, const MenuFacts& facts) {
  auto& out = menu.actions;
  const tessel::Modifiers none{};
  // Cut, copy, duplicate, delete and same pitch act on selected notes, so all five share this
  // condition.
  const bool sel = facts.has_selection;
  if (show_catalog_item(ui, menu, {"menu.undo", 77, menu.view.can_undo, KeyboardShortcut{menu.ctrl, Key::Z}})) {
    push_action(out, actions::Undo{});
  }
  if (show_catalog_item(ui, menu, {"menu.redo", 78, menu.view.can_redo, KeyboardShortcut{menu.ctrl_shift, Key::Z}})) {
    push_action(out, actions::Redo{});
  }
  menu_separator(ui);
  if (show_catalog_item(ui, menu, {"menu.cut", 83, sel, KeyboardShortcut{menu.ctrl, Key::X}})) {
    push_action(out, actions::CutNotes{});
  }
  if (show_catalog_item(ui, menu, {"menu.copy", 79, sel, KeyboardShortcut{menu.ctrl, Key::C}})) {
    push_action(out, actions::CopyNotes{});
  }
  // Paste depends on the clipboard and not on the selection, so it stays available with nothing
  // selected.
  if (show_catalog_item(ui, menu, {"menu.paste", 68, menu.view.has_clipboard, KeyboardShortcut{menu.ctrl, Key::V}})) {
    push_action(out, actions::PasteNotes{});
  }
  if (show_catalog_item(ui, menu, {"menu.duplicate", 43, sel, KeyboardShortcut{menu.ctrl, Key::D}})) {
    push_action(out, actions::DuplicateNotes{});
  }
  if (show_catalog_item(ui, menu, {"menu.delete", 81, sel, KeyboardShortcut{none, Key::Delete}})) {
    push_action(out, actions::DeleteNotes{});
  }
  menu_separator(ui);
  // Select all, quantize and optimize fingering need only notes in the document, so they are
  // enabled even when no note is selected.
  if (show_catalog_item(ui, menu, {"menu.select_all", 131, facts.has_notes, KeyboardShortcut{menu.ctrl, Key::A}})) {
    push_action(out, actions::SelectAll{});
  }
  if (show_catalog_item(ui, menu, {"menu.same_pitch", 93, sel})) push_action(out, actions::SwitchStringSamePitch{0});
  if (show_catalog_item(ui, menu, {"menu.quantize", 94, facts.has_notes, KeyboardShortcut{none, Key::Q}})) {
    push_action(out, actions::Quantize{});
  }
  if (show_catalog_item(ui, menu, {"menu.optimize_fingering", 217, facts.has_notes})) {
    push_action(out, actions::OptimizeFingering{});
  }
}

}  // namespace mln::app
