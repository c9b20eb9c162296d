#pragma once
// Callout layout metrics: whether the action fits on the title row and
// whether there is room for the wide layout at a given content width.

#include <optional>

namespace tessel {

struct CalloutMetrics {
  float icon_size = 20.0f;
  float gap = 10.0f;
  float dismiss_reserve = 0.0f;
  float action_width = 0.0f;  // 0 without an action
  bool action_inline = true;
  bool wide = true;
};

// `action_label_width` is the action label's one-line width at 12 px, absent
// without an action.
CalloutMetrics callout_metrics(float width, bool dismissible, std::optional<float> action_label_width);

}  // namespace tessel
