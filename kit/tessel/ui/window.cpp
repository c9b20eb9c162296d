// The SDL2 window and its loop.
//
// Sections: keys and events · screenshots · the loop's steps (start, event
// pump, frame input, rendering, frame output) · the loop.

#include "kit/tessel/ui/window.hpp"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <GL/gl.h>
#include <stb_image_write.h>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/log.hpp"
#include "kit/tessel/ui/detail/context_impl.hpp"
#include "kit/tessel/ui/detail/native_window.hpp"
#include "kit/tessel/ui/frame_run.hpp"
#include "kit/tessel/ui/queued_input.hpp"

namespace tessel {
namespace {

// --- keys and events -----------------------------------------------------------

Key map_key(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (k - SDLK_0));
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return static_cast<Key>(static_cast<int>(Key::Num1) + (k - SDLK_KP_1));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
  switch (k) {
    case SDLK_KP_0: return Key::Num0;
    case SDLK_DOWN: return Key::ArrowDown;
    case SDLK_LEFT: return Key::ArrowLeft;
    case SDLK_RIGHT: return Key::ArrowRight;
    case SDLK_UP: return Key::ArrowUp;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_TAB: return Key::Tab;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_RETURN: case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_SPACE: return Key::Space;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_MINUS: case SDLK_KP_MINUS: return Key::Minus;
    case SDLK_PLUS: case SDLK_KP_PLUS: return Key::Plus;
    case SDLK_EQUALS: return Key::Equals;
    case SDLK_COMMA: return Key::Comma;
    case SDLK_PERIOD: case SDLK_KP_PERIOD: return Key::Period;
    case SDLK_SLASH: case SDLK_KP_DIVIDE: return Key::Slash;
    case SDLK_BACKSLASH: return Key::Backslash;
    case SDLK_SEMICOLON: return Key::Semicolon;
    case SDLK_QUOTE: return Key::Quote;
    case SDLK_BACKQUOTE: return Key::Backtick;
    case SDLK_LEFTBRACKET: return Key::OpenBracket;
    case SDLK_RIGHTBRACKET: return Key::CloseBracket;
    default: return Key::Unknown;
  }
}

Modifiers map_mods(Uint16 m) {
  Modifiers out;
  out.alt = (m & KMOD_ALT) != 0;
  out.ctrl = (m & KMOD_CTRL) != 0;
  out.shift = (m & KMOD_SHIFT) != 0;
  out.super = (m & KMOD_GUI) != 0;
  return out;
}

std::optional<PointerButton> map_button(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return PointerButton::Primary;
    case SDL_BUTTON_RIGHT: return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE: return PointerButton::Middle;
    case SDL_BUTTON_X1: return PointerButton::Extra1;
    case SDL_BUTTON_X2: return PointerButton::Extra2;
    default: return std::nullopt;
  }
}

SDL_HitTestResult map_hit(HitKind k) {
  switch (k) {
    case HitKind::Normal: return SDL_HITTEST_NORMAL;
    case HitKind::Draggable: return SDL_HITTEST_DRAGGABLE;
    case HitKind::ResizeTopLeft: return SDL_HITTEST_RESIZE_TOPLEFT;
    case HitKind::ResizeTop: return SDL_HITTEST_RESIZE_TOP;
    case HitKind::ResizeTopRight: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case HitKind::ResizeRight: return SDL_HITTEST_RESIZE_RIGHT;
    case HitKind::ResizeBottomRight: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case HitKind::ResizeBottom: return SDL_HITTEST_RESIZE_BOTTOM;
    case HitKind::ResizeBottomLeft: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case HitKind::ResizeLeft: return SDL_HITTEST_RESIZE_LEFT;
  }
  return SDL_HITTEST_NORMAL;
}

// A press the window manager takes to move the window never reaches us, so
// the second press of a double click on a drag zone must come to us
// instead, counted as the double click it is.
constexpr Uint32 double_click_ms = 500;  // SDL's own default

struct HitTestState {
  const Context* ctx = nullptr;
  std::optional<Uint32> drag_press;  // ticks of the last press the manager took
  bool next_press_doubles = false;
};

HitKind hit_kind_at(const Context& ctx, Vec2 pos) {
  HitKind kind = HitKind::Normal;
  for (const HitZone& z : ctx.last_hit_zones()) {
    if (z.rect.contains(pos)) kind = z.kind;
  }
  return kind;
}

