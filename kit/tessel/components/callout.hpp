#pragma once
// The callout: an inline notice block with a tone icon, a title, an
// optional body, action and close button. Its metrics decide whether the
// action fits on the title row and whether there is room for the wide
// layout at a given content width.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/theme/theme.hpp"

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

struct Callout {
  std::optional<std::string> action_label{};
  std::optional<std::string> hover_text{};  // an empty text attaches no tooltip
  std::string title{};
  std::string body{};  // empty: no body
  std::string dismiss_label = "Dismiss";
  std::uint64_t id_salt = 0;
  IconId icon = ICON_NONE;  // none: the tone's icon
  NoticeTone tone = NoticeTone::Neutral;
  bool dismissible = false;
};

struct CalloutResponse {
  Response response;  // the whole callout
  bool action_clicked = false;
  bool dismissed = false;
};

// The icon shown: the callout's own, or the tone's when it has none.
IconId callout_icon(IconId icon, NoticeTone tone) noexcept;

// Drawn at the region's cursor over its available width.
CalloutResponse show_callout(Region& region, const Callout& callout);

}  // namespace tessel
