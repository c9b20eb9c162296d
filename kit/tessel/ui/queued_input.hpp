#pragma once
// Input that reached the window while a blocking dialog held the frame: the
// user aimed it at the dialog, or at a window that showed nothing of it, so
// it is dropped instead of being replayed once the dialog returns.

union SDL_Event;

namespace tessel {

// Whether the event is the user's input to the window: keys, text, pointer,
// wheel, dropped files and the close button.
bool is_user_input(const SDL_Event& event) noexcept;

// Takes in what the display has queued and drops the user's input from
// SDL's queue, keeping every other event in its order. A quit request that
// the close button raised goes with it; one from a signal stays.
void drop_queued_user_input();

}  // namespace tessel
