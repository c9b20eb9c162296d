// Icons 177-194: charts, money, commerce.

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using namespace detail;

bool paint_icons_data(IconId id, const IconFrame& f) {
  (void)f;
  switch (id) {
    default: return false;
  }
  return true;
}

}  // namespace tessel
