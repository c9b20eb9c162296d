#include "app/state/keyboard_map.hpp"

#include <charconv>
#include <cmath>

#include "app/state/editor_app.hpp"
#include "core/base/numeric.hpp"
#include "engine/domain/note_ops.hpp"
#include "kit/tessel/ui/focus_queries.hpp"

namespace mln::app {
namespace {

namespace a = actions;
using tessel::Key;
using tessel::KeyEvent;
using tessel::Modifiers;

constexpr double kFretDigitWindowS = 0.9;
constexpr std::int64_t kFineNudgeMs = 10;

// What the keys may look at, taken before the frame's actions apply.
struct KeyFacts {
  bool job_running = false;
  bool has_notes = false;
  bool has_selection = false;
  bool has_clipboard = false;
  bool session_empty = true;  // no audio and no notes
  std::uint64_t session_length_ms = 0;
  std::uint8_t grid = 0;
  std::optional<float> tempo;
};

// Keys another control is walking with this frame. The kit's menus move
// through rows with the arrows, Home, End, Space and Enter, and a focused
// slider takes its arrows and Home and End: one Down must not both walk a
// menu and move the selected notes a string.
//
// Only focus given by Tab claims keys: a widget clicked with the mouse
// leaves Space, Enter and the arrows to the editor.
struct ClaimedKeys {
  bool menu_open = false;
  bool keyboard_focus = false;  // a widget holds focus moved there by Tab
  tessel::FocusKeys focused;

