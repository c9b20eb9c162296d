// The rhythm line under each measure: one stem per distinct position, flags
// for lone eighths and sixteenths, beams within each beat.
#include <cmath>
#include <map>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/engrave/tab_page.hpp"

namespace mln::engrave {
namespace {

constexpr float kGray = 0.2f;

struct Slot {
  float position = 0.0f;
  float x = 0.0f;
  std::uint8_t kind = 0;  // 0 whole, 1 half, 2 quarter, 3 eighth, 4 sixteenth or shorter
};

// Durations between two values take the shorter kind: 1.5 beats counts as a quarter and 0.75 as an
// eighth.
std::uint8_t rhythm_kind(float d) noexcept {
  if (d >= 4.0f) return 0;
  if (d >= 2.0f) return 1;
  if (d >= 1.0f) return 2;
  if (d >= 0.5f) return 3;
  return 4;  // NaN too
}

}  // namespace

void draw_measure_rhythm(TabPageSet& pages, std::span<const TabNoteEvent> notes, const MeasureGeometry& g) {
  struct Entry {
    float position;
    float duration;
  };
  // Ordered by position, so the slots come out left to right whatever the order of the notes.
  std::map<std::int32_t, Entry> map;
  for (const TabNoteEvent& note : notes) {
    if (note.string_number == 0 || note.string_number > pages.string_count) continue;
    // Positions are compared in steps of 1/128 beat, so 1.0 and 1.003 both give key 128 and share
    // one stem.
    const auto key = round_saturating<std::int32_t>(note.position * 128.0f);
    const auto [it, inserted] = map.try_emplace(key, Entry{note.position, note.duration});
    // The shortest note at a position decides the stem: a quarter and an eighth struck together
    // are drawn as an eighth.
    if (!inserted && note.duration < it->second.duration) it->second.duration = note.duration;
  }
  if (map.empty()) return;

  std::vector<Slot> slots;
  slots.reserve(map.size());
  for (const auto& [key, entry] : map) slots.push_back(Slot{entry.position, tab_note_x(entry.position, g), rhythm_kind(entry.duration)});

  const float bot = g.bottom;
  for (const Slot& slot : slots) {
    if (slot.kind == 0) continue;
    // Half notes get a stem of 9 points, shorter ones 18; whole notes were skipped above.
    stroke_line(pages, slot.x, bot - 2.0f, slot.x, slot.kind == 1 ? bot - 11.0f : bot - 20.0f, kGray, 0.6f);
  }

  std::size_t i = 0;
  while (i < slots.size()) {
    if (slots[i].kind <= 2) {
      ++i;
      continue;
    }
    // The small offset counts a position such as 0.99995 as beat 1 instead of beat 0. The run
    // below ends at the next beat or at the first note of a quarter or longer.
    const float beat = std::floor(slots[i].position + 0.0001f);
    std::size_t k = i;
    while (k + 1 < slots.size() && slots[k + 1].kind >= 3 && std::floor(slots[k + 1].position + 0.0001f) == beat) ++k;
    if (k == i) {
      const float x = slots[i].x;
      stroke_line(pages, x, bot - 20.0f, x + 4.0f, bot - 14.0f, kGray, 1.2f);
      if (slots[i].kind == 4) stroke_line(pages, x, bot - 16.0f, x + 4.0f, bot - 10.0f, kGray, 1.2f);
    } else {
      // The main beam spans the whole run; the loop adds second beams only where sixteenths stand.
      stroke_line(pages, slots[i].x, bot - 20.0f, slots[k].x, bot - 20.0f, kGray, 2.2f);
      for (std::size_t m = i; m <= k; ++m) {
        if (slots[m].kind != 4) continue;
        const float x = slots[m].x;
        if (m < k && slots[m + 1].kind == 4) {
          stroke_line(pages, x, bot - 16.0f, slots[m + 1].x, bot - 16.0f, kGray, 1.8f);
        } else if (m == i || slots[m - 1].kind != 4) {
          // A sixteenth with no sixteenth beside it gets a stub, pointing back into the beam at
          // the end of the run. An eighth at 0 and a sixteenth at 0.75 give a stub to the left of
          // the second stem.
          const float end = m == k ? x - 3.5f : x + 3.5f;
          stroke_line(pages, x, bot - 16.0f, end, bot - 16.0f, kGray, 1.8f);
        }
      }
    }
    i = k + 1;
  }
}

}  // namespace mln::engrave
