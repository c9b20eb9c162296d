#pragma once
// The shapes a painter records. Each frame's shapes are kept, in paint order
// and with their layer and clip rectangle, so that tests can read exactly
// what was drawn; the renderer tessellates the same list.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "kit/tessel/ui/geometry.hpp"
#include "kit/tessel/ui/id.hpp"
#include "kit/tessel/ui/text.hpp"

namespace tessel {

using SlotId = std::uint32_t;

enum class Order : std::uint8_t { Background, Middle, Foreground, Tooltip, Debug };

struct LayerId {
  Order order = Order::Background;
  Id id;
  friend constexpr bool operator==(const LayerId&, const LayerId&) = default;
};

struct Shadow {
  Vec2 offset;
  float blur = 0.0f;
  float spread = 0.0f;
  Color32 color;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct RectShape {
  Rect rect;
  CornerRadius radius;
  Color32 fill;
  Stroke stroke;
  StrokeKind stroke_kind = StrokeKind::Inside;
};
struct CircleShape {
  Vec2 center;
  float radius = 0.0f;
  Color32 fill;
  Stroke stroke;
};
struct LineSegmentShape {
  Vec2 a;
  Vec2 b;
  Stroke stroke;
};
// A polyline or polygon; a closed path with a fill may be concave (it is
// ear-clipped), but must not cross itself.
struct PathShape {
  std::vector<Vec2> points;
  bool closed = false;
  Color32 fill;
  Stroke stroke;
};
struct TextShape {
  Vec2 pos;  // top-left of the galley
  std::shared_ptr<const Galley> galley;
  Color32 color;  // overrides the galley's colour when not transparent
};
struct MeshVertex {
  Vec2 pos;
  Color32 color;
};
struct MeshShape {
  std::vector<MeshVertex> vertices;
  std::vector<std::uint32_t> indices;  // triangles
};
// A soft shadow of a rounded rectangle: a solid core with a fringe that
// fades over `blur` points.
struct ShadowShape {
  Rect rect;
  CornerRadius radius;
  Shadow shadow;
};

// A reserved place in the paint order, filled later in the pass. Slots
// are expanded in place when the frame ends; a frame's recorded shapes
// hold none.
struct SlotShape {
  std::uint32_t slot = 0;
};

using Shape = std::variant<RectShape, CircleShape, LineSegmentShape, PathShape, TextShape,
                           MeshShape, ShadowShape, SlotShape>;

struct ClippedShape {
  LayerId layer;
  Rect clip;
  Shape shape;
};

}  // namespace tessel
