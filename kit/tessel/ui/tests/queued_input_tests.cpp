// What a blocking dialog leaves in SDL's queue: the user's input goes, every
// other event stays in its order.

#include "kit/tessel/ui/queued_input.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace tessel {
namespace {

class QueuedInput : public ::testing::Test {
 protected:
  // Each test starts and quits SDL's event subsystem, so no events carry over from one test to the
  // next.
  void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
  void TearDown() override { SDL_Quit(); }

  // SDL_PushEvent returns 1 only when the event was queued; 0 means that a filter dropped it.
  static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  static void push_type(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    push(e);
  }
  static void push_window(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<Uint8>(id);
    push(e);
  }
  static void push_drop(const char* name) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    // The receiver of a drop event frees its file name with SDL_free, so the name must come from
    // SDL's allocator rather than be a literal.
    e.drop.file = SDL_strdup(name);
    push(e);
  }
  // What is left, as type and window event.
  static std::vector<std::pair<Uint32, int>> remaining() {
    std::vector<std::pair<Uint32, int>> left;
    SDL_Event e;
    // Taking events with SDL_PeepEvents does not pump the system for new ones, so the result holds
    // just what was queued. It also empties the queue.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
      left.emplace_back(e.type, e.type == SDL_WINDOWEVENT ? e.window.event : -1);
    }
    return left;
  }
};

TEST_F(QueuedInput, TheUsersInputGoesAndTheRestStaysInOrder) {
  // An event type registered at run time stands for the application's own messages, which have to
  // survive.
  const Uint32 wake = SDL_RegisterEvents(1);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_q;
  key.key.keysym.mod = KMOD_LCTRL;
  push(key);
  push_window(SDL_WINDOWEVENT_FOCUS_LOST);
  push_type(SDL_MOUSEMOTION);
  push_type(SDL_MOUSEBUTTONDOWN);
  push_type(wake);
  push_type(SDL_MOUSEBUTTONUP);
  push_type(SDL_MOUSEWHEEL);
  push_type(SDL_TEXTINPUT);
  push_drop("/music/take.wav");
  // This close request and the quit behind it are both expected to go, while the focus changes
  // around them stay. In the next test a quit without a close request is kept.
  push_window(SDL_WINDOWEVENT_CLOSE);
  push_type(SDL_QUIT);  // the last window's close button raises it
  push_window(SDL_WINDOWEVENT_FOCUS_GAINED);
  key.type = SDL_KEYUP;
  push(key);

  drop_queued_user_input();
  EXPECT_EQ(remaining(), (std::vector<std::pair<Uint32, int>>{{SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST},
                                                                {wake, -1},
                                                                {SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED}}));
}

TEST_F(QueuedInput, AQuitFromASignalStays) {
  push_type(SDL_KEYDOWN);
  push_type(SDL_QUIT);
  drop_queued_user_input();
  EXPECT_EQ(remaining(), (std::vector<std::pair<Uint32, int>>{{SDL_QUIT, -1}}));
  // remaining() has already drained the queue, so this call runs on an empty one.
  drop_queued_user_input();  // an empty queue stays empty
  EXPECT_TRUE(remaining().empty());
}

}  // namespace
}  // namespace tessel
