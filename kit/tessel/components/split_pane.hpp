#pragma once
// The split pane: a primary pane on one side whose size the user drags,
// the secondary pane filling the rest, and a handle between them. The
// caller owns the stored size (a preference, clamped at every layout but
// rewritten only by a drag or a double click) and both panes' content.

#include <array>
#include <cstdint>
#include <functional>

#include "kit/tessel/theme/theme.hpp"

namespace tessel {

enum class SplitSide : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };

struct SplitPaneConfig {
  Id id;                      // mixed with the region's id for the pane's base id
  float default_size = 240.0f;  // for a stored size that is not finite, and on double click
  float min_primary = 0.0f;
  float min_secondary = 0.0f;
  SplitSide side = SplitSide::Left;
};

struct SplitBounds {
  float lo = 0.0f;
  float hi = 0.0f;
};

// The primary pane's limits within an extent T (both minimums finite and
// not negative); they meet when the minimums do not fit.
SplitBounds split_bounds(const SplitPaneConfig& config, float extent) noexcept;

void split_pane(Region& region, const SplitPaneConfig& config, float& size,
                const std::function<void(Region&)>& primary, const std::function<void(Region&)>& secondary);

// The size to lay out with this pass; writes `slot` when the user moved it.
float drag_split_handle(const SplitPaneConfig& config, Region& region, const Response& handle, float& slot,
                        SplitBounds bounds, float current);

void paint_split_handle(const SplitPaneConfig& config, Region& region, const Response& handle, Rect rect,
                        const Theme& theme);

// The pane's base id and the drag anchor's key.
Id split_pane_id(const Region& region, const SplitPaneConfig& config);
Id split_anchor_key(const Region& region, const SplitPaneConfig& config);

// The drag anchor: pointer coordinate along the axis and primary size at the press.
struct SplitAnchor {
  std::array<float, 2> value{};
};

}  // namespace tessel
