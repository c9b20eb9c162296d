#pragma once
// The UI context of one window: per-window memory, this pass's input, the
// style in force, fonts and text layout, keyboard focus, popups, layers and
// areas, pass control, repaint requests and the frame's outputs.
//
// A frame is one or more passes: begin_pass, the application's UI, end_pass.
// A pass that asks for a discard is run again within the frame's pass
// budget (the window's and the harness's run the same way); past it, a
// discard asks for one more frame. Only a frame's first pass sees its input
// events; a repeated pass starts from the state the one before it left.
//
// Sections: frame and passes · memory · style and theme · fonts and text ·
// focus · popups and areas · outputs · accessibility.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/repaint_notifier.hpp"
#include "kit/tessel/ui/access.hpp"
#include "kit/tessel/ui/fonts.hpp"
#include "kit/tessel/ui/input_state.hpp"
#include "kit/tessel/ui/memory.hpp"
#include "kit/tessel/ui/output.hpp"
#include "kit/tessel/ui/style.hpp"
#include "kit/tessel/ui/text.hpp"

namespace tessel {

namespace detail {
struct ContextImpl;
}

// Navigation keys a focused widget keeps for itself (Tab always moves focus).
struct FocusKeys {
  bool horizontal_arrows = false;
  bool vertical_arrows = false;
  bool escape = false;
};

struct ContextSpec {
  int max_passes = 1;               // passes a frame may run
  bool accessibility = false;       // record accessibility nodes
  bool headless = true;             // no renderer behind the context
  std::vector<float> baked_sizes{11.0f, 13.0f, 16.0f, 22.0f};  // pixel sizes each family is baked at
};

class Context {
 public:
  explicit Context(ContextSpec spec = {});
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // --- frame and passes ---------------------------------------------------
  void begin_pass(const RawInput& input);
  FrameOutput end_pass();
  std::uint64_t frame_nr() const noexcept;
  int pass_nr() const noexcept;
  double input_time() const noexcept;
  void request_discard(std::string_view reason);
  // Both false when the pass budget allows no further pass this frame.
  bool will_discard() const noexcept;
  bool can_run_another_pass() const noexcept;
  void set_injected_will_discard(bool on) noexcept;  // the harness's test hook
  void request_repaint();
  void request_repaint_after(double seconds);
  // A callable for other threads; it wakes the window's loop.
  mln::RepaintNotifier repaint_notifier();
  void set_wake(std::function<void()> wake);  // the window installs its wake-up
  bool take_external_repaint() noexcept;     // a notifier call since the last take
  // A blocking dialog held this frame: the window drops the input that
  // reached it meanwhile instead of giving it to the next frame.
  void drop_input_queued_during_frame() noexcept;
  bool take_queued_input_drop() noexcept;  // the window's: asked once a frame

  // --- memory and input ---------------------------------------------------
  Memory& memory() noexcept;
  InputState& input() noexcept;
  const InputState& input() const noexcept;

  // --- style and theme ----------------------------------------------------
  StyleHandle style() const;  // the style of the mode in force
  StyleHandle style_of(ThemeMode mode) const;
  void set_style_of(ThemeMode mode, StyleHandle style);
  void set_style(StyleHandle style);  // replaces the style of the mode in force
  ThemeMode theme() const noexcept;
  ThemePreference theme_preference() const noexcept;
  void set_theme_preference(ThemePreference preference);
  std::optional<ThemeMode> system_theme() const noexcept;
  void set_system_theme(std::optional<ThemeMode> mode);

  // --- fonts and text -------------------------------------------------------
  // Adds a font under `name` to the families; does nothing when the name is
  // taken. Returns false (and registers nothing) when the bytes are empty or
  // the font parser cannot open them.
  bool add_font(const std::string& name, const FontData& data, std::span<const FontInsert> inserts);
  const FontDefinitions& font_definitions() const noexcept;
  // Code points to bake before they are first met (texts of a catalogue).
  void add_glyphs(std::string_view utf8);
  bool has_glyph(const FontFamily& family, char32_t c);
  // Lays out with the window's fonts; builds the font atlas on first use.
  std::shared_ptr<const Galley> layout(LayoutJob job);
  float row_height(const FontId& font);
  // The drawn extent of the text's glyphs from the top of its row (top,
  // bottom); none when the font or every glyph is missing.
  std::optional<std::pair<float, float>> ink_span(const FontId& font, std::string_view text);
  bool atlas_rebuild_pending() const noexcept;
  // Builds the font atlas now if fonts or glyphs changed; true when it did.
  bool rebuild_fonts_if_needed();

