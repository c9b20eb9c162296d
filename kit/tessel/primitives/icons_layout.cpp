// Icons 30-49: layout, lists, zoom, pins.

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using namespace detail;

bool paint_icons_layout(IconId id, const IconFrame& f) {
  (void)f;
  switch (id) {
    default: return false;
  }
  return true;
}

}  // namespace tessel
