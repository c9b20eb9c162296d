#pragma once
// The application's integer step slider: a label and value text over a
// ticked track, the default reached by double-click, fine dragging with
// Shift (15 % of the normal rate) and keyboard steps while focused. Values
// are whole numbers: a step too small to reach the next one changes
// nothing.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/tessel/ui/region.hpp"

namespace mln::app {

struct StepSliderConfig {
  std::optional<std::int32_t> default_value{};
  std::optional<float> width{};  // none: the available width
  tessel::Id id;
  std::int32_t* value = nullptr;  // read, and written when the user changes it
  std::string label{};
  std::string unit{};
  std::uint16_t decimals = 0;
  std::int32_t min = 0;
  std::int32_t max = 0;
  bool bipolar = false;  // filled from zero; positive values carry "+"
};

// The mapping between values and track positions; exists only for
// min <= max.
struct SliderRange {
  double min = 0.0;
  double max = 0.0;
  double span = 0.0;
  std::int32_t int_min = 0;
  std::int32_t int_max = 0;
};
std::optional<SliderRange> slider_range(std::int32_t min, std::int32_t max) noexcept;

// Where `value` sits along the track, 0..1 (0 for an empty span).
double slider_fraction(const SliderRange& range, std::int32_t value) noexcept;
// The value at track fraction `t`, truncated toward zero; none for a t
// that is not finite.
std::optional<std::int32_t> slider_value_at(const SliderRange& range, double t) noexcept;
// `value` moved by `step` times the span, truncated toward zero; none for a
// zero or non-finite step or an empty span.
std::optional<std::int32_t> slider_stepped(const SliderRange& range, std::int32_t value, double step) noexcept;

// Changed when the value was written.
tessel::Response step_slider(tessel::Region& ui, const StepSliderConfig& config);

}  // namespace mln::app
