#pragma once
// The single-line text editor (Dear ImGui's InputText inside a kit region).
// The kit's keyboard focus and the editor's active state are kept in step:
// giving the id focus activates the editor, clicking the editor gives the id
// focus, and focus moving away deactivates it. Keys the kit consumed earlier
// in the pass never reach the editor.

#include <optional>
#include <string>
#include <string_view>

#include "kit/tessel/ui/region.hpp"

namespace tessel {

struct TextEditSpec {
  std::string_view hint;
  bool password = false;
  FontId font;
  Color32 text_color;     // default: the style's text colour
  float padding_x = 6.0f;  // left and right
  // Top and bottom: the line sits this far below the rect's top. Absent, the
  // line is centred in the rect.
  std::optional<float> padding_y;
  bool select_all_on_focus = false;
};

struct TextEditResponse {
  Response response;
  bool changed = false;
  bool submitted = false;   // Enter ended the edit
  bool lost_focus = false;  // the editor was left this pass
  bool active = false;      // the editor holds the keyboard
};

TextEditResponse text_edit_singleline(Region& region, Id id, Rect rect, std::string& text, const TextEditSpec& spec);

// Empties `text` as an undoable edit of the editor under `id`: the editor's
// undo brings the text back (a step equal to the last one is not repeated).
// The library keeps one editing state per window; when another editor is
// active its state is left alone and only the text is emptied.
void clear_text_edit(Context& ctx, Id id, std::string& text);

}  // namespace tessel
