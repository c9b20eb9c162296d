// Icons 213-229: notifications, people, messages, favourites.

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using namespace detail;

bool paint_icons_social(IconId id, const IconFrame& f) {
  (void)f;
  switch (id) {
    default: return false;
  }
  return true;
}

}  // namespace tessel
