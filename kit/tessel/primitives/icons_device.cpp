// Icons 195-212: settings, time, devices, cloud, power.

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using namespace detail;

bool paint_icons_device(IconId id, const IconFrame& f) {
  (void)f;
  switch (id) {
    default: return false;
  }
  return true;
}

}  // namespace tessel
