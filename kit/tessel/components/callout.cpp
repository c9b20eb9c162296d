#include "kit/tessel/components/callout.hpp"

#include <algorithm>

namespace tessel {

CalloutMetrics callout_metrics(float width, bool dismissible, std::optional<float> action_label_width) {
  CalloutMetrics m;
  m.dismiss_reserve = dismissible ? 30.0f : 0.0f;
  if (action_label_width) m.action_width = std::max(*action_label_width + 22.0f, 76.0f);
  const float room = width - m.icon_size - m.gap - m.dismiss_reserve;
  m.action_inline = m.action_width == 0.0f || room - (m.action_width + 10.0f) >= 170.0f;
  m.wide = room >= 88.0f;  // false for a NaN room
  return m;
}

}  // namespace tessel