// Answers the window manager from the zones the last frame recorded; the
// last zone containing the point wins.
SDL_HitTestResult hit_test(SDL_Window*, const SDL_Point* p, void* data) {
  auto* state = static_cast<HitTestState*>(data);
  const HitKind kind = hit_kind_at(*state->ctx, {static_cast<float>(p->x), static_cast<float>(p->y)});
  if (kind == HitKind::Draggable && state->drag_press && SDL_GetTicks() - *state->drag_press < double_click_ms) {
    state->next_press_doubles = true;
    return SDL_HITTEST_NORMAL;
  }
  return map_hit(kind);
}

SDL_SystemCursor map_cursor(CursorIcon c) {
  switch (c) {
    case CursorIcon::PointingHand: return SDL_SYSTEM_CURSOR_HAND;
    case CursorIcon::Text: return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorIcon::Grab: case CursorIcon::Grabbing: case CursorIcon::Move: return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorIcon::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
    case CursorIcon::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case CursorIcon::ResizeHorizontal: case CursorIcon::ResizeColumn: return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorIcon::ResizeVertical: case CursorIcon::ResizeRow: return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorIcon::ResizeNeSw: return SDL_SYSTEM_CURSOR_SIZENESW;
    case CursorIcon::ResizeNwSe: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case CursorIcon::Crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorIcon::Default: break;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

bool is_web_address(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

#if defined(__SANITIZE_ADDRESS__)
// Leak checking only. The GL driver keeps blocks from its own globals and
// frees none of them when SDL_Quit unloads it; unmapped, its globals are no
// longer scanned and those blocks show up as leaks from an unnamed module.
// Pinned, every library loaded with the context stays mapped to the end.
void pin_loaded_libraries() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
        }
        return 0;
      },
      &names);
  for (const std::string& name : names) (void)dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
#else
void pin_loaded_libraries() {}
#endif

