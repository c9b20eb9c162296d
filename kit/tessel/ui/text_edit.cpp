#include "kit/tessel/ui/text_edit.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "kit/tessel/ui/detail/context_impl.hpp"

namespace tessel {
namespace {

int resize_callback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}

ImVec4 to_vec4(Color32 c) {
  const ImU32 u = detail::to_imgui_color(c);
  return ImGui::ColorConvertU32ToFloat4(u);
}

ImGuiID editor_item_id(Id id) { return ImHashStr("##tessel-edit", 0, detail::to_imgui_id(id)); }

// Pushes an undo record that re-inserts `old` at 0, dropping the oldest
// records when the fixed-size undo store is full.
void push_restore_step(ImStb::StbUndoState& u, const ImVector<ImWchar>& old, int len) {
  if (len <= 0 || len > STB_TEXTEDIT_UNDOCHARCOUNT) return;
  if (u.undo_point > 0) {
    const ImStb::StbUndoRecord& last = u.undo_rec[u.undo_point - 1];
    if (last.where == 0 && last.delete_length == 0 && last.insert_length == len && last.char_storage >= 0 &&
        std::equal(old.Data, old.Data + len, u.undo_char + last.char_storage)) {
      return;
    }
  }
  while (u.undo_point > 0 && (u.undo_point >= STB_TEXTEDIT_UNDOSTATECOUNT ||
                              u.undo_char_point + len > STB_TEXTEDIT_UNDOCHARCOUNT)) {
    const int drop = u.undo_rec[0].char_storage >= 0 ? u.undo_rec[0].insert_length : 0;
    std::copy(u.undo_char + drop, u.undo_char + u.undo_char_point, u.undo_char);
    u.undo_char_point -= drop;
    std::copy(u.undo_rec + 1, u.undo_rec + u.undo_point, u.undo_rec);
    --u.undo_point;
    for (int i = 0; i < u.undo_point; ++i) {
      if (u.undo_rec[i].char_storage >= 0) u.undo_rec[i].char_storage -= drop;
    }
  }
  u.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
  u.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
  ImStb::StbUndoRecord& r = u.undo_rec[u.undo_point++];
  r.where = 0;
  r.insert_length = len;
  r.delete_length = 0;
  r.char_storage = u.undo_char_point;
  std::copy(old.Data, old.Data + len, u.undo_char + u.undo_char_point);
  u.undo_char_point += len;
}

}  // namespace

void clear_text_edit(Context& ctx, Id id, std::string& text) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ctx.impl().imgui);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiID item = editor_item_id(id);
  ImGuiInputTextState& st = g.InputTextState;
  const bool other_active = g.ActiveId != 0 && g.ActiveId != item && g.ActiveId == st.ID;
  if (!other_active) {
    if (st.ID != item) {
      // A fresh state: the editor reloads the text from the caller on activation.
      // Field by field: assigning a new state copies its empty buffers, and
      // ImVector's copy hands memcpy a null pointer.
      st.ClearFreeMemory();
      st.ID = item;
      st.CurLenW = st.CurLenA = 0;
      st.TextAIsValid = false;
      st.BufCapacityA = 0;
      st.Stb = ImStb::STB_TexteditState{};
      st.CursorAnim = 0.0f;
      st.CursorFollow = st.SelectedAllMouseLock = st.Edited = false;
      st.Flags = 0;
      st.Stb.single_line = 1;
      st.Stb.undostate.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
      st.Stb.undostate.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
    }
    ImVector<ImWchar> old;
    old.resize(static_cast<int>(text.size()) + 1);
    const int len = ImTextStrFromUtf8(old.Data, old.Size, text.data(), text.data() + text.size());
    push_restore_step(st.Stb.undostate, old, len);
    st.CurLenW = st.CurLenA = 0;
    if (st.TextW.Size > 0) st.TextW[0] = 0;
    if (st.TextA.Size > 0) st.TextA[0] = 0;
    st.Stb.cursor = st.Stb.select_start = st.Stb.select_end = 0;
    st.ScrollX = 0.0f;
  }
  text.clear();
  ImGui::SetCurrentContext(previous);
}

TextEditResponse text_edit_singleline(Region& region, Id id, Rect rect, std::string& text, const TextEditSpec& spec) {
  TextEditResponse out;
  Context& ctx = region.ctx();
  auto& impl = ctx.impl();
  out.response = region.interact(rect, id, Sense::click_and_drag());
  if (!region.is_visible() || region.is_sizing_pass()) return out;

  const ImGuiID scope = detail::to_imgui_id(id);
  ImGui::PushOverrideID(scope);
  const ImGuiID item = ImGui::GetID("##tessel-edit");  // equals editor_item_id(id)
  const bool kit_focus = ctx.has_focus(id);
  const bool was_active = ImGui::GetActiveID() == item;
  if (!kit_focus && was_active) ImGui::ClearActiveID();
  if (kit_focus && !was_active && region.is_enabled()) ImGui::SetKeyboardFocusHere(0);

  float scale = 1.0f;
  ImFont* font = impl.font_for(spec.font.family, spec.font.size, &scale);
  if (font) ImGui::PushFont(font);
  ImGui::SetWindowFontScale(scale);
  const float line = font ? font->FontSize * scale : spec.font.size;
  const float pad_y = spec.padding_y ? std::max(0.0f, *spec.padding_y) : std::max(0.0f, (rect.height() - line) * 0.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(spec.padding_x, pad_y));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
  const Visuals& vis = region.style().visuals;
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(spec.text_color.a ? spec.text_color : vis.text_color()));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, to_vec4(vis.weak_text()));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, to_vec4(vis.selection.bg_fill.gamma_multiply(0.6f)));
  ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
  ImGui::SetNextItemWidth(std::max(1.0f, rect.width()));
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
  if (spec.password) flags |= ImGuiInputTextFlags_Password;
  if (spec.select_all_on_focus) flags |= ImGuiInputTextFlags_AutoSelectAll;
  if (!region.is_enabled()) flags |= ImGuiInputTextFlags_ReadOnly;
  if (text.capacity() < 16) text.reserve(16);
  const std::string hint(spec.hint);
  // The editor's frame covers the whole rect, whatever the margin, so that a
  // press anywhere in it lands in the editor.
  out.changed = ImGui::InputTextEx("##tessel-edit", hint.c_str(), text.data(), static_cast<int>(text.capacity()) + 1,
                                   ImVec2(0.0f, std::max(rect.height(), line)), flags, resize_callback, &text);
  const bool active = ImGui::IsItemActive();
  const bool deactivated = ImGui::IsItemDeactivated();
  ImGui::PopStyleColor(6);
  ImGui::PopStyleVar(2);
  ImGui::SetWindowFontScale(1.0f);
  if (font) ImGui::PopFont();
  ImGui::PopID();

  if (active && !kit_focus) ctx.request_focus(id, false);
  if (deactivated && ctx.has_focus(id)) ctx.surrender_focus(id);
  if (ctx.has_focus(id)) ctx.note_text_editor_focus(id);
  out.active = active;
  out.lost_focus = deactivated;
  out.submitted = deactivated && ImGui::GetIO().KeysDown[static_cast<int>(Key::Enter)];
  out.response.has_focus = ctx.has_focus(id);
  if (out.changed) out.response.changed = true;
  return out;
}

}  // namespace tessel
