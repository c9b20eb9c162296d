#pragma once
// The dialog sheet: the surface the kit's own dialogs stand on. One centred
// panel over the scrim, with either a header (tone badge, title, subtitle,
// close button) or an optional corner close button, a scrolling body and an
// optional footer measured across passes. It enters with the dialog
// entrance and can be shaken sideways. Escape, a scrim click or the close
// button report `dismissed`; the owning dialog decides what that means.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {

struct SheetHeader {
  IconId icon = ICON_NONE;
  NoticeTone badge_tone = NoticeTone::Info;
  bool show_close = true;
  std::string title{};
  std::optional<std::string> subtitle{};
};

struct DialogSheet {
  std::optional<float> max_height{};
  std::optional<SheetHeader> header{};
  bool corner_close = false;  // only without a header
  Id id;
  std::string close_label = "Close";
  std::optional<Id> shake_key{};
  float width = 480.0f;
  bool close_on_scrim = true;
  bool close_on_escape = true;
  bool present_at_once = false;
};

template <class T>
struct SheetResponse {
  Rect rect;
  T value;
  bool dismissed = false;
};

// Frame and layout figures, for the sheet and for tests.
Vec2 sheet_panel_size(Rect window, float width, std::optional<float> max_height) noexcept;
float sheet_body_height(float panel_height, float header_height, bool has_header, bool has_footer,
                        float footer_height) noexcept;
inline constexpr float sheet_default_footer_height = 58.0f;
Id sheet_footer_key(Id sheet);  // (id, "dk-footer-h")

// The whole sheet; the body's value is written through `body`.
Rect show_dialog_sheet_fn(Context& ctx, const DialogSheet& sheet, const RegionFill& body, const RegionFill& footer,
                          bool& dismissed);

template <class F>
auto show_dialog_sheet(Context& ctx, const DialogSheet& sheet, F&& body, const RegionFill& footer = {}) {
  using R = std::invoke_result_t<F&, Region&>;
  if constexpr (std::is_void_v<R>) {
    SheetResponse<std::monostate> out{};
    out.rect = show_dialog_sheet_fn(ctx, sheet, [&](Region& r) { body(r); }, footer, out.dismissed);
    return out;
  } else {
    std::optional<R> value{};
    bool dismissed = false;
    const Rect rect = show_dialog_sheet_fn(ctx, sheet, [&](Region& r) { value.emplace(body(r)); }, footer, dismissed);
    return SheetResponse<R>{rect, std::move(value).value_or(R{}), dismissed};
  }
}

// A click the backdrop reports, outside the panel (or with no position).
bool sheet_scrim_clicked(Context& ctx, const Response& backdrop, Rect panel);

// The tone badge of sheet headers and the decision dialog.
using BadgeGlyph = std::variant<IconId, std::function<void(const Painter&, Rect)>>;
std::uint8_t dialog_badge_radius(float size) noexcept;
Rect paint_dialog_badge(Region& region, const Theme& theme, const BadgeGlyph& glyph, NoticeTone tone, bool spinning,
                        float size, float phase);

}  // namespace tessel
