/*
 * Turns keys into display text through one constant table indexed by the numeric value of Key,
 * which both lookups and the shortcut formatter depend on.
 */
#include "kit/tessel/ui/input.hpp"

#include <array>
#include <string>

namespace tessel {
namespace {

struct KeyText {
  std::string_view name;
  std::string_view symbol;
};

// Rows must follow the order of the Key enumerators, with the nameless key at 0. Extra rows fail
// to compile, but missing ones leave empty strings at the end.
constexpr std::array<KeyText, static_cast<std::size_t>(Key::Count)> key_texts = {{
    {"", ""},
    {"Down", "↓"}, {"Left", "←"}, {"Right", "→"}, {"Up", "↑"},
    {"Esc", ""}, {"Tab", ""}, {"Backspace", ""}, {"Enter", ""}, {"Space", ""},
    {"Insert", ""}, {"Delete", ""}, {"Home", ""}, {"End", ""}, {"PageUp", ""}, {"PageDown", ""},
    {"Minus", "-"}, {"Plus", "+"}, {"Equals", "="}, {"Comma", ","}, {"Period", "."},
    {"Slash", "/"}, {"Backslash", "\\"}, {"Semicolon", ";"}, {"Quote", "'"}, {"Backtick", "`"},
    {"OpenBracket", "["}, {"CloseBracket", "]"},
    {"0", ""}, {"1", ""}, {"2", ""}, {"3", ""}, {"4", ""}, {"5", ""}, {"6", ""}, {"7", ""},
    {"8", ""}, {"9", ""},
    {"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}, {"E", ""}, {"F", ""}, {"G", ""}, {"H", ""},
    {"I", ""}, {"J", ""}, {"K", ""}, {"L", ""}, {"M", ""}, {"N", ""}, {"O", ""}, {"P", ""},
    {"Q", ""}, {"R", ""}, {"S", ""}, {"T", ""}, {"U", ""}, {"V", ""}, {"W", ""}, {"X", ""},
    {"Y", ""}, {"Z", ""},
    {"F1", ""}, {"F2", ""}, {"F3", ""}, {"F4", ""}, {"F5", ""}, {"F6", ""}, {"F7", ""},
    {"F8", ""}, {"F9", ""}, {"F10", ""}, {"F11", ""}, {"F12", ""},
}};

}  // namespace

std::string_view key_name(Key key) noexcept {
  const auto i = static_cast<std::size_t>(key);
  // Key::Count and anything beyond it give an empty view.
  return i < key_texts.size() ? key_texts[i].name : std::string_view();
}

std::string_view key_symbol(Key key) noexcept {
  const auto i = static_cast<std::size_t>(key);
  if (i >= key_texts.size()) return {};
  // Keys without a symbol fall back to the name: Left gives an arrow, Enter gives "Enter".
  return key_texts[i].symbol.empty() ? key_texts[i].name : key_texts[i].symbol;
}

std::string format_shortcut(KeyboardShortcut shortcut) {
  std::string s;
  // Either condition adds the prefix, and both together still add it once.
  if (shortcut.modifiers.ctrl || shortcut.modifiers.command()) s += "Ctrl+";
  if (shortcut.modifiers.alt) s += "Alt+";
  if (shortcut.modifiers.shift) s += "Shift+";
  // The name avoids an unclear ending: Ctrl with Plus reads "Ctrl+Plus", not "Ctrl++".
  s += key_name(shortcut.key);
  return s;
}

}  // namespace tessel