  bool claims(Key key) const noexcept {
    const bool focused_nav = focused.horizontal_arrows || focused.vertical_arrows;
    switch (key) {
      case Key::ArrowLeft:
      case Key::ArrowRight: return menu_open || focused.horizontal_arrows;
      case Key::ArrowUp:
      case Key::ArrowDown: return menu_open || focused.vertical_arrows;
      case Key::Home:
      case Key::End: return menu_open || focused_nav;
      case Key::Space:
      case Key::Enter: return menu_open || keyboard_focus;
      default: return false;
    }
  }
};

std::optional<std::uint8_t> digit_of(Key key) noexcept {
  if (key < Key::Num0 || key > Key::Num9) return std::nullopt;
  return static_cast<std::uint8_t>(static_cast<int>(key) - static_cast<int>(Key::Num0));
}

std::int64_t nudge_step_ms(const KeyFacts& facts, bool shift) {
  if (shift) return kFineNudgeMs;
  const double step = round_half_away_from_zero(domain::grid_step_ms(facts.grid, facts.tempo));
  return std::max(saturating_cast<std::int64_t>(step), kFineNudgeMs);
}

// Typing 1 then 2 quickly sets fret 12; each digit queues its own SetFret.
std::optional<AppAction> fret_digit(ShellUiState& state, std::uint8_t digit, double now) {
  const bool within = state.fret_digit_time && now - *state.fret_digit_time >= 0.0 &&
                      now - *state.fret_digit_time < kFretDigitWindowS;
  if (!within) state.fret_digits.clear();
  state.fret_digits.push_back(static_cast<char>('0' + digit));
  state.fret_digit_time = now;
  std::uint8_t value = 0;
  const char* first = state.fret_digits.data();
  const char* last = first + state.fret_digits.size();
  if (const auto r = std::from_chars(first, last, value); r.ec != std::errc() || r.ptr != last) return std::nullopt;
  if (value < 25) return a::SetFret{value};
  state.fret_digits.assign(1, static_cast<char>('0' + digit));
  return a::SetFret{digit};
}

std::optional<AppAction> ctrl_key(const KeyEvent& e, const Modifiers& mods, const KeyFacts& facts, ShellUiState& state) {
  switch (e.key) {
    case Key::A: if (facts.has_notes) return a::SelectAll{}; break;
    case Key::C: if (facts.has_selection) return a::CopyNotes{}; break;
    case Key::D: if (facts.has_selection) return a::DuplicateNotes{}; break;
    case Key::X: if (facts.has_selection) return a::CutNotes{}; break;
    case Key::V: if (facts.has_clipboard) return a::PasteNotes{}; break;
    case Key::Z: if (mods.shift) return a::Redo{}; return a::Undo{};
    case Key::Y: return a::Redo{};
    case Key::N: return a::NewSession{};
    case Key::O: if (mods.shift) return a::OpenProjectDialog{}; return a::OpenAudioDialog{};
    case Key::S:
      if (facts.session_empty) break;
      if (mods.shift) return a::SaveProjectAs{};
      return a::SaveProject{};
    case Key::E:
      if (facts.session_empty) break;
      state.export_open = true;
      return a::ShowExport{true};
    case Key::Comma:
      state.settings_open = true;
      return a::ShowSettings{true};
    default: break;
  }
  return std::nullopt;
}

std::optional<AppAction> plain_key(const KeyEvent& e, const Modifiers& mods, const KeyFacts& facts,
                                   ShellUiState& state) {
  // Only Left and Right act again on auto-repeat.
  if (e.repeat && e.key != Key::ArrowLeft && e.key != Key::ArrowRight) return std::nullopt;
  const bool has_session = !facts.session_empty;
  switch (e.key) {
    case Key::Space: if (has_session) return a::TogglePlay{}; break;
    case Key::Home: if (has_session) return a::Seek{0}; break;
    case Key::End: if (has_session) return a::Seek{facts.session_length_ms}; break;
    case Key::L: if (has_session) return a::ToggleLoop{}; break;
    case Key::OpenBracket: if (has_session) return a::SetLoopStart{}; break;
    case Key::CloseBracket: if (has_session) return a::SetLoopEnd{}; break;
    case Key::Q: if (facts.has_notes) return a::Quantize{}; break;
    case Key::S: if (facts.has_selection) return a::SwitchStringSamePitch{0}; break;
    case Key::A: return a::ToggleAuditionOnEdit{};
    case Key::F: return a::FitTimeline{};
    case Key::Slash:  // "?"
      if (!mods.shift) break;
      state.shortcuts_open = true;
      return a::ShowShortcuts{true};
    case Key::Delete:
    case Key::Backspace: if (facts.has_selection) return a::DeleteNotes{}; break;
    case Key::ArrowLeft:
      if (facts.has_selection) return a::NudgeSelection{0, -nudge_step_ms(facts, mods.shift)};
      break;
    case Key::ArrowRight:
      if (facts.has_selection) return a::NudgeSelection{0, nudge_step_ms(facts, mods.shift)};
      break;
    case Key::ArrowUp:
      if (!facts.has_selection) break;
      if (mods.alt) return a::Transpose{mods.shift ? 12 : 1};
      return a::NudgeSelection{-1, 0};
    case Key::ArrowDown:
      if (!facts.has_selection) break;
      if (mods.alt) return a::Transpose{mods.shift ? -12 : -1};
      return a::NudgeSelection{1, 0};
    default: break;
  }
  return std::nullopt;
}

// The frame's modifier state as held at its first key press: a chord
// pressed and let go within one frame (a quick tap on a slow frame, a
// macro or an on-screen keyboard) still counts as the chord.
Modifiers frame_modifiers(const tessel::InputState& input) {
  for (const tessel::Event& event : input.events()) {
    if (const auto* e = std::get_if<KeyEvent>(&event); e != nullptr && e->pressed) return e->modifiers;
  }
  return input.modifiers();
}

KeyFacts key_facts(const EditorApp& app) {
  KeyFacts f;
  f.job_running = app.current_job.running();
  f.has_notes = !app.document.notes.empty();
  f.has_selection = !app.selection.empty();
  f.has_clipboard = !app.clipboard.empty();
  f.session_empty = !app.document.audio_metadata.has_value() && app.document.notes.empty();
  f.session_length_ms = domain::session_length_ms(app.document);
  f.grid = app.document.quantize_grid;
  f.tempo = app.document.tempo_bpm;
  return f;
}

// The startup card offers opening a file, so its shortcut works over it:
// the card closes and the chooser opens.
bool only_startup_open(const ShellUiState& state) noexcept {
  ShellUiState others = state;
  others.startup_open = false;
  return state.startup_open && !dialog_open(others);
}

std::optional<AppAction> startup_open_key(const tessel::Context& ctx, ShellUiState& state) {
  const Modifiers mods = frame_modifiers(ctx.input());
  if (!mods.ctrl || mods.alt) return std::nullopt;
  for (const tessel::Event& event : ctx.input().events()) {
    const auto* e = std::get_if<KeyEvent>(&event);
    if (e == nullptr || !e->pressed || e->repeat || e->key != Key::O) continue;
    state.startup_open = false;
    if (mods.shift) return a::OpenProjectDialog{};
    return a::OpenAudioDialog{};
  }
  return std::nullopt;
}

}  // namespace

std::vector<AppAction> handle_editor_keys(tessel::Context& ctx, const EditorApp& app, ShellUiState& state) {
  std::vector<AppAction> out;
  if (only_startup_open(state) && !tessel::text_editor_has_focus(ctx)) {
    if (std::optional<AppAction> open = startup_open_key(ctx, state)) {
      // In the order the card's own buttons push them.
      out.push_back(std::move(*open));
      out.push_back(a::DismissStartup{});
    }
    return out;
  }
  if (dialog_open(state) || tessel::text_editor_has_focus(ctx)) return out;

  const KeyFacts facts = key_facts(app);
  const bool keyboard_focus = ctx.focused_by_keyboard() && !ctx.focused().is_null();
  const ClaimedKeys claimed{ctx.any_popup_open(), keyboard_focus,
                            keyboard_focus ? ctx.focused_keys().value_or(tessel::FocusKeys{}) : tessel::FocusKeys{}};
  // One modifier state and one time for the whole frame; Super is no
  // command key here.
  const Modifiers mods = frame_modifiers(ctx.input());
  const double now = ctx.input_time();

  for (const tessel::Event& event : ctx.input().events()) {
    const auto* e = std::get_if<KeyEvent>(&event);
    if (e == nullptr || !e->pressed) continue;
    if (claimed.claims(e->key)) continue;
    std::optional<AppAction> action;
    if (mods.ctrl) {
      if (e->repeat) continue;
      if (e->key == Key::Q) action = a::Quit{};
      else if (!facts.job_running) action = ctrl_key(*e, mods, facts, state);
    } else if (e->key == Key::Escape) {
      if (e->repeat) continue;
      state.context_note.reset();
      state.fret_digits.clear();
      action = a::ClearSelection{};
    } else if (facts.job_running) {
      continue;
    } else if (const auto digit = digit_of(e->key)) {
      if (!e->repeat && !mods.alt && !mods.shift && facts.has_selection) action = fret_digit(state, *digit, now);
    } else {
      action = plain_key(*e, mods, facts, state);
    }
    if (action) out.push_back(std::move(*action));
  }
  return out;
}

}  // namespace mln::app
