#pragma once
// Time-driven effects of the kit's dialogs: the sheet entrance, an eased
// hover value, a sideways shake and the copy button's feedback. Each is a
// function of the input time and one value in window memory, asks for a
// repaint only while it still moves, and jumps to its end under reduced
// motion (the copied period excepted: it is a state, not a motion).

#include <cstdint>
#include <optional>

#include "kit/tessel/ui/context.hpp"

namespace tessel {

struct DialogMotion {
  float scrim_fade = 1.0f;
  float panel_fade = 1.0f;
  float lift = 1.0f;
  float offset = 0.0f;  // px the panel still sits below its place
};

struct HoverTimeline {
  double time = 0.0;
  float value = 0.0f;
};

DialogMotion dialog_entrance_motion(Context& ctx, Id id, bool skip);
// Keeps the start while the dialog is shown in consecutive passes; a missed
// pass starts it again at `now`.
double dialog_entrance_clock(Context& ctx, Id key, std::uint64_t pass, double now);
// The entrance values `elapsed` seconds after the start.
DialogMotion dialog_entrance_at(double elapsed);

float dialog_hover(Context& ctx, Id id, bool hovered);
float step_hover_timeline(Context& ctx, Id key, float target, double now, bool rising);

float dialog_shake_offset(Context& ctx, Id key);
void start_dialog_shake(Context& ctx, Id key);

void start_copy_feedback(Context& ctx, Id id);
bool copy_feedback_active(Context& ctx, Id id);
std::optional<float> copy_flash(Context& ctx, Id id);

std::optional<double> load_shake_start(Context& ctx, Id key);
std::optional<double> load_copy_flash_start(Context& ctx, Id id);
void store_copy_flash_start(Context& ctx, Id id, double start);

}  // namespace tessel
