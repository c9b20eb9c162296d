/*
 * Groups measures into staff rows by walking from the front, letting the spacing check settle the
 * next row's size and starting again behind it. More measures per row leave each one narrower, so
 * the check then demands wider gaps between notes.
 */
#include "core/engrave/tab_rows.hpp"

#include <algorithm>

namespace mln::engrave {
namespace {

constexpr float kMinNoteGap = 15.0f;
constexpr float kSamePosition = 0.001f;

bool measure_fits(const TabMeasure& measure, float note_area, float beats_per_bar) {
  std::vector<float> positions;
  positions.reserve(measure.notes.size());
  for (const TabNoteEvent& note : measure.notes) positions.push_back(note.position);
  std::stable_sort(positions.begin(), positions.end());
  std::optional<float> last;
  std::optional<float> gap;
  for (const float p : positions) {
    // Notes of a chord share a position, so a difference under 0.001 is no gap; otherwise the
    // smallest gap would be 0 and the check would fail.
    if (last && p - *last < kSamePosition) continue;
    if (last) gap = gap ? std::min(*gap, p - *last) : p - *last;
    last = p;
  }
  return !gap || !(*gap / beats_per_bar * note_area < kMinNoteGap);
}

}  // namespace

bool tab_row_fits(std::span<const TabMeasure> row, std::size_t n, bool first_row, float beats_per_bar) {
  // For n = 4 a measure is 123.75 wide with 107.75 for notes, so half a beat in 4/4 takes 13.5 and
  // fails; n = 3 gives 18.6.
  const float measure_width = kTabRowWidth / static_cast<float>(n);
  const float note_area = measure_width - kTabMeasureInnerMargin;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const float reserve = (i == 0 && first_row) ? kTabFirstBarReserve : 0.0f;
    if (!measure_fits(row[i], note_area - reserve, beats_per_bar)) return false;
  }
  return true;
}

std::vector<std::size_t> plan_tab_rows(std::span<const TabMeasure> measures, float beats_per_bar) {
  std::vector<std::size_t> plan;
  const std::size_t total = measures.size();
  std::size_t start = 0;
  const auto fits = [&](std::size_t n) { return tab_row_fits(measures.subspan(start, n), n, start == 0, beats_per_bar); };
  while (start < total) {
    const std::size_t remaining = total - start;
    std::size_t n = remaining;
    if (remaining >= 3) {
      const std::size_t four = std::min<std::size_t>(remaining, 4);
      if (fits(four)) {
        n = (four == 4 && remaining >= 5 && fits(5)) ? 5 : four;
      } else if (four != 3 && fits(3)) {
        n = 3;
      } else {
        // Two is the floor and goes unchecked, as do one or two measures left at the end.
        n = 2;
      }
    }
    plan.push_back(n);
    start += n;
  }
  return plan;
}

}  // namespace mln::engrave