struct SdlSession {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  std::map<SDL_SystemCursor, SDL_Cursor*> cursors;
  ~SdlSession() {
    for (auto& [k, c] : cursors) SDL_FreeCursor(c);
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

// --- screenshots -------------------------------------------------------------------

bool write_screenshot(const std::string& path, int w, int h) {
  std::vector<unsigned char> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  // GL rows run bottom-up; PNG rows top-down. The window is opaque.
  std::vector<unsigned char> flipped(px.size());
  const std::size_t stride = static_cast<std::size_t>(w) * 4u;
  for (int y = 0; y < h; ++y) {
    std::copy_n(px.data() + static_cast<std::size_t>(h - 1 - y) * stride, stride, flipped.data() + static_cast<std::size_t>(y) * stride);
  }
  for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
  return stbi_write_png(path.c_str(), w, h, 4, flipped.data(), static_cast<int>(stride)) != 0;
}

// --- the loop's steps ----------------------------------------------------------------

// SDL's hints and video start. A failure is SDL's own text.
std::expected<void, std::string> start_sdl(const WindowSpec& spec) {
  if (!spec.app_id.empty()) {
    setenv("SDL_VIDEO_X11_WMCLASS", spec.app_id.c_str(), 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", spec.app_id.c_str(), 0);
  }
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(std::string(SDL_GetError()));
  return {};
}

void set_window_icon(SDL_Window* window, const WindowSpec& spec) {
  if (spec.icon_size > 0 && spec.icon_rgba.size() >= static_cast<std::size_t>(spec.icon_size * spec.icon_size * 4)) {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(spec.icon_rgba.data()), spec.icon_size,
                                                           spec.icon_size, 32, spec.icon_size * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon) {
      SDL_SetWindowIcon(window, icon);
      SDL_FreeSurface(icon);
    }
  }
}

// The window and its current OpenGL 3.3 core context, kept in `sdl`.
std::expected<void, std::string> open_gl_window(const WindowSpec& spec, SdlSession& sdl) {
  // Without a display SDL falls back to its invisible drivers, and the
  // window would run unseen for ever; use them only when asked by name.
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver && !std::getenv("SDL_VIDEODRIVER")) {
    const std::string_view name(driver);
    if (name == "offscreen" || name == "dummy") return std::unexpected(std::string("No available video device"));
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= spec.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  if (spec.borderless) flags |= SDL_WINDOW_BORDERLESS;
  sdl.window = SDL_CreateWindow(spec.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                static_cast<int>(spec.inner_size.x), static_cast<int>(spec.inner_size.y), flags);
  if (!sdl.window) return std::unexpected(std::string(SDL_GetError()));
  SDL_SetWindowMinimumSize(sdl.window, static_cast<int>(spec.min_size.x), static_cast<int>(spec.min_size.y));
  set_window_icon(sdl.window, spec);
  sdl.gl = SDL_GL_CreateContext(sdl.window);
  if (!sdl.gl) return std::unexpected(std::string(SDL_GetError()));
  pin_loaded_libraries();
  SDL_GL_MakeCurrent(sdl.window, sdl.gl);
  SDL_GL_SetSwapInterval(1);
  return {};
}

// The clipboard and the font texture through SDL and the renderer; the
// font texture is remade only once `gl_ready` says the renderer is set up.
void connect_clipboard_and_fonts(detail::ContextImpl& impl, const bool& gl_ready) {
  impl.get_clipboard = [] {
    std::string s;
    if (char* t = SDL_GetClipboardText()) {
      s = t;
      SDL_free(t);
    }
    return s;
  };
  // Written at once, so that whoever copies learns whether it worked.
  impl.clipboard_sink = [](std::string_view text) {
    const std::string owned(text);
    return SDL_SetClipboardText(owned.c_str()) == 0;
  };
  impl.on_atlas_rebuilt = [&gl_ready] {
    if (!gl_ready) return;
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  };
}

// SDL's events turned into the kit's input of the next frame. It holds the
// loop's own state by reference: what it gathers, whether a frame is due
// and whether the loop goes on.
struct EventPump {
  Context& ctx;
  WindowApp& app;
  RawInput& raw;
  HitTestState& hit_state;
  bool& running;
  bool& need_frame;
  Uint32 wake_event;
  bool composing = false;  // an input method's text is being composed

  void handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        raw.close_requested = true;
        if (app.close_requested(ctx)) running = false;
        need_frame = true;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const Key k = map_key(e.key.keysym.sym);
        if (k != Key::Unknown) {
          raw.events.push_back(KeyEvent{k, e.type == SDL_KEYDOWN, e.key.repeat != 0, map_mods(e.key.keysym.mod)});
        }
        need_frame = true;
        break;
      }
      case SDL_TEXTINPUT:
        if (composing) raw.events.push_back(ImeEvent{ImeKind::Commit, e.text.text});
        composing = false;
        raw.events.push_back(TextEvent{e.text.text});
        need_frame = true;
        break;
      case SDL_TEXTEDITING:
        composing = e.edit.text[0] != '\0';
        raw.events.push_back(ImeEvent{ImeKind::Preedit, e.edit.text});
        need_frame = true;
        break;
      case SDL_MOUSEMOTION:
        raw.events.push_back(PointerMovedEvent{{static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}});
        need_frame = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (auto b = map_button(e.button.button)) {
          Uint8 clicks = e.button.clicks;
          if (*b == PointerButton::Primary && hit_state.next_press_doubles) {
            clicks = std::max<Uint8>(clicks, 2);
            if (e.type == SDL_MOUSEBUTTONUP) {
              hit_state.next_press_doubles = false;
              hit_state.drag_press.reset();
            }
          }
          raw.events.push_back(PointerButtonEvent{{static_cast<float>(e.button.x), static_cast<float>(e.button.y)},
                                                  *b, e.type == SDL_MOUSEBUTTONDOWN, clicks,
                                                  map_mods(static_cast<Uint16>(SDL_GetModState()))});
        }
        need_frame = true;
        break;
      case SDL_MOUSEWHEEL:
        raw.events.push_back(WheelEvent{{e.wheel.preciseX, e.wheel.preciseY}, WheelUnit::Line,
                                        map_mods(static_cast<Uint16>(SDL_GetModState()))});
        need_frame = true;
        break;
      case SDL_DROPBEGIN:
        raw.files_hovered = true;
        need_frame = true;
        break;
      case SDL_DROPCOMPLETE:
        raw.files_hovered = false;
        need_frame = true;
        break;
      case SDL_DROPFILE:
        if (e.drop.file) {
          // The bytes as given: a name that is not UTF-8 must still open.
          raw.dropped_files.emplace_back(std::string(e.drop.file));
          SDL_free(e.drop.file);
        }
        need_frame = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_HIT_TEST) {
          int x = 0, y = 0;
          SDL_GetMouseState(&x, &y);
          const bool drag = hit_kind_at(ctx, {static_cast<float>(x), static_cast<float>(y)}) == HitKind::Draggable;
          hit_state.drag_press = drag ? std::optional<Uint32>(e.window.timestamp) : std::nullopt;
        }
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) raw.events.push_back(PointerGoneEvent{});
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) raw.events.push_back(WindowFocusEvent{true});
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) raw.events.push_back(WindowFocusEvent{false});
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          raw.close_requested = true;
          if (app.close_requested(ctx)) running = false;
        }
        need_frame = true;
        break;
      default:
        if (e.type == wake_event) need_frame = true;
        break;
    }
  }
};

