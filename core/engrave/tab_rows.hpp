#pragma once
// How many measures share one staff row: four or five while notes stay at
// least 15 points apart, else three, else two.

#include <cstdint>
#include <span>
#include <vector>

#include "core/engrave/tab_document.hpp"

namespace mln::engrave {

inline constexpr float kTabRowWidth = 495.0f;  // 595 minus two margins of 50
inline constexpr float kTabMeasureInnerMargin = 16.0f;
inline constexpr float kTabFirstBarReserve = 12.0f;  // room for the time signature

// Whether the n measures of a candidate row keep every pair of distinct note
// positions at least 15 points apart.
bool tab_row_fits(std::span<const TabMeasure> row, std::size_t n, bool first_row, float beats_per_bar);

// Measures per row, in page order; the counts add up to the measure count.
std::vector<std::size_t> plan_tab_rows(std::span<const TabMeasure> measures, float beats_per_bar);

}  // namespace mln::engrave
