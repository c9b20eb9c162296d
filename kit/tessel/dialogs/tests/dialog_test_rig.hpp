#pragma once
// A harness around one kit dialog: frames, the painted texts, and clicks on
// a painted label.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel::test {

struct DialogRig {
  Harness h{HarnessSpec{.screen_size = {1000, 760}, .max_passes = 2}};

  FrameOutput frame(const std::function<void(Context&)>& ui) { return h.run(ui); }
  void settle(const std::function<void(Context&)>& ui) {
    for (int i = 0; i < 4; ++i) h.run(ui);
  }
  std::vector<std::string> texts() const { return mln::test::painted_texts(h.last()); }
  bool shows(std::string_view text) const {
    for (const auto& t : texts()) {
      if (t == text) return true;
    }
    return false;
  }
  // The centre of the last frame's painted `text` (the last one painted).
  std::optional<Vec2> where(std::string_view text) const {
    std::optional<Vec2> at;
    for (const auto& t : mln::test::shapes_of<TextShape>(h.last())) {
      if (t.shape.galley->text == text) at = Rect::from_min_size(t.shape.pos, t.shape.galley->size).center();
    }
    return at;
  }
  std::optional<Vec2> where_first(std::string_view text) const {
    for (const auto& t : mln::test::shapes_of<TextShape>(h.last())) {
      if (t.shape.galley->text == text) return Rect::from_min_size(t.shape.pos, t.shape.galley->size).center();
    }
    return std::nullopt;
  }
  void click_text(std::string_view text) {
    const auto at = where(text);
    ASSERT_TRUE(at.has_value()) << "no text " << text;
    h.click(*at);
  }
};

}  // namespace tessel::test
