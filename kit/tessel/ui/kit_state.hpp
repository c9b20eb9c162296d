#pragma once
// The kit's per-window state and input queries: thin operations, each one
// access to the window's memory, focus, popups or this pass's input.
//
// Sections: memory keys and parked answers · keyboard · pointer · window ·
// focus · popups and areas · text · accessibility · menu navigation state ·
// services the shell offers the kit's fields, modals and menus.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/tessel/ui/region.hpp"

namespace tessel {

// --- memory keys and parked answers -----------------------------------------

inline constexpr std::uint8_t decision_none = 4;
inline constexpr std::uint8_t about_action_none = 6;
inline constexpr std::uint8_t shortcuts_close_none = 2;

// Parked answers are typed apart so that one never reads as another.
struct ParkedDecision { std::uint8_t value = decision_none; };
struct ParkedAboutAction { std::uint8_t value = about_action_none; };
struct ParkedShortcutsClose { std::uint8_t value = shortcuts_close_none; };

std::optional<bool> temp_bool(Context& ctx, Id id);
void store_temp_bool(Context& ctx, Id id, bool value);
void park_decision_outcome(Context& ctx, Id id, std::uint8_t outcome);
std::uint8_t take_decision_outcome(Context& ctx, Id id);  // 4 when none
void park_about_action(Context& ctx, Id id, std::uint8_t action);
std::uint8_t take_about_action(Context& ctx, Id id);      // 6 when none
void park_shortcuts_close(Context& ctx, Id id, std::uint8_t flag);
std::uint8_t take_shortcuts_close(Context& ctx, Id id);   // 2 when none

// --- keyboard -------------------------------------------------------------------

bool consume_plain_key(Context& ctx, Key key);  // presses with no modifier held
bool consume_escape_key(Context& ctx);
bool consume_enter_key(Context& ctx);
bool consume_activate_key(Context& ctx);         // Space, then Enter
std::optional<int> consume_arrow_step(Context& ctx);  // Down +1, else Up -1
bool consume_command_s(Context& ctx);
bool escape_pressed(const Context& ctx);
bool pointer_press_or_tab_this_frame(const Context& ctx);

struct ImeScan {
  bool activity = false;              // any input-method event this pass
  std::optional<bool> composing;      // set by pre-edit (true) or commit/enable/disable (false)
};
ImeScan scan_ime_commit(const Context& ctx);

// --- pointer --------------------------------------------------------------------

bool pointer_any_click(const Context& ctx);
bool pointer_button_down(const Context& ctx, PointerButton b);
std::optional<Vec2> pointer_latest_pos(const Context& ctx);
std::optional<Vec2> pointer_hover_pos(const Context& ctx);
std::optional<Vec2> press_origin(const Context& ctx);
float click_distance(const Context& ctx);

struct ScrimPointer {
  bool pressed = false;
  bool released = false;
  std::optional<Vec2> pos;
};
ScrimPointer scrim_pointer_input(const Context& ctx);

struct SplitHandleInput {
  bool window_focused = false;
  bool pressed = false;
  bool down = false;
  std::optional<Vec2> release_pos;
};
SplitHandleInput split_handle_input(const Context& ctx);

struct PressRelease {
  std::optional<Vec2> press_pos;
  std::optional<Vec2> release_pos;
  bool released = false;
  bool down = false;
  bool stop = false;  // Escape this frame, or the window lost keyboard focus
};
PressRelease primary_press_release(const Context& ctx);

// --- window ---------------------------------------------------------------------

struct WindowFlags {
  bool maximized = false;
  bool fullscreen = false;
};
WindowFlags viewport_window_flags(const Context& ctx);

struct TitleBarInput {
  std::optional<Vec2> pointer;
  bool maximized = false;
  bool fullscreen = false;
  bool primary_pressed = false;
};
TitleBarInput title_bar_input(const Context& ctx);

// --- focus ------------------------------------------------------------------------

void request_widget_focus(Context& ctx, Id id);  // by keyboard: a focus ring shows
void take_focus(Context& ctx, Id id);
void focus_segment(Context& ctx, Id parent, std::uint64_t index);
void release_focus(Context& ctx, Id id);
Id focused_widget(const Context& ctx);
bool has_focus_or_fallback(const Context& ctx, Id id);
bool register_focus_interest(Context& ctx, Id id);
void set_focus_keys(Context& ctx, Id id, FocusKeys keys);
// A text or number field holds the keyboard.
bool text_editor_has_focus(const Context& ctx);

// --- popups and areas ---------------------------------------------------------------

void open_popup_at(Context& ctx, Id id, Vec2 pos);
void keep_popup_open(Context& ctx, Id id);
void close_popup_if_open(Context& ctx, Id id);
bool record_popup_layer_child(Context& ctx, LayerId layer, Id id);
std::optional<Rect> area_rect(const Context& ctx, Id area);

struct TooltipLayerState {
  std::optional<Rect> rect;
  bool shown_last_frame = false;
};
TooltipLayerState tooltip_layer_query(const Context& ctx, Id tooltip_area);

// --- text -------------------------------------------------------------------------

std::shared_ptr<const Galley> layout_text_job(Context& ctx, LayoutJob job);

// --- accessibility ----------------------------------------------------------------

bool labeled_button_accessibility(Context& ctx, const Response& r, std::string_view label);
bool tool_button_accessibility(Context& ctx, const Response& r, std::string_view label,
                               std::optional<bool> selected);
bool text_accessibility(Context& ctx, Id id, Rect rect, std::string_view text);
bool search_field_accessibility_text(Context& ctx, Id id, Rect rect, std::string_view text);

// --- menu navigation state ----------------------------------------------------------

struct MenuNavRow {
  std::uint64_t id = 0;
  bool enabled = true;
  friend bool operator==(const MenuNavRow&, const MenuNavRow&) = default;
};

struct MenuNavState {
  std::vector<MenuNavRow> rows;
  std::uint64_t pass_number = 0;
  std::uint64_t bar = 0;
  float measured_width = 0.0f;
  float layout_width = 0.0f;
  bool keyboard_active = false;
  bool closed = false;
  std::uint8_t pending_entry = 2;  // 0 first row, 1 last row, 2 none
};

struct MenuLevel {
  std::uint64_t opener = 0;
  std::uint64_t id = 0;
  std::uint64_t parent = 0;
  std::uint64_t bar = 0;
};

struct MenuBarNavState {
  std::vector<MenuNavRow> entries;
  std::uint64_t hover_target = 0;
  std::uint8_t transfer = 2;  // 2 none, 1 switched and validated after, 0 deferred
  std::uint64_t pass_number = 0;
  std::uint64_t switch_target = 0;
  std::uint64_t reveal_heading = 0;
  std::uint64_t reveal_focus = 0;
  std::optional<Vec2> last_pointer;
};

Id menu_nav_key(Id menu);      // (menu id, "tessel-menu-navigation")
Id menu_bar_nav_key(Id bar);   // (bar id, "tessel-menu-bar-navigation")
std::optional<MenuNavState> load_menu_nav_state(Context& ctx, Id menu);
void store_menu_nav_state(Context& ctx, Id menu, MenuNavState state);
// Reads, changes and stores in one access; creates the default state when absent.
void update_menu_nav_state(Context& ctx, Id menu, const std::function<void(MenuNavState&)>& change);
void update_menu_bar_nav_state(Context& ctx, Id bar, const std::function<void(MenuBarNavState&)>& change);
std::optional<MenuBarNavState> load_menu_bar_nav_state(Context& ctx, Id bar);

// --- services the shell offers the kit ----------------------------------------------

std::optional<Id> number_field_editor_id_get(Context& ctx, Id key);
void number_field_editor_id_set(Context& ctx, Id key, Id editor);
void number_field_forget(Context& ctx, Id id);            // the f64 kept during a drag
void number_field_forget_on_cancel(Context& ctx, Id id);  // the text kept while typing
bool widget_has_focus(const Context& ctx, Id id);
void surrender_focus(Context& ctx, Id id);
bool consume_escape(Context& ctx, Id viewport);
std::optional<float> modal_f32_get(Context& ctx, Id key);
void modal_f32_set(Context& ctx, Id key, float value);
std::optional<MenuNavState> menu_nav_state_by_id(Context& ctx, Id menu);
std::optional<MenuNavState> menu_nav_state_for_menu(Context& ctx, const MenuLevel& root);
void menu_bar_nav_push(Context& ctx, Id bar, const Response& heading);
bool menu_bar_nav_commit(Context& ctx, Id bar, bool inside_menu, const Response& heading);
std::pair<std::uint64_t, std::uint8_t> menu_bar_nav_flag(Context& ctx, Id bar);
bool pointer_is_still(const Context& ctx);

// Web addresses of product pages, installed by the application once.
struct ProductLinks {
  std::map<std::string, std::string, std::less<>> pages;  // slug -> address
  std::string maker_home;
};
void install_product_links(ProductLinks links);
std::optional<std::string> product_page_url(std::string_view slug);
std::string maker_home_url();

// The number text a user typed, made parseable: white space dropped,
// U+2212 MINUS SIGN as "-", "," as ".".
std::string collect_number_text(std::string_view text);

}  // namespace tessel
