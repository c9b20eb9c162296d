/*
 * Stores and fetches small typed values in the window's memory, where the id and the C++ type
 * together form the key. A parked answer is removed by the take that reads it, while flags, floats
 * and editor ids are copied out and stay. Parking again before a take replaces the earlier answer.
 */
#include "kit/tessel/ui/memory_values.hpp"

#include <string>

namespace tessel {
namespace {
// The kinds of value the number field keeps, typed apart.
struct EditorId { Id id; };
}  // namespace

std::optional<bool> temp_bool(Context& ctx, Id id) { return ctx.memory().get_temp<bool>(id); }
void store_temp_bool(Context& ctx, Id id, bool value) { ctx.memory().insert_temp<bool>(id, value); }

void park_decision_outcome(Context& ctx, Id id, std::uint8_t outcome) {
  ctx.memory().insert_temp(id, ParkedDecision{outcome});
}
// The entry is erased as it is read, so a second take returns 4 until something is parked again. A
// parked 4 reads the same as nothing parked.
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

std::optional<float> modal_f32_get(Context& ctx, Id key) { return ctx.memory().get_temp<float>(key); }
void modal_f32_set(Context& ctx, Id key, float value) { ctx.memory().insert_temp<float>(key, value); }

std::optional<Id> number_field_editor_id_get(Context& ctx, Id key) {
  if (auto v = ctx.memory().get_temp<EditorId>(key)) return v->id;
  return std::nullopt;
}
// The EditorId wrapper keeps this entry apart from a plain Id stored under the same key.
void number_field_editor_id_set(Context& ctx, Id key, Id editor) { ctx.memory().insert_temp(key, EditorId{editor}); }
// Drops just the double; a string kept under the same id survives, because the type is part of the
// key.
void number_field_forget(Context& ctx, Id id) { ctx.memory().remove<double>(id); }
void number_field_forget_on_cancel(Context& ctx, Id id) { ctx.memory().remove<std::string>(id); }

}  // namespace tessel