  // --- focus ----------------------------------------------------------------
  Id focused() const noexcept;  // Id() when none
  bool has_focus(Id id) const noexcept;
  bool focused_by_keyboard() const noexcept;
  void request_focus(Id id, bool by_keyboard);
  void surrender_focus(Id id);
  void clear_focus();
  Id focused_last_frame() const noexcept;
  void register_focus_interest(Id id);
  void set_focus_keys(Id id, FocusKeys keys);
  // The navigation keys the focused widget keeps, if it registered any.
  std::optional<FocusKeys> focused_keys() const noexcept;
  // Text editors report themselves while they hold the focus, so that
  // keyboard shortcuts can leave the keys to a field being typed in.
  void note_text_editor_focus(Id id) noexcept;
  bool text_editor_has_focus() const noexcept;
  void clear_pending_focus_move() noexcept;

  // --- popups -------------------------------------------------------------
  // One popup per window: opening one closes any other. Nested popups (a
  // menu's sub-menus) are areas of their own that the open popup counts as
  // its inside: a press there does not close it.
  void open_popup_at(Id id, Vec2 pos);
  bool is_popup_open(Id id) const noexcept;
  bool any_popup_open() const noexcept;
  std::optional<Vec2> popup_position(Id id) const noexcept;
  void keep_popup_open(Id id);  // the open popup was shown this pass
  void close_popup_if_open(Id id);
  void close_popup();
  // For this pass, a press in `rect` counts as inside the open popup.
  void extend_open_popup(Rect rect);

  // --- drags ------------------------------------------------------------------
  bool is_anything_dragged() const noexcept;
  void stop_dragging() noexcept;  // the press no longer drives any widget

  // --- layers and areas -------------------------------------------------------
  std::optional<Rect> area_rect(Id area) const;   // last shown rectangle
  bool area_was_shown_last_frame(Id area) const;
  std::optional<LayerId> top_modal_layer() const noexcept;  // from the last frame
  bool is_top_modal(LayerId layer) const noexcept;
  std::optional<LayerId> layer_at(Vec2 pos) const;  // the top interactable layer, last frame's
  void move_to_top(LayerId layer);
  // A layer's zoom: none for an untransformed layer (the program sets none;
  // tests set one to check that drags are mapped through it).
  void set_layer_zoom(LayerId layer, std::optional<float> zoom);
  std::optional<float> layer_zoom(LayerId layer) const noexcept;
  Rect screen_rect() const noexcept;
  Rect available_rect() const noexcept;  // screen minus this pass's panels

  // --- outputs --------------------------------------------------------------
  // False when the clipboard did not take the text.
  bool copy_text(std::string text);
  void open_url(std::string url);
  void send_viewport_command(ViewportCommand command);
  void set_cursor_icon(CursorIcon icon);
  void add_hit_zone(HitZone zone);
  const std::vector<HitZone>& last_hit_zones() const noexcept;  // last frame's
  // The window as the desktop portal names a parent ("x11:{XID}" in hex);
  // empty without a window or on Wayland. The window runner sets it.
  const std::string& parent_window_handle() const noexcept;
  void set_parent_window_handle(std::string handle);

  // --- accessibility --------------------------------------------------------
  bool accessibility_enabled() const noexcept;
  void set_accessibility(bool on) noexcept;
  // Records a node; false (and nothing recorded) when accessibility is off.
  bool record_access_node(AccessNode node);
  // The nodes recorded so far in this pass.
  const std::vector<AccessNode>& access_nodes() const noexcept;

  detail::ContextImpl& impl() noexcept { return *impl_; }
  const detail::ContextImpl& impl() const noexcept { return *impl_; }

 private:
  std::unique_ptr<detail::ContextImpl> impl_;
};

}  // namespace tessel
