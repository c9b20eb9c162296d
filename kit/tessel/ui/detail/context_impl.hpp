#pragma once
// The context's state. Only the UI layer's own sources include this (it
// names Dear ImGui types).

#include <imgui.h>

#include <array>
#include <atomic>
#include <bitset>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kit/tessel/ui/context.hpp"
#include "kit/tessel/ui/response.hpp"

namespace tessel::detail {

struct AreaState {
  Rect rect;
  Vec2 content_size;
  std::uint64_t first_frame = 0;
  int first_pass = 0;  // a repeated pass of the first frame is no longer a sizing pass
  std::uint64_t last_frame = 0;
  std::uint64_t z = 0;
};

struct LayerFrame {
  LayerId layer;
  Rect rect;
  bool interactable = true;
  bool modal = false;
  bool hidden = false;  // a sizing pass: laid out, not drawn
  std::uint64_t z = 0;
  std::string imgui_window;
};

struct WidgetRect {
  Id id;
  LayerId layer;
  Rect rect;
  Sense sense;
};

struct WakeShared {
  std::atomic<bool> requested{false};
  std::mutex mutex;
  std::function<void()> wake;
};

struct ContextImpl {
  explicit ContextImpl(ContextSpec s);
  ~ContextImpl();

  // Passes.
  ContextSpec spec;
  std::uint64_t frame = 0;
  int pass = 0;
  bool in_pass = false;
  std::vector<std::string> discard_reasons;
  bool injected_will_discard = false;
  bool repaint_now = false;
  std::optional<double> repaint_after;
  std::shared_ptr<WakeShared> wake = std::make_shared<WakeShared>();
  std::string parent_window_handle;
  bool drop_queued_input = false;  // a blocking dialog ran in this frame

  Memory memory;
  InputState input;
  InputState prev_input;
  float click_distance = 6.0f;

  // Style.
  StyleHandle dark_style;
  StyleHandle light_style;
  ThemePreference preference = ThemePreference::System;
  std::optional<ThemeMode> system_mode;
  ThemeMode mode() const noexcept;
  StyleHandle style_in_force() const { return mode() == ThemeMode::Dark ? dark_style : light_style; }

  // Fonts.
  FontDefinitions fonts;
  std::bitset<65536> wanted_glyphs;   // to bake
  std::bitset<65536> baked_glyphs;
  std::bitset<65536> missing_noted;   // met at run time and asked for once
  bool fonts_dirty = true;
  bool atlas_built = false;
  std::unique_ptr<ImFontAtlas> atlas;
  std::vector<ImWchar> glyph_ranges;
  std::map<std::pair<std::string, int>, ImFont*> baked;  // (family, size in 1/16 px)
  std::function<void()> on_atlas_rebuilt;  // the renderer re-uploads its texture
  void add_glyph_text(std::string_view utf8);
  bool build_atlas();
  ImFont* font_for(const FontFamily& family, float size, float* scale);
  std::shared_ptr<const Galley> layout(LayoutJob job);

  // Dear ImGui (fonts, the text editor, draw lists).
  ImGuiContext* imgui = nullptr;
  std::array<bool, static_cast<std::size_t>(Key::Count)> suppressed_keys{};
  std::function<std::string()> get_clipboard;
  // Writes the clipboard now and says whether it took the text; without
  // one, copies are only recorded in the frame's output.
  std::function<bool(std::string_view)> clipboard_sink;
  bool copy_to_clipboard(std::string text);
  std::string clipboard_buffer;
  void feed_imgui(const RawInput& raw);
  void hide_key_from_imgui(Key key);

  // Focus.
  Id focus;
  Id text_editor;  // the last text editor that held the focus
  Id focus_last_frame;
  bool focus_by_keyboard = false;
  std::vector<Id> interest;
  std::vector<Id> interest_last_pass;
  std::unordered_map<Id, FocusKeys> focus_keys;
  int pending_focus_move = 0;  // +1 next, -1 previous
  bool press_taken_by_focusable = false;

  // Popups.
  bool popup_open = false;
  Id popup_id;
  Vec2 popup_pos;
  bool popup_kept = false;
  std::vector<Rect> popup_extents;  // this pass's nested areas and openers

  // Layers, areas, widgets.
  std::unordered_map<Id, AreaState> areas;
  std::vector<LayerFrame> layers;       // this pass, in show order
  std::vector<std::pair<LayerId, float>> layer_zooms;
  std::vector<LayerFrame> layers_prev;  // last pass, sorted bottom to top
  std::uint64_t z_counter = 0;
  std::vector<WidgetRect> widgets;
  std::vector<WidgetRect> widgets_prev;
  // Interactive ids of this pass and where each was claimed; a second claim
  // at another place is a clash (two widgets would share hover, press and focus).
  std::unordered_map<Id, Rect> claimed_ids;
  std::vector<Id> id_clashes;
  std::unordered_set<Id> clashes_logged;
  std::unordered_map<std::uint64_t, Id> hover_owner;  // layer id value -> top widget under pointer
  Id active_id;            // the widget the primary press started on
  bool active_dragging = false;
  Rect available;
  std::optional<LayerId> top_modal_layer_prev;
  std::optional<LayerId> layer_at(Vec2 pos) const;
  int layer_rank(LayerId layer) const;  // last pass's rank, -1 when unknown
  void begin_layers();
  Response interact(Id id, LayerId layer, Rect rect, Rect clip, Sense sense, bool enabled);

  // Shapes: list 0 is the frame's paint order; the others are slots.
  std::deque<std::vector<ClippedShape>> shape_lists;
  SlotId add_slot(SlotId target, LayerId layer, Rect clip);
  void add_shape(SlotId target, ClippedShape shape);
  std::vector<ClippedShape> flatten() const;

  // Outputs.
  FrameOutput out;
  std::vector<HitZone> hit_zones_prev;
  bool accessibility = false;

  // Rendering: one draw list per layer, then that layer's ImGui window.
  std::unordered_map<std::uint64_t, std::unique_ptr<ImDrawList>> layer_lists;
  std::vector<ImDrawList*> draw_lists;
  ImDrawData draw_data;
  void tessellate(const std::vector<ClippedShape>& shapes);

  void begin_pass(const RawInput& raw);
  FrameOutput end_pass();
};

// The atlas refers to font bytes it does not own: called before it clears.
void release_font_data(ImFontAtlas& atlas);

// The frame's input with its events, dropped files and close request left
// out: what a repeated pass of the frame is fed.
RawInput without_events(const RawInput& raw);

// The ImGui window that hosts a layer's editors.
std::string imgui_window_name(LayerId layer);
ImU32 to_imgui_color(Color32 c) noexcept;
ImGuiID to_imgui_id(Id id) noexcept;

}  // namespace tessel::detail
