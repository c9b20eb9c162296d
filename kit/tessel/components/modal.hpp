#pragma once
// The modal component: one centred panel over a scrim that dims the whole
// window, with a header (badge, title, subtitle, close button), a scrolling
// body and an optional footer whose height is measured across passes. It
// never closes itself: it reports that the user asked to, and the caller
// stops calling it. Also its geometry, enter motion and the painters the
// dialog sheet shares.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/context.hpp"
#include "kit/tessel/ui/geometry.hpp"

namespace tessel {

struct ModalEnterMotion {
  float scrim_fade = 1.0f;
  float panel_fade = 1.0f;
  float lift = 1.0f;
  float offset = 0.0f;  // px the panel still sits below its place
};

// An enter clock's memory: when it started and the last pass that read it.
struct EnterClock {
  double start = 0.0;
  std::uint64_t pass = 0;
};

// Keeps the start while shown in consecutive passes; a pass without the
// modal makes the next showing start again at `now`.
double modal_enter_clock(Context& ctx, Id key, std::uint64_t pass, double now);
// The window's pass count as the clocks see it: a repeated pass of one
// frame keeps the number, so it does not restart an entrance.
std::uint64_t modal_pass_number(const Context& ctx);

ModalEnterMotion modal_enter_motion(Context& ctx, Id id, bool skip);
ModalEnterMotion modal_enter_at(float elapsed);

// The window's content rectangle less small insets; never under 32x32.
Rect modal_bounds(const Context& ctx);
Rect modal_bounds_of(Rect window);

struct ModalSpec {
  std::optional<float> max_height{};  // none: as tall as the room allows
  Id id;
  std::string title{};
  std::string close_label = "Close";
  std::optional<std::string> subtitle{};
  float width = 480.0f;
  IconId icon = ICON_NONE;
  NoticeTone badge_tone = NoticeTone::None;  // none: no badge
  bool show_close = true;
  bool close_on_scrim = true;
  bool close_on_escape = true;
  // No enter motion; the hidden sizing pass of a new panel is discarded so
  // that its first visible frame is already measured.
  bool present_at_once = false;
};

struct ModalResponse {
  Rect rect;            // the panel
  bool closed = false;  // close button, Escape or the scrim, this pass
};

using RegionFill = std::function<void(Region&)>;

// `footer` empty: no footer.
ModalResponse show_modal(Context& ctx, const ModalSpec& spec, const RegionFill& body, const RegionFill& footer = {});

// Layout figures, for the modal and for tests.
Vec2 modal_panel_size(Rect bounds, float width, std::optional<float> max_height) noexcept;
float modal_body_height(float panel_height, float header_height, bool has_footer, float footer_height) noexcept;
float modal_title_width(float panel_width, bool show_close, bool has_badge, float spacing_x) noexcept;
inline constexpr float modal_default_footer_height = 54.0f;
Id modal_footer_key(Id modal);  // (id, "footer-height")

// The centred modal area both the modal and the dialog sheet stand in:
// foreground, blocking input beneath, with a full-window backdrop whose
// response comes back. `content` lays the panel out and returns its rect.
struct ModalArea {
  Rect panel;
  Response backdrop;
  LayerId layer;
};
ModalArea show_modal_area(Context& ctx, Id area, Vec2 offset, const std::function<Rect(Region&)>& content);

// Painters.
void paint_modal_scrim(Context& ctx, Region& region, bool dark, float t);
std::optional<ShadowShape> paint_modal_shadow(Rect rect, std::uint8_t radius, bool dark, float t);
void paint_modal_outline(const Painter& painter, Rect rect, std::uint8_t radius, const Theme& theme, float t);
void paint_modal_badge(Region& region, const Theme& theme, IconId icon, NoticeTone tone);
// The header frame; true when its close button was clicked.
bool show_modal_header(Region& region, const Theme& theme, const ModalSpec& header, float panel_width);

// Pieces the modal and the dialog sheet share.
// A 1 px line across `width` px, at the middle of a 1 px allocation.
void paint_hairline(Region& region, float width, Color32 colour);
// The 15.5 px strong title and the optional 12 px subtitle, `width` wide.
void show_dialog_title_block(Region& row, const Theme& theme, float width, std::string_view title,
                             const std::optional<std::string>& subtitle);
// The medium ghost close button; true when clicked.
bool dialog_close_button(Region& region, const std::string& label);
// The footer frame with its row of `content_width` px; returns the frame's
// height. `spacing` is the item spacing the caller's content expects.
float show_dialog_footer(Region& region, const FrameSpec& frame, float content_width, Vec2 spacing,
                         const RegionFill& footer);

// A press on the scrim arms it; its release on the scrim, or the
// backdrop's own click outside the panel, asks to close.
bool scrim_dismiss_requested(Context& ctx, Id id, const Response& backdrop, Rect panel);

}  // namespace tessel
