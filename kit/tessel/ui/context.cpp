/*
 * Runs the kit's immediate-mode passes on top of a private ImGui context. begin_pass feeds input,
 * clears what belongs to one pass and moves Tab focus; widgets then call interact and add shapes;
 * end_pass settles focus and popups, sorts layers, flattens the shapes and returns the output. Hit
 * testing relies on the widgets and layers recorded by the pass before, since those of the current
 * pass are not complete yet. Context is a thin front over ContextImpl and also counts passes and
 * frames.
 */
#include "kit/tessel/ui/context.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "kit/tessel/ui/detail/context_impl.hpp"
#include "kit/tessel/ui/utf8.hpp"

namespace tessel {
namespace detail {

// AreaScope opens its window under this name and end_pass finds it again by the same name, so it
// must depend on the layer alone. Order 1 with id 0x2a gives "##tessel-1-000000000000002a"; ImGui
// does not display what follows "##".
std::string imgui_window_name(LayerId layer) {
  return fmt::format("##tessel-{}-{:016x}", static_cast<int>(layer.order), layer.id.value());
}

ImU32 to_imgui_color(Color32 c) noexcept {
  // ImGui blends straight alpha; our colours are premultiplied.
  if (c.a == 0) return 0;
  // Divides the alpha back out, rounding to nearest: 64 at alpha 128 gives (64 * 255 + 64) / 128 =
  // 128. A component larger than its alpha would pass 255 and is capped.
  auto un = [&](std::uint8_t v) -> ImU32 {
    if (c.a == 255) return v;
    const unsigned x = (static_cast<unsigned>(v) * 255u + c.a / 2u) / c.a;
    return std::min(x, 255u);
  };
  return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

// Folds both halves of the 64-bit id into ImGui's 32 bits. Equal halves fold to 0, which ImGui
// reserves for "no id", so 1 is returned instead.
ImGuiID to_imgui_id(Id id) noexcept {
  const auto v = static_cast<ImGuiID>(id.value() ^ (id.value() >> 32));
  return v == 0 ? 1u : v;
}

ContextImpl::ContextImpl(ContextSpec s) : spec(std::move(s)) {
  // At least one pass must run for a frame to end.
  if (spec.max_passes < 1) spec.max_passes = 1;
  accessibility = spec.accessibility;
  auto dark = std::make_shared<Style>();
  dark->visuals = Visuals::dark();
  auto light = std::make_shared<Style>();
  light->visuals = Visuals::light();
  dark_style = dark;
  light_style = light;
  fonts = FontDefinitions::defaults();
  // Printable ASCII, Latin-1, Latin Extended-A, Cyrillic, general
  // punctuation, arrows and the few symbols the kit draws as text.
  auto want = [this](char32_t a, char32_t b) {
    for (char32_t c = a; c <= b; ++c) wanted_glyphs.set(c);
  };
  want(0x20, 0x7E);
  want(0xA0, 0x17F);
  want(0x400, 0x4FF);
  want(0x2000, 0x206F);
  want(0x2190, 0x21FF);
  want(0x2212, 0x2212);
  want(0x221E, 0x221E);
  want(0x2318, 0x2318);
  want(0x25A0, 0x25CF);
  want(0xFFFD, 0xFFFD);

  // ImGui does not take ownership of an atlas handed to CreateContext, so it is held here and must
  // outlive the context.
  atlas = std::make_unique<ImFontAtlas>();
  IMGUI_CHECKVERSION();
  imgui = ImGui::CreateContext(atlas.get());
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no window state is kept
  io.LogFilename = nullptr;
  io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
  // The cursor is reported through FrameOutput, so ImGui must not set one.
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  io.ConfigInputTextCursorBlink = true;
  io.DisplaySize = ImVec2(1340.0f, 860.0f);
  // Our own key codes index KeysDown.
  io.KeyMap[ImGuiKey_Tab] = static_cast<int>(Key::Tab);
  io.KeyMap[ImGuiKey_LeftArrow] = static_cast<int>(Key::ArrowLeft);
  io.KeyMap[ImGuiKey_RightArrow] = static_cast<int>(Key::ArrowRight);
  io.KeyMap[ImGuiKey_UpArrow] = static_cast<int>(Key::ArrowUp);
  io.KeyMap[ImGuiKey_DownArrow] = static_cast<int>(Key::ArrowDown);
  io.KeyMap[ImGuiKey_PageUp] = static_cast<int>(Key::PageUp);
  io.KeyMap[ImGuiKey_PageDown] = static_cast<int>(Key::PageDown);
  io.KeyMap[ImGuiKey_Home] = static_cast<int>(Key::Home);
  io.KeyMap[ImGuiKey_End] = static_cast<int>(Key::End);
  io.KeyMap[ImGuiKey_Insert] = static_cast<int>(Key::Insert);
  io.KeyMap[ImGuiKey_Delete] = static_cast<int>(Key::Delete);
  io.KeyMap[ImGuiKey_Backspace] = static_cast<int>(Key::Backspace);
  io.KeyMap[ImGuiKey_Space] = static_cast<int>(Key::Space);
  io.KeyMap[ImGuiKey_Enter] = static_cast<int>(Key::Enter);
  io.KeyMap[ImGuiKey_Escape] = static_cast<int>(Key::Escape);
  // Both Enter keys share one code, so ImGui cannot tell them apart.
  io.KeyMap[ImGuiKey_KeyPadEnter] = static_cast<int>(Key::Enter);
  // The letters ImGui's text editor uses for select all, copy, paste, cut, redo and undo.
  io.KeyMap[ImGuiKey_A] = static_cast<int>(Key::A);
  io.KeyMap[ImGuiKey_C] = static_cast<int>(Key::C);
  io.KeyMap[ImGuiKey_V] = static_cast<int>(Key::V);
  io.KeyMap[ImGuiKey_X] = static_cast<int>(Key::X);
  io.KeyMap[ImGuiKey_Y] = static_cast<int>(Key::Y);
  io.KeyMap[ImGuiKey_Z] = static_cast<int>(Key::Z);
  io.UserData = this;
  io.ClipboardUserData = this;
  io.SetClipboardTextFn = [](void* user, const char* text) {
    auto* self = static_cast<ContextImpl*>(user);
    // A std::string must not be built from a null pointer, hence the empty text.
    self->copy_to_clipboard(text ? text : "");
  };
  io.GetClipboardTextFn = [](void* user) -> const char* {
    auto* self = static_cast<ContextImpl*>(user);
    // ImGui gets a bare pointer, so the text is kept in a member; the pointer holds until the next
    // clipboard read.
    self->clipboard_buffer = self->get_clipboard ? self->get_clipboard() : std::string();
    return self->clipboard_buffer.c_str();
  };
  ImGui::StyleColorsDark();
  // Another context that was current stays current; this one takes over only when there was none.
  ImGui::SetCurrentContext(previous == nullptr ? imgui : previous);
}

ContextImpl::~ContextImpl() {
  if (imgui) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(imgui);
    // When the destroyed context was itself the current one, putting it back would leave ImGui
    // with a dangling pointer.
    if (previous != imgui) ImGui::SetCurrentContext(previous);
  }
  // Comes after DestroyContext, because the context uses the atlas until then.
  if (atlas) release_font_data(*atlas);
}

// An explicit preference wins. System follows the mode set through set_system_theme, and Dark when
// there is none.
ThemeMode ContextImpl::mode() const noexcept {
  switch (preference) {
    case ThemePreference::Dark: return ThemeMode::Dark;
    case ThemePreference::Light: return ThemeMode::Light;
    case ThemePreference::System: break;
  }
  return system_mode.value_or(ThemeMode::Dark);
}

// Makes ImGui see the key as not held, even in the middle of a pass; a duration of -1 is ImGui's
// mark for a key that is up. The suppression lasts until feed_imgui finds the key neither held nor
// pressed.
void ContextImpl::hide_key_from_imgui(Key key) {
  const auto i = static_cast<std::size_t>(key);
  if (i >= suppressed_keys.size()) return;
  suppressed_keys[i] = true;
  if (imgui == nullptr) return;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[i] = false;
  io.KeysDownDuration[i] = -1.0f;
  io.KeysDownDurationPrev[i] = -1.0f;
  ImGui::SetCurrentContext(previous);
}

// Input for a repeated pass: conditions that last, such as time, size, held modifiers and hovering
// files, are carried over, while the events are left out.
RawInput without_events(const RawInput& raw) {
  RawInput again;
  again.time = raw.time;
  again.screen_size = raw.screen_size;
  again.modifiers = raw.modifiers;
  again.viewport = raw.viewport;
  again.files_hovered = raw.files_hovered;
  return again;
}

// Needs `input` already advanced for this pass and the kit's ImGui context current; begin_pass
// sees to both.
void ContextImpl::feed_imgui(const RawInput& raw) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(std::max(1.0f, raw.screen_size.x), std::max(1.0f, raw.screen_size.y));
  // ImGui asserts that the time step is positive, and two passes may carry the same time.
  io.DeltaTime = std::max(input.unstable_dt(), 1e-4f);
  std::array<bool, static_cast<std::size_t>(Key::Count)> pressed{};
  std::array<bool, pointer_button_count> mouse_pressed{};
  io.MouseWheel = 0.0f;
  io.MouseWheelH = 0.0f;
  for (const Event& e : raw.events) {
    if (const auto* k = std::get_if<KeyEvent>(&e)) {
      if (k->pressed) pressed[static_cast<std::size_t>(k->key)] = true;
    } else if (const auto* t = std::get_if<TextEvent>(&e)) {
      utf8_for_each(t->text, [&](char32_t c) {
        // Control characters are dropped because editing keys arrive as key events; code points
        // above 0xFFFF are dropped as well, the same limit add_glyph_text keeps.
        if (c <= 0xFFFF && c >= 0x20) io.AddInputCharacter(static_cast<unsigned>(c));
      });
    } else if (const auto* b = std::get_if<PointerButtonEvent>(&e)) {
      if (b->pressed) mouse_pressed[static_cast<std::size_t>(b->button)] = true;
    } else if (const auto* w = std::get_if<WheelEvent>(&e)) {
      io.MouseWheel += w->delta.y;
      io.MouseWheelH += w->delta.x;
    }
  }
  for (std::size_t i = 1; i < pressed.size(); ++i) {
    const bool physical = input.key_down(static_cast<Key>(i));
    // A consumed key that is still held stays hidden; the first feed without it lifts the
    // suppression, so its next press reaches ImGui again.
    if (!physical && !pressed[i]) suppressed_keys[i] = false;
    // A press released within the batch stays down for this frame, so the
    // editor sees it; Tab is the kit's focus key and never reaches ImGui.
    io.KeysDown[i] = (physical || pressed[i]) && !suppressed_keys[i] && i != static_cast<std::size_t>(Key::Tab);
  }
  for (int b = 0; b < pointer_button_count; ++b) {
    // A click pressed and released within one batch still shows as down for this frame.
    io.MouseDown[b] = input.button_down(static_cast<PointerButton>(b)) || mouse_pressed[static_cast<std::size_t>(b)];
  }
  if (auto p = input.latest_pos(); p && input.hover_pos()) {
    io.MousePos = ImVec2(p->x, p->y);
  } else {
    // ImGui reads -FLT_MAX as "no mouse", so nothing stays hovered after the pointer has left.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
  // The modifiers held at the frame's first key press: a chord let go
  // within one frame (Ctrl+A typed quickly) still reaches the editor as one.
  Modifiers mods = raw.modifiers;
  for (const Event& e : raw.events) {
    if (const auto* k = std::get_if<KeyEvent>(&e); k != nullptr && k->pressed) {
      mods = k->modifiers;
      break;
    }
  }
  io.KeyCtrl = mods.ctrl;
  io.KeyShift = mods.shift;
  io.KeyAlt = mods.alt;
  io.KeySuper = mods.super;
  io.AddFocusEvent(raw.viewport.focused);
}

// Starts a pass and throws std::logic_error if one is already open. The steps depend on each
// other: input is advanced before it is fed to ImGui, both come before NewFrame, and begin_layers
// needs the new pointer position.
void ContextImpl::begin_pass(const RawInput& raw) {
  if (in_pass) throw std::logic_error("begin_pass inside a pass");
  ImGui::SetCurrentContext(imgui);
  // Must come before NewFrame, which locks the atlas for the frame.
  if (fonts_dirty) build_atlas();
  const StyleHandle style = style_in_force();
  click_distance = style->interaction.click_distance;
  // A repeated pass of the frame goes on from the input state the pass
  // before it ended with and sees none of the frame's events again: the
  // discarded pass acted on them, and what it decided is kept, so a click,
  // key, wheel turn or text acts once however many passes the frame runs.
  if (pass == 0) {
    input.begin(raw, prev_input, click_distance);
    feed_imgui(raw);
  } else {
    input.repeat_pass();
    feed_imgui(without_events(raw));
  }
  // A key the kit takes during the pass vanishes from ImGui's state at once, so an editor run
  // later in the pass does not act on it too.
  input.on_consumed = [this](Key k) { hide_key_from_imgui(k); };
  ImGui::NewFrame();
  in_pass = true;
  discard_reasons.clear();
  repaint_now = false;
  repaint_after.reset();
  out = FrameOutput{};
  shape_lists.clear();
  // List 0 is the root that flatten starts from and that add_shape falls back on, so it has to
  // exist before anything is drawn.
  shape_lists.emplace_back();
  layers.clear();
  widgets.clear();
  claimed_ids.clear();
  id_clashes.clear();
  interest.clear();
  press_taken_by_focusable = false;
  // The open popup has to be kept again in each pass, or end_pass closes it.
  popup_kept = false;
  popup_extents.clear();
  // Starts as the whole screen; take_panel cuts bands off it.
  available = Rect::from_min_size({0.0f, 0.0f}, raw.screen_size);
  begin_layers();

  // Tab moves keyboard focus through last pass's focusable widgets.
  for (const Event& e : input.events()) {
    const auto* k = std::get_if<KeyEvent>(&e);
    // Tab with Ctrl or Alt is left to others. Several Tabs in one batch move focus a single step,
    // in the direction of the last.
    if (!k || !k->pressed || k->key != Key::Tab || k->modifiers.ctrl || k->modifiers.alt) continue;
    pending_focus_move = k->modifiers.shift ? -1 : 1;
  }
  if (pending_focus_move != 0 && !interest_last_pass.empty()) {
    auto it = std::find(interest_last_pass.begin(), interest_last_pass.end(), focus);
    const auto n = static_cast<std::ptrdiff_t>(interest_last_pass.size());
    std::ptrdiff_t i = 0;
    if (it == interest_last_pass.end()) {
      // Without a current stop, Tab starts at the first widget and Shift+Tab at the last.
      i = pending_focus_move > 0 ? 0 : n - 1;
    } else {
      // Adding n keeps the remainder from going negative: of three widgets, Shift+Tab on index 0
      // gives (0 - 1 + 3) % 3 = 2.
      i = ((it - interest_last_pass.begin()) + pending_focus_move + n) % n;
    }
    focus = interest_last_pass[static_cast<std::size_t>(i)];
    focus_by_keyboard = true;
  }
  pending_focus_move = 0;
}

// Closes the pass and throws std::logic_error when none is open. Focus, the active widget and the
// popup are settled first, after the widgets have seen the input; then the pass's records become
// the "previous" ones that the next pass tests against.
FrameOutput ContextImpl::end_pass() {
  if (!in_pass) throw std::logic_error("end_pass outside a pass");
  // Escape surrenders focus unless the focused widget keeps it.
  if (!focus.is_null() && input.count_presses({}, Key::Escape) > 0) {
    auto it = focus_keys.find(focus);
    if (it == focus_keys.end() || !it->second.escape) focus = Id();
  }
  // A press that no focusable widget took clears focus.
  if (input.button_pressed(PointerButton::Primary) && !press_taken_by_focusable) focus = Id();
  // Let go here and not at the release itself, so the active widget's interact call could still
  // report the click or the end of the drag.
  if (!active_id.is_null() && !input.button_down(PointerButton::Primary)) {
    active_id = Id();
    active_dragging = false;
  }
  // The open popup closes when it was not shown, or on a press outside it.
  if (popup_open) {
    // Rectangles given to extend_open_popup count as inside, so a press on them leaves the popup
    // open. An area not yet in the table counts as just opened.
    bool close = !popup_kept;
    if (!close && input.button_pressed(PointerButton::Primary)) {
      if (auto pos = input.press_pos_this_pass(PointerButton::Primary)) {
        auto it = areas.find(popup_id);
        bool inside = it != areas.end() && it->second.rect.contains(*pos);
        for (const Rect& r : popup_extents) inside = inside || r.contains(*pos);
        // The press that opened the popup does not close it.
        const bool opened_now = it == areas.end() || it->second.first_frame == frame;
        if (!inside && !opened_now) close = true;
      }
    }
    if (close) popup_open = false;
  }

  // Layer order: by order, then by when each was raised.
  std::vector<LayerFrame> sorted = layers;
  // Stable, so layers equal in order and z keep the order in which their areas finished.
  std::stable_sort(sorted.begin(), sorted.end(), [](const LayerFrame& a, const LayerFrame& b) {
    if (a.layer.order != b.layer.order) return a.layer.order < b.layer.order;
    return a.z < b.z;
  });
  for (const LayerFrame& l : sorted) {
    // Each window is brought to the front in turn from bottom to top, so the last one ends up
    // highest and ImGui's stacking matches the kit's.
    if (ImGuiWindow* w = ImGui::FindWindowByName(l.imgui_window.c_str())) ImGui::BringWindowToDisplayFront(w);
  }
  ImGui::Render();
  in_pass = false;

  std::vector<ClippedShape> shapes = flatten();
  layers_prev = std::move(sorted);
  top_modal_layer_prev.reset();
  for (const LayerFrame& l : layers_prev) {
    // The list runs from bottom to top, so the last modal layer found is the topmost.
    if (l.modal) top_modal_layer_prev = l.layer;
  }
  tessellate(shapes);
  widgets_prev = std::move(widgets);
  widgets.clear();
  interest_last_pass = interest;
  focus_last_frame = focus;
  // Only the focused widget's key filter survives the pass; other widgets set theirs again when
  // they need it. erase returns the next iterator, so the loop does not step from a removed
  // element.
  for (auto it = focus_keys.begin(); it != focus_keys.end();) {
    it = it->first == focus ? std::next(it) : focus_keys.erase(it);
  }
  // Has to be copied before `out` is moved from below.
  hit_zones_prev = out.hit_zones;
  prev_input = input;

  FrameOutput result = std::move(out);
  out = FrameOutput{};
  result.shapes = std::move(shapes);
  result.repaint_now = repaint_now;
  result.repaint_after = repaint_after;
  result.discard_reasons = discard_reasons;
  result.id_clashes = id_clashes;
  for (Id id : id_clashes) {
    // insert reports true only for a new id, so a clash that repeats every frame is logged once.
    if (clashes_logged.insert(id).second) {
      mln::log_debug("tessel", [&] { return fmt::format("widget id {:016x} claimed by two widgets in one pass", id.value()); });
    }
  }
  if (!discard_reasons.empty()) result.repaint_now = true;  // a discard runs one more frame
  if (fonts_dirty) result.repaint_now = true;              // new glyphs show next frame
  return result;
}

std::vector<ClippedShape> ContextImpl::flatten() const {
  std::vector<ClippedShape> flat;
  flat.reserve(shape_lists.front().size());
  // Replaces each slot by the contents of its list, depth first. With list 0 = A, slot 1, B and
  // list 1 = C, the result is A, C, B. The lambda receives itself as an argument because it cannot
  // call itself by name.
  auto expand = [&](auto& self, SlotId list) -> void {
    for (const ClippedShape& s : shape_lists[list]) {
      if (const auto* slot = std::get_if<SlotShape>(&s.shape)) {
        if (slot->slot < shape_lists.size()) self(self, slot->slot);
      } else {
        flat.push_back(s);
      }
    }
  };
  expand(expand, 0);
  return flat;
}

// Reserves a place in the paint order: shapes added to the returned slot later are painted where
// the slot stands, before whatever followed it in `target`.
SlotId ContextImpl::add_slot(SlotId target, LayerId layer, Rect clip) {
  shape_lists.emplace_back();
  const auto slot = static_cast<SlotId>(shape_lists.size() - 1);
  add_shape(target, ClippedShape{layer, clip, SlotShape{slot}});
  return slot;
}

void ContextImpl::add_shape(SlotId target, ClippedShape shape) {
  // An unknown target falls back to the root list, so the shape is still drawn.
  if (target >= shape_lists.size()) target = 0;
  shape_lists[target].push_back(std::move(shape));
}

bool ContextImpl::copy_to_clipboard(std::string text) {
  // A sink that refuses the text makes the copy fail, and nothing is recorded. Without a sink the
  // text is recorded in the output and counts as copied.
  if (clipboard_sink && !clipboard_sink(text)) return false;
  out.copied_text.push_back(std::move(text));
  return true;
}

void ContextImpl::add_glyph_text(std::string_view utf8) {
  utf8_for_each(utf8, [&](char32_t c) {
    if (c < 0x20 || c > 0xFFFF) return;
    // A character causes a rebuild only the first time it is wanted. One that the fonts lack
    // therefore does not mark the atlas dirty again on every call.
    if (!wanted_glyphs.test(c)) {
      wanted_glyphs.set(c);
      if (!baked_glyphs.test(c)) fonts_dirty = true;
    }
  });
}

// --- layers and interaction --------------------------------------------------

void ContextImpl::begin_layers() {
  hover_owner.clear();
  const auto pos = input.hover_pos();
  if (!pos) return;
  // Widgets are stored in the order they were registered, so a later one overwrites an earlier one
  // of the same layer and the topmost under the pointer remains. Widgets that sense neither click
  // nor drag do not count.
  for (const WidgetRect& w : widgets_prev) {
    if ((w.sense.click || w.sense.drag) && w.rect.contains(*pos)) hover_owner[w.layer.id.value()] = w.id;
  }
}

// Position in the last finished pass's stacking, 0 at the bottom; -1 for a layer that was not part
// of it.
int ContextImpl::layer_rank(LayerId layer) const {
  for (std::size_t i = 0; i < layers_prev.size(); ++i) {
    if (layers_prev[i].layer == layer) return static_cast<int>(i);
  }
  return -1;
}

std::optional<LayerId> ContextImpl::layer_at(Vec2 pos) const {
  // Searches from the top down. Layers in their sizing pass and non-interactable ones such as
  // tooltips let the pointer through to what lies beneath.
  for (auto it = layers_prev.rbegin(); it != layers_prev.rend(); ++it) {
    if (it->hidden || !it->interactable) continue;
    if (it->rect.contains(pos)) return it->layer;
  }
  return std::nullopt;
}

// Registers a widget for this pass and works out its response. Hovering is decided first, then a
// press may make the widget active, and an active widget can drag or be clicked; the active id
// lasts across passes until end_pass or stop_dragging clears it.
Response ContextImpl::interact(Id id, LayerId layer, Rect rect, Rect clip, Sense sense, bool enabled) {
  Response r;
  r.id = id;
  r.layer = layer;
  r.rect = rect;
  // Pointer tests use the visible part only, so a widget scrolled out of its clip cannot be hit
  // there.
  r.interact_rect = rect.intersect(clip);
  r.sense = sense;
  r.enabled = enabled;
  if (sense.interactive() || sense.focusable) {
    const auto [claim, fresh] = claimed_ids.try_emplace(id, rect);
    // Claiming an id again with the same rectangle is accepted; a different rectangle means two
    // widgets share the id.
    if (!fresh && claim->second != rect) id_clashes.push_back(id);
  }
  // From here a disabled widget only senses hover, so it takes no press and no Tab stop. r.sense,
  // set above, still tells what was asked for.
  if (!enabled) sense = Sense::hover();
  widgets.push_back({id, layer, r.interact_rect, sense});
  if (sense.focusable && enabled) interest.push_back(id);

  const auto pos = input.latest_pos();
  const auto hover = input.hover_pos();
  // With no layers recorded yet, as in the first pass, any layer counts as on top.
  bool on_layer = true;
  if (hover && !layers_prev.empty()) {
    const auto top = layer_at(*hover);
    on_layer = top && *top == layer;
  }
  r.contains_pointer = hover && r.interact_rect.is_positive() && r.interact_rect.contains(*hover) && on_layer;
  bool hovered = r.contains_pointer;
  if (hovered && sense.interactive()) {
    auto it = hover_owner.find(layer.id.value());
    // Another widget painted later on this layer took the pointer last pass.
    if (it != hover_owner.end() && it->second != id) hovered = false;
  }
  // While one widget is held, the others show no hover. contains_pointer stays as it was, since it
  // states only where the pointer is.
  if (!active_id.is_null() && active_id != id) hovered = false;
  r.hovered = hovered;

  const bool primary_pressed = input.button_pressed(PointerButton::Primary);
  if (sense.interactive() && hovered && primary_pressed) {
    active_id = id;
    active_dragging = false;
    r.pressed = true;
    if (sense.focusable) {
      focus = id;
      focus_by_keyboard = false;
    }
  }
  // Tells end_pass that this press belongs to a focusable widget, so it must not clear focus.
  if (hovered && primary_pressed && sense.focusable) press_taken_by_focusable = true;

  const bool active = active_id == id;
  if (active) {
    r.is_pointer_button_down_on = input.button_down(PointerButton::Primary);
    r.interact_pointer_pos = pos;
    if (sense.drag) {
      // Read before the update, so that drag_started is true in just the pass where the drag
      // begins.
      const bool was_dragging = active_dragging;
      if (input.pointer_moved_too_much_for_click() && input.button_down(PointerButton::Primary)) {
        active_dragging = true;
      }
      r.drag_started = active_dragging && !was_dragging;
      r.dragged = active_dragging;
      r.drag_delta = active_dragging ? input.pointer_delta() : Vec2{};
      // In the pass of the release dragged is already false, but drag_delta still holds the last
      // movement, so a caller can apply it.
      if (input.button_released(PointerButton::Primary) && was_dragging) {
        r.drag_stopped = true;
        r.dragged = false;
      }
    }
    // A click needs the press and the release on the same widget: it must still be active and
    // still have the pointer over it.
    if (input.button_released(PointerButton::Primary) && sense.click && input.primary_clicked() &&
        r.contains_pointer) {
      r.clicked_by_pointer = true;
      r.double_clicked = input.click_count() == 2;
      r.triple_clicked = input.click_count() >= 3;
    }
  }
  // These buttons need only a release over the widget; where they were pressed is not tracked.
  if (sense.click && r.contains_pointer && enabled) {
    if (input.button_released(PointerButton::Secondary)) r.secondary_clicked = true;
    if (input.button_released(PointerButton::Middle)) r.middle_clicked = true;
  }
  // Read after the press handling, so a widget just clicked into reports focus in the same pass.
  r.has_focus = focus == id;
  // Only focus moved there by the keyboard takes Space and Enter: after a
  // click they belong to the application's own keys.
  if (r.has_focus && focus_by_keyboard && sense.click && enabled) {
    for (const Event& e : input.events()) {
      const auto* k = std::get_if<KeyEvent>(&e);
      if (k && k->pressed && !k->modifiers.any() && (k->key == Key::Space || k->key == Key::Enter)) {
        r.fake_primary_click = true;
      }
    }
  }
  return r;
}

}  // namespace detail

// --- Context -------------------------------------------------------------------

Context::Context(ContextSpec spec) : impl_(std::make_unique<detail::ContextImpl>(std::move(spec))) {}
// Defined where ContextImpl is complete, which std::unique_ptr needs in order to delete it.
Context::~Context() = default;

void Context::begin_pass(const RawInput& input) { impl_->begin_pass(input); }
FrameOutput Context::end_pass() {
  FrameOutput out = impl_->end_pass();
  // With max_passes 2, a discard in pass 0 leads to pass 1 of the same frame; pass 1 ends the
  // frame even if it asks again. The frame number stands still between them, and areas rely on
  // that to tell a repeated pass from a new frame.
  if (impl_->pass + 1 < impl_->spec.max_passes && !out.discard_reasons.empty()) {
    ++impl_->pass;  // the harness runs this frame again
  } else {
    impl_->pass = 0;
    ++impl_->frame;
  }
  return out;
}
std::uint64_t Context::frame_nr() const noexcept { return impl_->frame; }
int Context::pass_nr() const noexcept { return impl_->pass; }
double Context::input_time() const noexcept { return impl_->input.time(); }
// The reason is recorded even when no pass is left; will_discard tells whether it will take
// effect, and end_pass then asks for another frame instead.
void Context::request_discard(std::string_view reason) {
  impl_->discard_reasons.emplace_back(reason);
}
bool Context::can_run_another_pass() const noexcept { return impl_->pass + 1 < impl_->spec.max_passes; }
bool Context::will_discard() const noexcept {
  return impl_->injected_will_discard || (!impl_->discard_reasons.empty() && can_run_another_pass());
}
void Context::set_injected_will_discard(bool on) noexcept { impl_->injected_will_discard = on; }
void Context::request_repaint() { impl_->repaint_now = true; }
void Context::request_repaint_after(double seconds) {
  // Written as a negation so that NaN, like zero and negative delays, means "now". Of several
  // delays in one pass the shortest wins.
  if (!(seconds > 0.0)) {
    impl_->repaint_now = true;
    return;
  }
  if (!impl_->repaint_after || seconds < *impl_->repaint_after) impl_->repaint_after = seconds;
}
mln::RepaintNotifier Context::repaint_notifier() {
  // The notifier holds a weak reference, so it may outlive the context and then does nothing. The
  // flag is set before the wake call, so the loop it wakes finds the request. The mutex keeps
  // set_wake from replacing the function during a call.
  std::weak_ptr<detail::WakeShared> weak = impl_->wake;
  return mln::RepaintNotifier([weak] {
    if (auto shared = weak.lock()) {
      shared->requested.store(true, std::memory_order_release);
      std::lock_guard lock(shared->mutex);
      if (shared->wake) shared->wake();
    }
  });
}
void Context::set_wake(std::function<void()> wake) {
  std::lock_guard lock(impl_->wake->mutex);
  impl_->wake->wake = std::move(wake);
}
bool Context::take_external_repaint() noexcept {
  // Reads and clears in one step, so a request arriving at the same moment is not lost. Several
  // requests before the call merge into one.
  return impl_->wake->requested.exchange(false, std::memory_order_acq_rel);
}
void Context::drop_input_queued_during_frame() noexcept { impl_->drop_queued_input = true; }
bool Context::take_queued_input_drop() noexcept { return std::exchange(impl_->drop_queued_input, false); }

Memory& Context::memory() noexcept { return impl_->memory; }
InputState& Context::input() noexcept { return impl_->input; }
const InputState& Context::input() const noexcept { return impl_->input; }

StyleHandle Context::style() const { return impl_->style_in_force(); }
StyleHandle Context::style_of(ThemeMode mode) const {
  return mode == ThemeMode::Dark ? impl_->dark_style : impl_->light_style;
}
void Context::set_style_of(ThemeMode mode, StyleHandle style) {
  // A null handle is ignored, so the current style stays in place.
  if (!style) return;
  (mode == ThemeMode::Dark ? impl_->dark_style : impl_->light_style) = std::move(style);
}
void Context::set_style(StyleHandle style) { set_style_of(theme(), std::move(style)); }
ThemeMode Context::theme() const noexcept { return impl_->mode(); }
ThemePreference Context::theme_preference() const noexcept { return impl_->preference; }
void Context::set_theme_preference(ThemePreference p) { impl_->preference = p; }
std::optional<ThemeMode> Context::system_theme() const noexcept { return impl_->system_mode; }
void Context::set_system_theme(std::optional<ThemeMode> mode) { impl_->system_mode = mode; }

const FontDefinitions& Context::font_definitions() const noexcept { return impl_->fonts; }
void Context::add_glyphs(std::string_view utf8) { impl_->add_glyph_text(utf8); }
std::shared_ptr<const Galley> Context::layout(LayoutJob job) { return impl_->layout(std::move(job)); }
bool Context::atlas_rebuild_pending() const noexcept { return impl_->fonts_dirty; }
bool Context::rebuild_fonts_if_needed() {
  // Refused inside a pass, because the running ImGui frame still uses the atlas. False therefore
  // means "not now" as well as "nothing to do".
  if (!impl_->fonts_dirty || impl_->in_pass) return false;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(impl_->imgui);
  const bool built = impl_->build_atlas();
  ImGui::SetCurrentContext(previous);
  return built;
}

Id Context::focused() const noexcept { return impl_->focus; }
// A null id has no focus, even while the stored focus is null too.
bool Context::has_focus(Id id) const noexcept { return !id.is_null() && impl_->focus == id; }
bool Context::focused_by_keyboard() const noexcept { return impl_->focus_by_keyboard; }
// Works at once, without waiting for the next pass. by_keyboard decides whether Space and Enter
// will click the widget in interact.
void Context::request_focus(Id id, bool by_keyboard) {
  impl_->focus = id;
  impl_->focus_by_keyboard = by_keyboard;
}
void Context::surrender_focus(Id id) {
  if (impl_->focus == id) impl_->focus = Id();
}
void Context::clear_focus() { impl_->focus = Id(); }
Id Context::focused_last_frame() const noexcept { return impl_->focus_last_frame; }
// Adds a Tab stop; widgets are visited in the order they register.
void Context::register_focus_interest(Id id) { impl_->interest.push_back(id); }
void Context::set_focus_keys(Id id, FocusKeys keys) { impl_->focus_keys[id] = keys; }
std::optional<FocusKeys> Context::focused_keys() const noexcept {
  if (impl_->focus.is_null()) return std::nullopt;
  const auto it = impl_->focus_keys.find(impl_->focus);
  if (it == impl_->focus_keys.end()) return std::nullopt;
  return it->second;
}
void Context::note_text_editor_focus(Id id) noexcept { impl_->text_editor = id; }
bool Context::text_editor_has_focus() const noexcept {
  // The noted editor id may be stale once focus moves on, which is why it is compared with the
  // current focus.
  return !impl_->focus.is_null() && impl_->focus == impl_->text_editor;
}
void Context::clear_pending_focus_move() noexcept { impl_->pending_focus_move = 0; }

// There is one popup slot, so opening a popup replaces the one already open.
void Context::open_popup_at(Id id, Vec2 pos) {
  impl_->popup_open = true;
  impl_->popup_id = id;
  impl_->popup_pos = pos;
  impl_->popup_kept = true;  // counts as shown in the pass that opens it
}
bool Context::is_popup_open(Id id) const noexcept { return impl_->popup_open && impl_->popup_id == id; }
bool Context::any_popup_open() const noexcept { return impl_->popup_open; }
std::optional<Vec2> Context::popup_position(Id id) const noexcept {
  if (!is_popup_open(id)) return std::nullopt;
  return impl_->popup_pos;
}
void Context::keep_popup_open(Id id) {
  if (is_popup_open(id)) impl_->popup_kept = true;
}
void Context::close_popup_if_open(Id id) {
  if (is_popup_open(id)) impl_->popup_open = false;
}
void Context::close_popup() { impl_->popup_open = false; }
void Context::extend_open_popup(Rect rect) {
  // Kept for the current pass only, so the rectangle must be reported again in each pass.
  if (impl_->popup_open) impl_->popup_extents.push_back(rect);
}
bool Context::is_anything_dragged() const noexcept { return !impl_->active_id.is_null() && impl_->active_dragging; }
// The held widget is no longer active afterwards, so later interact calls do not report
// drag_stopped for it.
void Context::stop_dragging() noexcept {
  impl_->active_id = Id();
  impl_->active_dragging = false;
}

std::optional<Rect> Context::area_rect(Id area) const {
  auto it = impl_->areas.find(area);
  if (it == impl_->areas.end()) return std::nullopt;
  return it->second.rect;
}
bool Context::area_was_shown_last_frame(Id area) const {
  auto it = impl_->areas.find(area);
  // In frame 10 a last_frame of 9 or 10 counts and 8 does not, so an area already finished in this
  // frame also passes.
  return it != impl_->areas.end() && it->second.last_frame + 1 >= impl_->frame && it->second.last_frame < impl_->frame + 1;
}
// Comes from the last finished pass; a modal area opened in the current one is not seen until the
// next.
std::optional<LayerId> Context::top_modal_layer() const noexcept { return impl_->top_modal_layer_prev; }
bool Context::is_top_modal(LayerId layer) const noexcept {
  return impl_->top_modal_layer_prev && *impl_->top_modal_layer_prev == layer;
}
std::optional<LayerId> Context::layer_at(Vec2 pos) const { return impl_->layer_at(pos); }
void Context::set_layer_zoom(LayerId layer, std::optional<float> zoom) {
  auto& zs = impl_->layer_zooms;
  // Removing the old entry first keeps at most one per layer; nullopt just removes it.
  std::erase_if(zs, [&](const auto& z) { return z.first == layer; });
  if (zoom) zs.emplace_back(layer, *zoom);
}
std::optional<float> Context::layer_zoom(LayerId layer) const noexcept {
  for (const auto& [l, z] : impl_->layer_zooms) {
    if (l == layer) return z;
  }
  return std::nullopt;
}
void Context::move_to_top(LayerId layer) {
  auto it = impl_->areas.find(layer.id);
  // Raises the area among those of its own order, since end_pass sorts by order first. An area
  // reads its z when it finishes, so a later call shows from its next pass on.
  if (it != impl_->areas.end()) it->second.z = ++impl_->z_counter;
}
Rect Context::screen_rect() const noexcept {
  return Rect::from_min_size({0.0f, 0.0f}, impl_->input.screen_size());
}
Rect Context::available_rect() const noexcept { return impl_->available; }

bool Context::copy_text(std::string text) { return impl_->copy_to_clipboard(std::move(text)); }
// Collected in the pass's output, as are viewport commands, the cursor and hit zones. begin_pass
// starts with an empty output, so call these between begin_pass and end_pass.
void Context::open_url(std::string url) { impl_->out.opened_urls.push_back(std::move(url)); }
const std::string& Context::parent_window_handle() const noexcept { return impl_->parent_window_handle; }
void Context::set_parent_window_handle(std::string handle) { impl_->parent_window_handle = std::move(handle); }
void Context::send_viewport_command(ViewportCommand command) {
  impl_->out.viewport_commands.push_back(std::move(command));
}
void Context::set_cursor_icon(CursorIcon icon) { impl_->out.cursor = icon; }
void Context::add_hit_zone(HitZone zone) { impl_->out.hit_zones.push_back(zone); }
const std::vector<HitZone>& Context::last_hit_zones() const noexcept { return impl_->hit_zones_prev; }

bool Context::accessibility_enabled() const noexcept { return impl_->accessibility; }
void Context::set_accessibility(bool on) noexcept { impl_->accessibility = on; }
const std::vector<AccessNode>& Context::access_nodes() const noexcept { return impl_->out.access_nodes; }
bool Context::record_access_node(AccessNode node) {
  if (!impl_->accessibility) return false;
  impl_->out.access_nodes.push_back(std::move(node));
  return true;
}

}  // namespace tessel
