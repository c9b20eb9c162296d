// The Playback menu with its A/B Loop, Playback Speed and Pitch Transpose
// sub-menus, and the Analysis menu with its Bass Tuning sub-menu.

#include <cmath>

#include <fmt/format.h>

#include "app/state/editor_app.hpp"
#include "app/views/shell/menus.hpp"
#include "engine/domain/tuning.hpp"

namespace mln::app {
namespace {

using tessel::Key;
using tessel::KeyboardShortcut;

// An empty modifier set for the shortcuts that are a bare key: Space, Home, L and the two
// brackets.
constexpr tessel::Modifiers no_modifiers{};

}  // namespace

// Two decimals for every preset, so 0.5 reads as 0.50 and 1.0 as 1.00; the escape is the
// multiplication sign.
std::string speed_preset_label(double factor) { return fmt::format("{:.2f}\u00d7", factor); }

std::string pitch_preset_label(int semitones) {
  // The plus flag would print zero as +0, so zero is written out.
  return semitones == 0 ? std::string("0 st") : fmt::format("{:+} st", semitones);
}

// The closest presets are 0.10 apart, more than twice the tolerance, so at most one row is
// checked: a speed of 0.86 checks 0.85, and 0.90 checks none.
bool speed_preset_checked(double speed, double preset) noexcept { return std::abs(speed - preset) < 0.015; }

bool pitch_preset_checked(float pitch, int preset) noexcept {
  // Presets are at least one semitone apart, so at most one matches: 1.95 checks 2, while 2.5
  // checks none.
  return std::abs(pitch - static_cast<float>(preset)) < 0.1f;
}

tessel::IconId play_row_icon(bool playing) noexcept { return playing ? 105 : 104; }

void playback_menu_button(tessel::Region& bar, MenuContext& menu) {
  // The facts live on this stack frame and are lent by reference to the body and, through it, to
  // the loop sub-menu, so those callbacks must run before this function returns.
  const MenuFacts facts = menu_facts(menu.view);
  tessel::menu_button(bar, tessel::translate(menu.catalog, "menu.playback"),
                      [&menu, &facts](tessel::Region& body) { playback_menu_body(body, menu, facts); });
}

void playback_menu_body(tessel::Region& ui, MenuContext& menu, const MenuFacts& facts) {
  auto& out = menu.actions;
  const bool content = facts.has_content;
  // The pointer is tested before it is followed; with no document the row shows the play icon.
  const bool playing = menu.view.document && is_playing(*menu.view.document);
  if (show_catalog_item(ui, menu,
                        {"menu.play_pause", play_row_icon(playing), content, KeyboardShortcut{no_modifiers, Key::Space}})) {
    push_action(out, actions::TogglePlay{});
  }
  if (show_catalog_item(ui, menu, {"menu.stop", 106, content})) push_action(out, actions::Stop{});
  if (show_catalog_item(ui, menu, {"menu.jump_start", 108, content, KeyboardShortcut{no_modifiers, Key::Home}})) {
    push_action(out, actions::Seek{0});
  }
  menu_separator(ui);
  tessel::menu_button(ui, tessel::translate(menu.catalog, "menu.loop_sub"),
                      [&menu, &facts](tessel::Region& sub) { loop_menu_body(sub, menu, facts); });
  // Speed and pitch take no facts: their rows have no enabled flag and stay available without
  // content.
  tessel::menu_button(ui, tessel::translate(menu.catalog, "menu.speed_sub"),
                      [&menu](tessel::Region& sub) { speed_menu_body(sub, menu); });
  tessel::menu_button(ui, tessel::translate(menu.catalog, "menu.pitch_sub"),
                      [&menu](tessel::Region& sub) { pitch_menu_body(sub, menu); });
  menu_separator(ui);
  // Independent of content, hence the fixed true. The nullopt fills the shortcut's place so that
  // the check mark can follow it.
  if (show_catalog_item(ui, menu, {"menu.audition_toggle", 116, true, std::nullopt, menu.view.audition_on_edit})) {
    push_action(out, actions::ToggleAuditionOnEdit{});
  }
}

void loop_menu_body(tessel::Region& ui, MenuContext& menu, const MenuFacts& facts) {
  auto& out = menu.actions;
  const bool content = facts.has_content;
  if (show_catalog_item(ui, menu,
                        {"menu.loop_toggle", 112, content, KeyboardShortcut{no_modifiers, Key::L}, facts.loop_on})) {
    push_action(out, actions::ToggleLoop{});
  }
  if (show_catalog_item(ui, menu, {"menu.loop_set_a", 108, content, KeyboardShortcut{no_modifiers, Key::OpenBracket}})) {
    push_action(out, actions::SetLoopStart{});
  }
  if (show_catalog_item(ui, menu,
                        {"menu.loop_set_b", 109, content, KeyboardShortcut{no_modifiers, Key::CloseBracket}})) {
    push_action(out, actions::SetLoopEnd{});
  }
  // Tests that a loop exists, not that it is on, so a loop that is switched off can still be
  // cleared.
  if (show_catalog_item(ui, menu, {"menu.loop_clear", 76, content && facts.loop_exists})) {
    push_action(out, actions::ClearLoop{});
  }
}

void speed_menu_body(tessel::Region& ui, MenuContext& menu) {
  // Without a document the normal speed is assumed, which checks the 1.00 row.
  const double speed = menu.view.document ? menu.view.document->speed : 1.0;
  for (const double preset : speed_presets) {
    // Picking a row that is already checked still pushes the action and sets the exact preset:
    // 0.86 is then requested as 0.85.
    if (show_literal_item(ui, speed_preset_label(preset), 183, speed_preset_checked(speed, preset))) {
      push_action(menu.actions, actions::SetSpeed{preset});
    }
  }
}

void pitch_menu_body(tessel::Region& ui, MenuContext& menu) {
  // Without a document the pitch counts as 0, so the "0 st" row is checked.
  const float pitch = menu.view.document ? menu.view.document->pitch_shift : 0.0f;
  for (const int preset : pitch_presets) {
    if (show_literal_item(ui, pitch_preset_label(preset), 126, pitch_preset_checked(pitch, preset))) {
      push_action(menu.actions, actions::SetPitch{static_cast<float>(preset)});
    }
  }
}

void analysis_menu_button(tessel::Region& bar, MenuContext& menu) {
  // This menu needs a single fact, so the callback captures it by value instead of borrowing the
  // whole set.
  const bool has_audio = menu_facts(menu.view).has_audio;
  tessel::menu_button(bar, tessel::translate(menu.catalog, "menu.analysis"),
                      [&menu, has_audio](tessel::Region& body) { analysis_menu_body(body, menu, has_audio); });
}

void analysis_menu_body(tessel::Region& ui, MenuContext& menu, bool has_audio) {
  // Notes alone do not enable this row; it needs audio.
  if (show_catalog_item(ui, menu, {"menu.transcribe", 217, has_audio})) {
    push_action(menu.actions, actions::StartAnalysis{});
  }
  tessel::menu_button(ui, tessel::translate(menu.catalog, "menu.tuning_sub"),
                      [&menu](tessel::Region& sub) { tuning_menu_body(sub, menu); });
  menu_separator(ui);
  if (show_catalog_item(ui, menu, {"menu.auto_separate", 43, true, std::nullopt, menu.view.auto_separate})) {
    push_action(menu.actions, actions::ToggleAutoSeparate{});
  }
}

void tuning_menu_body(tessel::Region& ui, MenuContext& menu) {
  // Standard is the row checked when there is no document.
  const domain::Tuning current = menu.view.document ? menu.view.document->tuning : domain::Tuning::Standard;
  for (const domain::Tuning tuning : {domain::Tuning::Standard, domain::Tuning::DropD, domain::Tuning::FiveString}) {
    if (show_literal_item(ui, std::string(domain::tuning_label(tuning)), 115, tuning == current)) {
      // The action carries the tuning as a byte, so the enumerators' values must fit in one and
      // the receiving side depends on them.
      push_action(menu.actions, actions::SetTuning{static_cast<std::uint8_t>(tuning)});
    }
  }
}

}  // namespace mln::app
