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

}  // namespace

TextEditResponse text_edit_singleline(Region& region, Id id, Rect rect, std::string& text, const TextEditSpec& spec) {
  TextEditResponse out;
  Context& ctx = region.ctx();
  auto& impl = ctx.impl();
  out.response = region.interact(rect, id, Sense::click_and_drag());
  if (!region.is_visible() || region.is_sizing_pass()) return out;

  const ImGuiID scope = detail::to_imgui_id(id);
  ImGui::PushOverrideID(scope);
  const ImGuiID item = ImGui::GetID("##tessel-edit");
  const bool kit_focus = ctx.has_focus(id);
  const bool was_active = ImGui::GetActiveID() == item;
  if (!kit_focus && was_active) ImGui::ClearActiveID();
  if (kit_focus && !was_active && region.is_enabled()) ImGui::SetKeyboardFocusHere(0);

  float scale = 1.0f;
  ImFont* font = impl.font_for(spec.font.family, spec.font.size, &scale);
  if (font) ImGui::PushFont(font);
  ImGui::SetWindowFontScale(scale);
  const float line = font ? font->FontSize * scale : spec.font.size;
  const float pad_y = std::max(0.0f, (rect.height() - line) * 0.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(spec.padding.x, pad_y));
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
  out.changed = ImGui::InputTextWithHint("##tessel-edit", hint.c_str(), text.data(), text.capacity() + 1, flags,
                                         resize_callback, &text);
  const bool active = ImGui::IsItemActive();
  const bool deactivated = ImGui::IsItemDeactivated();
  ImGui::PopStyleColor(6);
  ImGui::PopStyleVar(2);
  ImGui::SetWindowFontScale(1.0f);
  if (font) ImGui::PopFont();
  ImGui::PopID();

  if (active && !kit_focus) ctx.request_focus(id, false);
  if (deactivated && ctx.has_focus(id)) ctx.surrender_focus(id);
  out.active = active;
  out.lost_focus = deactivated;
  out.submitted = deactivated && ImGui::GetIO().KeysDown[static_cast<int>(Key::Enter)];
  out.response.has_focus = ctx.has_focus(id);
  if (out.changed) out.response.changed = true;
  return out;
}

}  // namespace tessel
