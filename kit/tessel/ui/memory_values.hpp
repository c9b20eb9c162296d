#pragma once
// Typed values the kit keeps in a window's memory under widget ids: flags,
// the answers dialogs park for their callers, a modal's measured footer and
// the number field's editor records. Each call is one access.

#include <cstdint>
#include <optional>

#include "kit/tessel/ui/context.hpp"

namespace tessel {

std::optional<bool> temp_bool(Context& ctx, Id id);
void store_temp_bool(Context& ctx, Id id, bool value);

inline constexpr std::uint8_t decision_none = 4;
inline constexpr std::uint8_t about_action_none = 6;
inline constexpr std::uint8_t shortcuts_close_none = 2;

// Parked answers are typed apart so that one never reads as another.
struct ParkedDecision { std::uint8_t value = decision_none; };
struct ParkedAboutAction { std::uint8_t value = about_action_none; };
struct ParkedShortcutsClose { std::uint8_t value = shortcuts_close_none; };

void park_decision_outcome(Context& ctx, Id id, std::uint8_t outcome);
std::uint8_t take_decision_outcome(Context& ctx, Id id);  // 4 when none
void park_about_action(Context& ctx, Id id, std::uint8_t action);
std::uint8_t take_about_action(Context& ctx, Id id);      // 6 when none
void park_shortcuts_close(Context& ctx, Id id, std::uint8_t flag);
std::uint8_t take_shortcuts_close(Context& ctx, Id id);   // 2 when none

std::optional<float> modal_f32_get(Context& ctx, Id key);
void modal_f32_set(Context& ctx, Id key, float value);

std::optional<Id> number_field_editor_id_get(Context& ctx, Id key);
void number_field_editor_id_set(Context& ctx, Id key, Id editor);
void number_field_forget(Context& ctx, Id id);            // the f64 kept during a drag
void number_field_forget_on_cancel(Context& ctx, Id id);  // the text kept while typing

}  // namespace tessel