// The window's size, state and modifiers into the frame's input.
void fill_window_input(RawInput& raw, SDL_Window* window, const WindowSpec& spec, const RunOptions& options,
                       double time, int w, int h) {
  raw.time = time;
  raw.screen_size = {static_cast<float>(w), static_cast<float>(h)};
  raw.modifiers = map_mods(static_cast<Uint16>(SDL_GetModState()));
  const Uint32 wf = SDL_GetWindowFlags(window);
  raw.viewport.maximized = (wf & SDL_WINDOW_MAXIMIZED) != 0;
  raw.viewport.fullscreen = (wf & SDL_WINDOW_FULLSCREEN) != 0;
  raw.viewport.focused = (wf & SDL_WINDOW_INPUT_FOCUS) != 0 || spec.hidden || options.frames.has_value();
}

// Draws the frame's lists into the back buffer; gives the drawable size.
std::pair<int, int> render_frame(SDL_Window* window, detail::ContextImpl& impl, const WindowSpec& spec, int w, int h) {
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(window, &dw, &dh);
  ImGui::GetIO().DisplayFramebufferScale = ImVec2(w > 0 ? static_cast<float>(dw) / static_cast<float>(w) : 1.0f,
                                                  h > 0 ? static_cast<float>(dh) / static_cast<float>(h) : 1.0f);
  impl.draw_data.FramebufferScale = ImGui::GetIO().DisplayFramebufferScale;
  glViewport(0, 0, dw, dh);
  glClearColor(spec.clear_colour[0], spec.clear_colour[1], spec.clear_colour[2], spec.clear_colour[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(&impl.draw_data);
  return {dw, dh};
}

// What the frame asked of the system: addresses, window commands, the cursor.
void apply_frame_output(const FrameOutput& out, SdlSession& sdl, CursorIcon& cursor, bool& running) {
  for (const std::string& url : out.opened_urls) {
    // Only web addresses, and never through a shell.
    if (is_web_address(url)) SDL_OpenURL(url.c_str());
  }
  for (const ViewportCommand& c : out.viewport_commands) {
    std::visit(
        [&](const auto& cmd) {
          using T = std::decay_t<decltype(cmd)>;
          if constexpr (std::is_same_v<T, CloseCommand>) running = false;
          if constexpr (std::is_same_v<T, MinimizeCommand>) SDL_MinimizeWindow(sdl.window);
          if constexpr (std::is_same_v<T, MaximizeCommand>) {
            if (cmd.maximized) SDL_MaximizeWindow(sdl.window);
            else SDL_RestoreWindow(sdl.window);
          }
          if constexpr (std::is_same_v<T, FullscreenCommand>)
            SDL_SetWindowFullscreen(sdl.window, cmd.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
          if constexpr (std::is_same_v<T, TitleCommand>) SDL_SetWindowTitle(sdl.window, cmd.title.c_str());
          // Moves and resizes start from the hit-test zones instead.
        },
        c);
  }
  if (out.cursor != cursor) {
    cursor = out.cursor;
    const SDL_SystemCursor sc = map_cursor(cursor);
    auto& c = sdl.cursors[sc];
    if (!c) c = SDL_CreateSystemCursor(sc);
    if (c) SDL_SetCursor(c);
  }
}

}  // namespace

// --- the loop ------------------------------------------------------------------------

ContextSpec window_context_spec(bool headless) {
  return ContextSpec{.max_passes = window_pass_budget, .accessibility = false, .headless = headless};
}

FrameOutput run_window_frame(Context& ctx, WindowApp& app, const RawInput& raw) {
  return run_frame(ctx, raw, [&](Context& c) { app.logic(c); }, [&](Context& c) { app.update(c); });
}

std::expected<void, std::string> run_window(const WindowSpec& spec, WindowApp& app, const RunOptions& options) {
  if (auto started = start_sdl(spec); !started) return started;
  SdlSession sdl;
  if (auto opened = open_gl_window(spec, sdl); !opened) return opened;

  Context ctx(window_context_spec(false));
  ctx.set_parent_window_handle(detail::portal_parent_handle(sdl.window));
  ctx.set_system_theme(read_portal_color_scheme());
  auto& impl = ctx.impl();
  ImGui::SetCurrentContext(impl.imgui);
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return std::unexpected(std::string("OpenGL 3.3 is not available"));
  // The renderer goes before the context it draws for.
  struct RendererGuard {
    ImGuiContext* imgui;
    ~RendererGuard() {
      ImGui::SetCurrentContext(imgui);
      ImGui_ImplOpenGL3_Shutdown();
    }
  } renderer_guard{impl.imgui};
  bool gl_ready = false;
  connect_clipboard_and_fonts(impl, gl_ready);
  const Uint32 wake_event = SDL_RegisterEvents(1);
  ctx.set_wake([wake_event] {
    SDL_Event e{};
    e.type = wake_event;
    SDL_PushEvent(&e);  // thread-safe
  });
  HitTestState hit_state{&ctx, {}, false};
  SDL_SetWindowHitTest(sdl.window, hit_test, &hit_state);
  SDL_StartTextInput();
  app.setup(ctx);
  ctx.rebuild_fonts_if_needed();
  ImGui_ImplOpenGL3_NewFrame();  // shaders, buffers and the font texture
  gl_ready = true;

  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(clock::now() - start).count(); };
  bool running = true;
  bool need_frame = true;
  double next_due = std::numeric_limits<double>::infinity();
  double last_frame = -1.0;
  int frames = 0;
  CursorIcon cursor = CursorIcon::Default;
  RawInput raw;
  EventPump pump{ctx, app, raw, hit_state, running, need_frame, wake_event};
  auto handle = [&](const SDL_Event& e) { pump.handle(e); };

  while (running && app.keep_running()) {
    SDL_Event e;
    if (!need_frame) {
      const double now = seconds();
      int got = 0;
      if (std::isfinite(next_due)) {
        const int ms = static_cast<int>(std::clamp((next_due - now) * 1000.0, 0.0, 1000.0 * 60.0));
        got = SDL_WaitEventTimeout(&e, ms);
      } else {
        got = SDL_WaitEvent(&e);
      }
      if (got) handle(e);
    }
    while (SDL_PollEvent(&e)) handle(e);
    if (ctx.take_external_repaint()) need_frame = true;
    if (seconds() >= next_due) need_frame = true;
    if (!need_frame || !running) continue;
    // No vsync to lean on under every display: keep to the frame interval.
    const double since = seconds() - last_frame;
    if (last_frame >= 0.0 && since < spec.min_frame_interval) {
      std::this_thread::sleep_for(std::chrono::duration<double>(spec.min_frame_interval - since));
      while (SDL_PollEvent(&e)) handle(e);
    }
    last_frame = seconds();

    int w = 0, h = 0;
    SDL_GetWindowSize(sdl.window, &w, &h);
    fill_window_input(raw, sdl.window, spec, options, last_frame, w, h);
    ctx.rebuild_fonts_if_needed();
    ImGui_ImplOpenGL3_NewFrame();
    FrameOutput out = run_window_frame(ctx, app, raw);
    raw.events.clear();
    raw.dropped_files.clear();
    raw.close_requested = false;

    const auto [dw, dh] = render_frame(sdl.window, impl, spec, w, h);
    ++frames;
    const bool last = options.frames && frames >= *options.frames;
    if (last && options.screenshot && !write_screenshot(*options.screenshot, dw, dh)) {
      return std::unexpected("could not write " + *options.screenshot);
    }
    SDL_GL_SwapWindow(sdl.window);
    if (ctx.take_queued_input_drop()) drop_queued_user_input();

    apply_frame_output(out, sdl, cursor, running);
    need_frame = out.repaint_now;
    next_due = out.repaint_after ? seconds() + *out.repaint_after : std::numeric_limits<double>::infinity();
    if (last) break;
    if (options.frames) need_frame = true;
  }
  app.on_exit(ctx);
  ctx.set_wake({});
  gl_ready = false;
  ctx.impl().on_atlas_rebuilt = nullptr;
  return {};
}

}  // namespace tessel
