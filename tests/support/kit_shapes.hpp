#pragma once
// Reading a kit frame's recorded shapes in tests: every shape of one kind,
// in paint order, with its clip.

#include <vector>

#include "kit/tessel/ui/output.hpp"

namespace mln::test {

template <class S>
struct Clipped {
  S shape;
  tessel::Rect clip;
};

template <class S>
std::vector<Clipped<S>> shapes_of(const tessel::FrameOutput& out) {
  std::vector<Clipped<S>> found;
  for (const tessel::ClippedShape& c : out.shapes) {
    if (const S* s = std::get_if<S>(&c.shape)) found.push_back({*s, c.clip});
  }
  return found;
}

// The texts painted, in paint order.
inline std::vector<std::string> painted_texts(const tessel::FrameOutput& out) {
  std::vector<std::string> texts;
  for (const auto& t : shapes_of<tessel::TextShape>(out)) texts.push_back(t.shape.galley->text);
  return texts;
}

}  // namespace mln::test
