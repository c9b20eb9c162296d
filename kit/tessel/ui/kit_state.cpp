/*
 * Gives widgets plain functions over the Context for input, focus, popups, accessibility and state
 * that outlives a call. Such state sits in the context's memory under an Id, and readers and
 * writers meet only if they use the same Id and the same value type, which is why menu keys and
 * parked answers each go through a helper or type of their own. Input queries read the current
 * InputState, and the consume functions change it for handlers that run later. Product links are
 * the exception: they are shared by the whole process and guarded by a mutex instead of belonging
 * to a context.
 */
#include "kit/tessel/ui/kit_state.hpp"

#include <mutex>

#include "core/base/unicode_trim.hpp"
#include "kit/tessel/ui/detail/utf8.hpp"

namespace tessel {

// --- memory keys and parked answers -----------------------------------------

std::optional<bool> temp_bool(Context& ctx, Id id) { return ctx.memory().get_temp<bool>(id); }
// A stored false differs from no entry, for which temp_bool returns nullopt.
void store_temp_bool(Context& ctx, Id id, bool value) { ctx.memory().insert_temp<bool>(id, value); }

// Wrapped in its own struct rather than stored as a bare byte, so it shares no type with the other
// parked bytes; take_decision_outcome has to ask for the same struct.
void park_decision_outcome(Context& ctx, Id id, std::uint8_t outcome) {
  ctx.memory().insert_temp(id, ParkedDecision{outcome});
}
// With nothing parked the result is the default value of ParkedDecision, so a caller cannot tell
// that case from the same value having been parked.
std::uint8_t take_decision_outcome(Context& ctx, Id id) {
  return ctx.memory().take<ParkedDecision>(id).value_or(ParkedDecision{}).value;
}
void park_about_action(Context& ctx, Id id, std::uint8_t action) {
  ctx.memory().insert_temp(id, ParkedAboutAction{action});
}
std::uint8_t take_about_action(Context& ctx, Id id) {
  return ctx.memory().take<ParkedAboutAction>(id).value_or(ParkedAboutAction{}).value;
}
void park_shortcuts_close(Context& ctx, Id id, std::uint8_t flag) {
  ctx.memory().insert_temp(id, ParkedShortcutsClose{flag});
}
std::uint8_t take_shortcuts_close(Context& ctx, Id id) {
  return ctx.memory().take<ParkedShortcutsClose>(id).value_or(ParkedShortcutsClose{}).value;
}

// --- keyboard -------------------------------------------------------------------

bool consume_plain_key(Context& ctx, Key key) { return ctx.input().consume_key({}, key) > 0; }
bool consume_escape_key(Context& ctx) { return consume_plain_key(ctx, Key::Escape); }
bool consume_enter_key(Context& ctx) { return consume_plain_key(ctx, Key::Enter); }
// Space and Enter are both consumed up front, because a short-circuiting || would let Enter reach
// a later handler after Space had already activated the widget.
bool consume_activate_key(Context& ctx) {
  const bool space = consume_plain_key(ctx, Key::Space);
  const bool enter = consume_plain_key(ctx, Key::Enter);
  return space || enter;
}
// Returns a direction, not a count: two Down presses are removed together and still give 1. Up is
// looked at only when no plain Down was found.
std::optional<int> consume_arrow_step(Context& ctx) {
  if (consume_plain_key(ctx, Key::ArrowDown)) return 1;
  if (consume_plain_key(ctx, Key::ArrowUp)) return -1;
  return std::nullopt;
}
// Only ctrl may be held: Ctrl+S matches, while Ctrl+Shift+S and Ctrl+Alt+S stay for other
// handlers.
bool consume_command_s(Context& ctx) {
  Modifiers cmd;
  cmd.ctrl = true;
  return ctx.input().consume_key(cmd, Key::S) > 0;
}
// Only looks, whatever modifiers are held; an Escape that an earlier handler consumed no longer
// counts.
bool escape_pressed(const Context& ctx) { return ctx.input().key_pressed(Key::Escape); }

// Any button's press counts, and Tab counts with or without modifiers, so Shift+Tab does too.
// Nothing is consumed.
bool pointer_press_or_tab_this_frame(const Context& ctx) {
  for (const Event& e : ctx.input().events()) {
    if (const auto* b = std::get_if<PointerButtonEvent>(&e); b && b->pressed) return true;
    if (const auto* k = std::get_if<KeyEvent>(&e); k && k->pressed && k->key == Key::Tab) return true;
  }
  return false;
}

// composing stays unset when no event decides it, so callers can keep their earlier state. For
// pre-edit text, a commit and more pre-edit text in one pass, the final pre-edit makes it true.
ImeScan scan_ime_commit(const Context& ctx) {
  ImeScan scan;
  for (const Event& e : ctx.input().events()) {
    const auto* ime = std::get_if<ImeEvent>(&e);
    if (!ime) continue;
    scan.activity = true;
    if (ime->kind == ImeKind::Preedit) {
      if (!ime->text.empty()) scan.composing = true;
    } else {
      scan.composing = false;
    }
  }
  return scan;
}

// --- pointer --------------------------------------------------------------------

bool pointer_any_click(const Context& ctx) { return ctx.input().any_click(); }
bool pointer_button_down(const Context& ctx, PointerButton b) { return ctx.input().button_down(b); }
std::optional<Vec2> pointer_latest_pos(const Context& ctx) { return ctx.input().latest_pos(); }
std::optional<Vec2> pointer_hover_pos(const Context& ctx) { return ctx.input().hover_pos(); }
std::optional<Vec2> press_origin(const Context& ctx) { return ctx.input().press_origin(); }
float click_distance(const Context& ctx) { return ctx.input().click_distance(); }

ScrimPointer scrim_pointer_input(const Context& ctx) {
  const InputState& in = ctx.input();
  return {in.button_pressed(PointerButton::Primary), in.button_released(PointerButton::Primary), in.latest_pos()};
}

SplitHandleInput split_handle_input(const Context& ctx) {
  const InputState& in = ctx.input();
  return {in.window_focused(), in.button_pressed(PointerButton::Primary), in.button_down(PointerButton::Primary),
          in.last_release_pos(PointerButton::Primary)};
}

// release_pos holds the last release of the pass and press_pos the first press, so a quick click
// within one pass still reports both ends even though down is already false.
PressRelease primary_press_release(const Context& ctx) {
  const InputState& in = ctx.input();
  PressRelease r;
  r.press_pos = in.press_pos_this_pass(PointerButton::Primary);
  r.release_pos = in.last_release_pos(PointerButton::Primary);
  r.released = in.button_released(PointerButton::Primary);
  r.down = in.button_down(PointerButton::Primary);
  // An Escape consumed before this call does not raise stop, so a handler that runs earlier can
  // keep the key for itself.
  r.stop = in.key_pressed(Key::Escape) || !in.window_focused();
  return r;
}

// --- window ---------------------------------------------------------------------

WindowFlags viewport_window_flags(const Context& ctx) {
  const ViewportInfo& v = ctx.input().viewport();
  return {v.maximized, v.fullscreen};
}

TitleBarInput title_bar_input(const Context& ctx) {
  const InputState& in = ctx.input();
  return {in.latest_pos(), in.viewport().maximized, in.viewport().fullscreen, in.button_pressed(PointerButton::Primary)};
}

// --- focus ------------------------------------------------------------------------

void request_widget_focus(Context& ctx, Id id) { ctx.request_focus(id, true); }
// Passes on how the present focus was gained, so moving focus between widgets does not switch
// between keyboard and pointer focus.
void take_focus(Context& ctx, Id id) { ctx.request_focus(id, ctx.focused_by_keyboard()); }
// Works only if the segment itself is registered under the same derived Id, parent.with("seg",
// index).
void focus_segment(Context& ctx, Id parent, std::uint64_t index) { take_focus(ctx, parent.with("seg", index)); }
void release_focus(Context& ctx, Id id) { ctx.surrender_focus(id); }
Id focused_widget(const Context& ctx) { return ctx.focused(); }
// When nothing is focused now, the widget that had focus last frame still answers true, so a field
// that gave up focus earlier in this frame can finish its work. As soon as another widget holds
// focus, the fallback no longer applies.
bool has_focus_or_fallback(const Context& ctx, Id id) {
  if (ctx.has_focus(id)) return true;
  return ctx.focused().is_null() && ctx.focused_last_frame() == id;
}
bool register_focus_interest(Context& ctx, Id id) {
  ctx.register_focus_interest(id);
  return ctx.has_focus(id);
}
void set_focus_keys(Context& ctx, Id id, FocusKeys keys) { ctx.set_focus_keys(id, keys); }
bool text_editor_has_focus(const Context& ctx) { return ctx.text_editor_has_focus(); }

// --- popups and areas ---------------------------------------------------------------

void open_popup_at(Context& ctx, Id id, Vec2 pos) { ctx.open_popup_at(id, pos); }
void keep_popup_open(Context& ctx, Id id) { ctx.keep_popup_open(id); }
void close_popup_if_open(Context& ctx, Id id) { ctx.close_popup_if_open(id); }

namespace {
// The ids seen so far in one layer, stamped with the frame and pass they belong to so that an old
// list can be recognised.
struct LayerChildren {
  std::uint64_t frame = 0;
  int pass = 0;
  std::vector<Id> ids;
};
}  // namespace

// Returns true the first time id is recorded for the layer in the current pass and false for a
// repeat. In frame 12, pass 0, recording a, b, a gives true, true, false; in pass 1 the list
// starts afresh and a gives true again.
bool record_popup_layer_child(Context& ctx, LayerId layer, Id id) {
  // The layer's order is part of the key, so layers that share an id but differ in order keep
  // separate lists.
  const Id key = layer.id.with("tessel-layer-children", static_cast<std::uint64_t>(layer.order));
  LayerChildren& rec = ctx.memory().get_temp_mut_or_insert<LayerChildren>(key, {});
  // Either number changing makes the list stale. A newly inserted record has frame 0, pass 0 and
  // no ids, so it needs no special case.
  if (rec.frame != ctx.frame_nr() || rec.pass != ctx.pass_nr()) {
    rec = LayerChildren{ctx.frame_nr(), ctx.pass_nr(), {}};
  }
  if (std::find(rec.ids.begin(), rec.ids.end(), id) != rec.ids.end()) return false;
  rec.ids.push_back(id);
  return true;
}

std::optional<Rect> area_rect(const Context& ctx, Id area) { return ctx.area_rect(area); }

// Callers pass the base Id; the "tooltip" suffix is added here and has to match the one the
// tooltip's area is shown under.
TooltipLayerState tooltip_layer_query(const Context& ctx, Id tooltip_area) {
  const Id area = tooltip_area.with("tooltip");
  return {ctx.area_rect(area), ctx.area_was_shown_last_frame(area)};
}

// --- text -------------------------------------------------------------------------

std::shared_ptr<const Galley> layout_text_job(Context& ctx, LayoutJob job) { return ctx.layout(std::move(job)); }

// --- accessibility ----------------------------------------------------------------

bool labeled_button_accessibility(Context& ctx, const Response& r, std::string_view label) {
  // Leaves before building the node, so the label is not copied while accessibility is off. False
  // therefore also covers the case where nothing was attempted.
  if (!ctx.accessibility_enabled()) return false;
  AccessNode n;
  n.id = r.id;
  n.role = AccessRole::Button;
  n.label = std::string(label);
  n.rect = r.rect;
  n.enabled = r.enabled;
  return ctx.record_access_node(std::move(n));
}

bool tool_button_accessibility(Context& ctx, const Response& r, std::string_view label, std::optional<bool> selected) {
  if (!ctx.accessibility_enabled()) return false;
  AccessNode n;
  n.id = r.id;
  // Tests whether selected has a value, not what it is: an unselected toggle passes false and is
  // still a ToggleButton, while nullopt makes a plain Button.
  n.role = selected ? AccessRole::ToggleButton : AccessRole::Button;
  n.label = std::string(label);
  n.rect = r.rect;
  n.enabled = r.enabled;
  n.selected = selected;
  return ctx.record_access_node(std::move(n));
}

bool text_accessibility(Context& ctx, Id id, Rect rect, std::string_view text) {
  if (!ctx.accessibility_enabled()) return false;
  return ctx.record_access_node(AccessNode{id, AccessRole::Label, std::string(text), {}, rect, true, std::nullopt});
}

bool search_field_accessibility_text(Context& ctx, Id id, Rect rect, std::string_view text) {
  if (!ctx.accessibility_enabled()) return false;
  // The text goes one string slot later than in text_accessibility, and the slot before it stays
  // empty. The fields are filled by position and both slots take strings, so swapping them would
  // still compile.
  return ctx.record_access_node(AccessNode{id, AccessRole::TextInput, {}, std::string(text), rect, true, std::nullopt});
}

// --- menu navigation state ----------------------------------------------------------

Id menu_nav_key(Id menu) { return menu.with("tessel-menu-navigation"); }
// All access to menu bar state here goes through this key; a different suffix in one place would
// split the state in two.
Id menu_bar_nav_key(Id bar) { return bar.with("tessel-menu-bar-navigation"); }

// Hands back a copy, or nullopt if the menu has no state yet. Changes to the copy are lost unless
// store_menu_nav_state writes them back.
std::optional<MenuNavState> load_menu_nav_state(Context& ctx, Id menu) {
  return ctx.memory().get_temp<MenuNavState>(menu_nav_key(menu));
}
void store_menu_nav_state(Context& ctx, Id menu, MenuNavState state) {
  ctx.memory().insert_temp(menu_nav_key(menu), std::move(state));
}
// Edits the stored state in place and creates a default one first if there is none. change must
// hold a callable, as invoking an empty std::function throws, and should not keep the reference
// after it returns.
void update_menu_nav_state(Context& ctx, Id menu, const std::function<void(MenuNavState&)>& change) {
  change(ctx.memory().get_temp_mut_or_insert<MenuNavState>(menu_nav_key(menu), {}));
}
void update_menu_bar_nav_state(Context& ctx, Id bar, const std::function<void(MenuBarNavState&)>& change) {
  change(ctx.memory().get_temp_mut_or_insert<MenuBarNavState>(menu_bar_nav_key(bar), {}));
}
std::optional<MenuBarNavState> load_menu_bar_nav_state(Context& ctx, Id bar) {
  return ctx.memory().get_temp<MenuBarNavState>(menu_bar_nav_key(bar));
}

// --- services the shell offers the kit ----------------------------------------------

namespace {
// The kinds of value the number field keeps, typed apart.
struct EditorId { Id id; };
}  // namespace

std::optional<Id> number_field_editor_id_get(Context& ctx, Id key) {
  if (auto v = ctx.memory().get_temp<EditorId>(key)) return v->id;
  return std::nullopt;
}
void number_field_editor_id_set(Context& ctx, Id key, Id editor) { ctx.memory().insert_temp(key, EditorId{editor}); }
// Names only the double kept under id; the std::string under the same id is left to
// number_field_forget_on_cancel.
void number_field_forget(Context& ctx, Id id) {
  ctx.memory().remove<double>(id);
}
void number_field_forget_on_cancel(Context& ctx, Id id) {
  ctx.memory().remove<std::string>(id);
}
bool widget_has_focus(const Context& ctx, Id id) { return ctx.has_focus(id); }
void surrender_focus(Context& ctx, Id id) { ctx.surrender_focus(id); }
bool consume_escape(Context& ctx, Id /*viewport: one window per context*/) { return consume_escape_key(ctx); }
std::optional<float> modal_f32_get(Context& ctx, Id key) { return ctx.memory().get_temp<float>(key); }
void modal_f32_set(Context& ctx, Id key, float value) { ctx.memory().insert_temp<float>(key, value); }

std::optional<MenuNavState> menu_nav_state_by_id(Context& ctx, Id menu) { return load_menu_nav_state(ctx, menu); }
// root.id is the raw number of an Id, so it is wrapped again with from_raw before the usual key is
// derived from it.
std::optional<MenuNavState> menu_nav_state_for_menu(Context& ctx, const MenuLevel& root) {
  return load_menu_nav_state(ctx, Id::from_raw(root.id));
}

// Entries follow the order of the calls, and no check is made for duplicates: pushing a heading
// twice lists it twice.
void menu_bar_nav_push(Context& ctx, Id bar, const Response& heading) {
  update_menu_bar_nav_state(ctx, bar, [&](MenuBarNavState& s) { s.entries.push_back({heading.id.value(), heading.enabled}); });
}

// Lets exactly the targeted heading claim a pending switch, once. With switch_target 42, heading 7
// gets false and leaves the target alone, heading 42 gets true, and asking again gives false
// because the target is back to 0. A call from inside a menu leaves the request pending, and a bar
// without state does not get one created.
bool menu_bar_nav_commit(Context& ctx, Id bar, bool inside_menu, const Response& heading) {
  if (inside_menu) return false;
  MenuBarNavState* s = ctx.memory().get_temp_mut<MenuBarNavState>(menu_bar_nav_key(bar));
  if (!s || s->switch_target != heading.id.value()) return false;
  s->switch_target = 0;
  return true;
}

// Reading creates a default state for a bar that has none, unlike load_menu_bar_nav_state. The
// pair holds copies, so later changes to the state do not show in it.
std::pair<std::uint64_t, std::uint8_t> menu_bar_nav_flag(Context& ctx, Id bar) {
  const MenuBarNavState& s = ctx.memory().get_temp_mut_or_insert<MenuBarNavState>(menu_bar_nav_key(bar), {});
  return {s.hover_target, s.transfer};
}

// The delta runs from the position before the pass to the latest one, so moving 5 right and 5 back
// within a pass reads as still.
bool pointer_is_still(const Context& ctx) {
  const Vec2 d = ctx.input().pointer_delta();
  return d.x == 0.0f && d.y == 0.0f;
}

namespace {
// Held for every use of links(). It is not recursive, so code holding it must not call the public
// link functions.
std::mutex links_mutex;
// Built on first use, which avoids depending on the initialisation order of other globals. The
// reference is unguarded, so the caller must hold links_mutex for as long as it uses it.
ProductLinks& links() {
  static ProductLinks l;
  return l;
}
}  // namespace

// Replaces the whole set rather than merging, so pages absent from the new set are no longer
// found.
void install_product_links(ProductLinks l) {
  std::lock_guard lock(links_mutex);
  links() = std::move(l);
}
// An entry with an empty address is treated like a missing slug. The result is a copy made under
// the lock, so it stays valid if the links are replaced afterwards.
std::optional<std::string> product_page_url(std::string_view slug) {
  std::lock_guard lock(links_mutex);
  auto it = links().pages.find(slug);
  if (it == links().pages.end() || it->second.empty()) return std::nullopt;
  return it->second;
}
std::string maker_home_url() {
  std::lock_guard lock(links_mutex);
  return links().maker_home;
}

// Prepares typed or pasted text for number parsing: white space goes, the Unicode minus becomes
// '-', and a comma becomes a point, so "−1 234,5" turns into "-1234.5". Commas are not recognised
// as group separators: "1,234" gives "1.234". Nothing is validated, so letters pass through. No
// replacement is longer than its source, so the reserved size is enough.
std::string collect_number_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    // utf8_next moves i past the character it reads; start keeps where it began, so other
    // characters can be copied below as their original bytes.
    const char32_t c = detail::utf8_next(text, i);
    if (mln::is_unicode_white_space(c)) continue;
    if (c == 0x2212) {
      out.push_back('-');
    } else if (c == ',') {
      out.push_back('.');
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace tessel
