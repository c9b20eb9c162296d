#pragma once
// A window to run a kit UI in: SDL2 with an OpenGL 3.3 core context. The
// loop sleeps until an event arrives or a requested repaint falls due, runs
// each frame's passes as the headless harness does (a measuring pass, then
// the drawn one), and throttles itself (there may be no vsync).

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "kit/tessel/ui/context.hpp"

namespace tessel {

struct WindowSpec {
  std::string title = "tessel";
  std::string app_id;                  // the window class
  Vec2 inner_size{1340.0f, 860.0f};
  Vec2 min_size{320.0f, 240.0f};
  bool borderless = false;
  bool hidden = false;                 // never shown (screenshots)
  std::span<const std::uint8_t> icon_rgba;  // straight RGBA, icon_size square
  int icon_size = 0;
  double min_frame_interval = 1.0 / 60.0;
  std::array<float, 4> clear_colour{0.0f, 0.0f, 0.0f, 1.0f};  // premultiplied RGBA
};

class WindowApp {
 public:
  virtual ~WindowApp() = default;
  // Called once the context exists, before the first frame.
  virtual void setup(Context& ctx) { (void)ctx; }
  // Once per frame, after the frame's input is in and before its UI.
  virtual void logic(Context& ctx) { (void)ctx; }
  // One pass of the UI.
  virtual void update(Context& ctx) = 0;
  // The user asked to close the window (its button, SIGINT or SIGTERM);
  // return false to keep it open. The request also reaches the next
  // frame's input, so an application that keeps the window open can close
  // it later with the close command.
  virtual bool close_requested(Context& ctx) { (void)ctx; return true; }
  virtual void on_exit(Context& ctx) { (void)ctx; }
  // False ends the loop after this frame (the window is closing).
  virtual bool keep_running() const { return true; }
};

struct RunOptions {
  std::optional<int> frames;              // stop after this many frames
  std::optional<std::string> screenshot;  // PNG of the last frame
};

// The context the window runs on: the window's pass budget; headless for
// tests that run the window's frames without a window.
ContextSpec window_context_spec(bool headless);

// One frame of the window's loop, without the window: the logic step inside
// the first pass, then the UI in every pass until the frame is kept.
FrameOutput run_window_frame(Context& ctx, WindowApp& app, const RawInput& raw);

// Opens the window and runs until it closes; the error text names the cause.
std::expected<void, std::string> run_window(const WindowSpec& spec, WindowApp& app, const RunOptions& options = {});

// The desktop's colour-scheme preference (XDG portal), read once per
// process with a bounded wait; none when no portal answers.
std::optional<ThemeMode> read_portal_color_scheme();

}  // namespace tessel
