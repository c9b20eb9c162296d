#pragma once
// A popup menu hosted in the harness: opened in the first frame, its body
// run through the kit's menu steps every frame after.

#include <functional>

#include "kit/tessel/menu/menu_keyboard.hpp"
#include "kit/tessel/ui/areas.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace tessel::test {

struct MenuHost {
  Harness h;
  Id popup = Id::from_raw(0x51).with("popup");
  MenuLevel level{0x51, popup.value(), 0, 0};

  explicit MenuHost(HarnessSpec spec = {}) : h(spec) {}

  FrameOutput frame(const std::function<void(Region&)>& body) {
    return h.run([&](Context& ctx) {
      if (ctx.frame_nr() == 0 && ctx.pass_nr() == 0) ctx.open_popup_at(popup, {20.0f, 20.0f});
      show_popup(ctx, popup, Align2::left_top(),
                 [&](Region& r) { run_menu_body(r, level, dark_theme(), body); });
    });
  }
};

}  // namespace tessel::test
