#pragma once
// The one-line query box: magnifier, editor with a placeholder, a clear
// button while there is text and an optional key-cap hint while idle.
// Escape empties the query; a second Escape leaves the field. While an input
// method is composing, Escape belongs to the input method.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {

struct SearchFieldConfig {
  std::optional<float> width{};  // absent: 280
  std::uint64_t id_salt = 0;     // the field id is the region's id with this number
  std::string* text = nullptr;   // the query, edited in place
  std::string placeholder{};
  std::string clear_label{};     // accessibility label of the clear button
  std::optional<std::string> label{};     // of the editor; absent: the placeholder
  std::optional<std::string> key_hint{};  // key cap shown while empty and unfocused
  ControlSize size = ControlSize::Auto;
};

struct SearchFieldResult {
  Response response;     // the editor's
  bool cleared = false;  // emptied by Escape or the clear button this pass (changed is set too)
};

SearchFieldResult search_field(Region& region, const SearchFieldConfig& config);

// The editor's widget id inside a search field (the field id with "input").
Id search_field_editor_id(const Region& region, std::uint64_t id_salt);

// A field's width from the preferred width and a minimum, within the room left.
float text_field_width(const Region& region, float preferred, float minimum);

// Empties the query as an undoable step of the editor `editor`.
void clear_search_text(Context& ctx, Id editor, std::string& text);

// The key-cap chip ending at `right` and centred on `cy`; returns its width.
float paint_key_hint(const Painter& painter, const Theme& theme, std::string_view text, float right, float cy);

}  // namespace tessel
