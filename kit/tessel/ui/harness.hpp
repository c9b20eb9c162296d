#pragma once
// The headless harness: a context with no window or renderer. Tests put in
// events, the clock and pass flags, run frames, and read out the shapes,
// accessibility nodes, memory, repaint and discard requests, clipboard text,
// web addresses and window commands.
//
//   tessel::Harness h;
//   h.click({40, 20});
//   auto out = h.run([&](tessel::Context& ctx) { ... });

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/tessel/ui/areas.hpp"
#include "kit/tessel/ui/context.hpp"

namespace tessel {

struct HarnessSpec {
  Vec2 screen_size{800.0f, 600.0f};
  int max_passes = 1;  // the pass budget of a frame
  bool accessibility = true;
  double start_time = 0.0;
  double frame_dt = 1.0 / 60.0;  // the clock advances by this each frame
  // A frame in which two widgets claim one id throws, naming the ids; a
  // test of the clash itself turns this off and reads FrameOutput::id_clashes.
  bool fail_on_id_clash = true;
};

class Harness {
 public:
  explicit Harness(HarnessSpec spec = {});

  Context& ctx() noexcept { return ctx_; }
  Memory& memory() noexcept { return ctx_.memory(); }

  // Input for the next frame.
  void push_event(Event e) { pending_.push_back(std::move(e)); }
  void press_key(Key key, Modifiers mods = {});    // press and release
  void key_down(Key key, Modifiers mods = {});
  void key_up(Key key, Modifiers mods = {});
  void type_text(std::string text);
  void move_pointer(Vec2 pos);
  void press_pointer(Vec2 pos, PointerButton b = PointerButton::Primary, std::uint8_t clicks = 1);
  void release_pointer(Vec2 pos, PointerButton b = PointerButton::Primary, std::uint8_t clicks = 1);
  void click(Vec2 pos, PointerButton b = PointerButton::Primary);  // move, press, release
  void set_modifiers(Modifiers m) { modifiers_ = m; }
  void set_time(double t) { time_ = t; }
  void advance_time(double dt) { time_ += dt; }
  double time() const noexcept { return time_; }
  void set_window_focused(bool on) { viewport_.focused = on; }
  void set_viewport(ViewportInfo v) { viewport_ = v; }
  void set_will_discard(bool on) { ctx_.set_injected_will_discard(on); }
  void set_clipboard(std::string text) { clipboard_ = std::move(text); }
  // Copies fail (and are not recorded) while this is set.
  void set_clipboard_fails(bool on) { clipboard_fails_ = on; }
  // Window events of the next frame.
  void drop_files(std::vector<std::filesystem::path> paths) { dropped_ = std::move(paths); }
  void set_files_hovered(bool on) { files_hovered_ = on; }
  void request_close() { close_requested_ = true; }

  // Runs one frame: a pass, and more while a discard is asked for and the
  // pass budget allows. Advances the clock by frame_dt afterwards.
  FrameOutput run(const std::function<void(Context&)>& ui);
  // Runs `ui` inside a central panel.
  FrameOutput run_panel(const std::function<void(Region&)>& ui);

  const FrameOutput& last() const noexcept { return last_; }
  int last_passes() const noexcept { return last_.passes; }

  // The box around the glyphs of the last pass as they went to the renderer:
  // those the kit painted, and those the library's own text editors drew.
  // Empty when there were none.
  struct GlyphBounds {
    std::optional<Rect> kit;
    std::optional<Rect> editors;
  };
  GlyphBounds glyph_bounds() const;

 private:
  HarnessSpec spec_;
  Context ctx_;
  std::vector<Event> pending_;
  Modifiers modifiers_;
  ViewportInfo viewport_;
  double time_;
  std::string clipboard_;
  bool clipboard_fails_ = false;
  std::vector<std::filesystem::path> dropped_;
  bool files_hovered_ = false;
  bool close_requested_ = false;
  FrameOutput last_;
};

}  // namespace tessel
