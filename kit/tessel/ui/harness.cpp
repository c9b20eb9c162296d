/*
 * Drives a Context through frames without a window. The input methods queue events, and run()
 * packs them with the clock, modifiers and viewport into one RawInput, passes it to run_frame and
 * keeps the output. Events, dropped files and a close request are used up by one frame, while
 * modifiers, hover state and viewport persist until changed. glyph_bounds() reads the draw lists
 * held by the context, so it is called after a frame has run.
 */
#include "kit/tessel/ui/harness.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "kit/tessel/ui/detail/context_impl.hpp"
#include "kit/tessel/ui/frame_run.hpp"

namespace tessel {

Harness::Harness(HarnessSpec spec)
    : spec_(spec),
      ctx_(ContextSpec{.max_passes = spec.max_passes, .accessibility = spec.accessibility, .headless = true}),
      time_(spec.start_time) {
  // Both callbacks capture `this`, so the harness must stay at one address for as long as the
  // context can call them.
  ctx_.impl().get_clipboard = [this] { return clipboard_; };
  // Only reports success or failure; the text is not written to clipboard_, so a later paste still
  // reads what set_clipboard() stored.
  ctx_.impl().clipboard_sink = [this](std::string_view) { return !clipboard_fails_; };
}

void Harness::press_key(Key key, Modifiers mods) {
  key_down(key, mods);
  key_up(key, mods);
}
void Harness::key_down(Key key, Modifiers mods) { pending_.push_back(KeyEvent{key, true, false, mods}); }
void Harness::key_up(Key key, Modifiers mods) { pending_.push_back(KeyEvent{key, false, false, mods}); }
void Harness::type_text(std::string text) { pending_.push_back(TextEvent{std::move(text)}); }
void Harness::move_pointer(Vec2 pos) { pending_.push_back(PointerMovedEvent{pos}); }
// Modifiers are copied when the event is queued, so set_modifiers() must come first to affect it.
void Harness::press_pointer(Vec2 pos, PointerButton b, std::uint8_t clicks) {
  pending_.push_back(PointerButtonEvent{pos, b, true, clicks, modifiers_});
}
void Harness::release_pointer(Vec2 pos, PointerButton b, std::uint8_t clicks) {
  pending_.push_back(PointerButtonEvent{pos, b, false, clicks, modifiers_});
}
void Harness::click(Vec2 pos, PointerButton b) {
  // The move is queued first so that the pointer is already at `pos` when the button events
  // arrive.
  move_pointer(pos);
  press_pointer(pos, b);
  release_pointer(pos, b);
}

FrameOutput Harness::run(const std::function<void(Context&)>& ui) {
  RawInput raw;
  raw.time = time_;
  raw.screen_size = spec_.screen_size;
  raw.events = std::move(pending_);
  // A moved-from vector has unspecified contents; clearing makes it ready for events queued while
  // `ui` runs.
  pending_.clear();
  raw.modifiers = modifiers_;
  raw.viewport = viewport_;
  raw.dropped_files = std::move(dropped_);
  dropped_.clear();
  raw.files_hovered = files_hovered_;
  raw.close_requested = std::exchange(close_requested_, false);
  FrameOutput out = run_frame(ctx_, raw, {}, ui);
  // As the window does: what was sent while a blocking dialog held the
  // frame never reaches the next one.
  if (ctx_.take_queued_input_drop()) {
    pending_.clear();
    dropped_.clear();
    close_requested_ = false;
  }
  // Advanced after the frame, so the first one sees start_time itself and the second start_time +
  // frame_dt.
  time_ += spec_.frame_dt;
  // Stored before the clash check can throw, so last() still shows the offending frame.
  last_ = out;
  if (spec_.fail_on_id_clash && !out.id_clashes.empty()) {
    std::string ids;
    for (Id id : out.id_clashes) ids += fmt::format(" {:016x}", id.value());
    throw std::logic_error("two widgets claimed one id in a pass:" + ids);
  }
  return out;
}

Harness::GlyphBounds Harness::glyph_bounds() const {
  const detail::ContextImpl& impl = ctx_.impl();
  const ImVec2 white = impl.imgui->IO.Fonts->TexUvWhitePixel;
  GlyphBounds out;
  for (const ImDrawList* dl : impl.draw_lists) {
    // A list owned by a layer, matched by pointer, is the kit's; the rest count as editors.
    const bool kit = std::any_of(impl.layer_lists.begin(), impl.layer_lists.end(),
                                 [&](const auto& entry) { return entry.second.get() == dl; });
    std::optional<Rect>& box = kit ? out.kit : out.editors;
    // Glyph quads are the only vertices that sample the atlas away from its
    // white pixel (no anti-aliased line is drawn in the cases this serves).
    for (const ImDrawVert& v : dl->VtxBuffer) {
      if (v.uv.x == white.x && v.uv.y == white.y) continue;
      const Rect at{{v.pos.x, v.pos.y}, {v.pos.x, v.pos.y}};
      // The first glyph vertex seeds the box and later ones widen it, so an unset box means no
      // glyphs.
      box = box ? box->union_with(at) : at;
    }
  }
  return out;
}

FrameOutput Harness::run_panel(const std::function<void(Region&)>& ui) {
  return run([&](Context& ctx) {
    show_central_panel(ctx, Id::from_text("harness-central"), Color32{}, [&](Region& r) { ui(r); });
  });
}

}  // namespace tessel
