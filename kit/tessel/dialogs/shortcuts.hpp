#pragma once
// The keyboard-shortcut reference: the caller's shortcuts in categories,
// each row a label and its keys as key caps, narrowed by a search field and
// category chips. Keys are written once in a neutral notation ("Cmd+Z",
// "L / [ / ]") and shown with this platform's modifier names.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/ui/context.hpp"

namespace tessel {

struct ShortcutRow {
  std::string keys{};   // " / " between alternatives, "+" inside one
  std::string label{};
};

struct ShortcutCategory {
  std::string title{};
  std::vector<ShortcutRow> rows{};
  IconId icon = ICON_NONE;
};

struct ShortcutsDialog {
  Id id;
  std::span<const ShortcutCategory> categories{};
  std::optional<std::string> title{};
  std::optional<std::string> subtitle{};
  float width = 520.0f;  // non-finite: 520; else at least 240
};

struct ShortcutFilter {
  std::string query{};
  std::optional<std::size_t> category{};
};

struct FilteredRow {
  std::string keys{};  // with this platform's names
  std::string label{};
};

struct FilteredCategory {
  std::vector<FilteredRow> rows{};
  std::string title{};
  std::size_t index = 0;
  IconId icon = ICON_NONE;
};

struct FilteredShortcuts {
  std::vector<FilteredCategory> categories{};
  std::size_t shown = 0;
  std::size_t total = 0;
};

// True in the pass in which the dialog was closed; its filter is then forgotten.
bool show_shortcuts_dialog(const ShortcutsDialog& dialog, Context& ctx);

std::string platform_key_names(std::string_view keys);
FilteredShortcuts filter_shortcuts(std::span<const ShortcutCategory> categories, std::string_view query,
                                   std::optional<std::size_t> category);
// Alternatives, each a list of key names.
std::vector<std::vector<std::string>> split_key_combo(std::string_view keys);

// Layout figures.
float shortcut_key_column_limit(float available_width) noexcept;  // D
float shortcuts_list_height(float window_height) noexcept;
float shortcut_keys_width(Context& ctx, std::string_view keys);

ShortcutFilter load_shortcuts_filter(Context& ctx, Id dialog);
void store_shortcuts_filter(Context& ctx, Id dialog, ShortcutFilter filter);
void clear_shortcuts_filter(Context& ctx, Id dialog);

}  // namespace tessel
