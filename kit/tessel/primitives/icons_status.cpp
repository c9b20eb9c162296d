// Icons 131-152: status, visibility, security.

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using namespace detail;

bool paint_icons_status(IconId id, const IconFrame& f) {
  (void)f;
  switch (id) {
    default: return false;
  }
  return true;
}

}  // namespace tessel
