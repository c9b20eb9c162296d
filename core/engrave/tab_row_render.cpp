// The staff rows of the tab body: lines, clef, string names, and per measure
// its label, chords, time signature, barlines, number, frets and rhythm.
#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "core/engrave/tab_page.hpp"
#include "core/engrave/tab_rows.hpp"

namespace mln::engrave {
namespace {

constexpr float kLineSpace = 14.0f;
constexpr float kCursorToTop = 26.0f;
// Stems reach 20 points below the bottom line, so this distance must stay above that.
constexpr float kBottomToNext = 24.0f;
constexpr float kBottomMargin = 50.0f;
// Bar numbers stand this far above the chord line: under the staff the
// stem of a note on beat 1 would strike them through, and just above the
// top line a technique mark would.
constexpr float kBarNumberRise = 10.0f;

// Indexed by the technique code, so the order is fixed. kTabTechniqueNone is 8, just past the end,
// and draws no mark.
constexpr std::array<std::string_view, 8> kTechniqueMarks{"h", "p", "/", "\\", "x", "PM", "S", "P"};

void draw_note(TabPageSet& pages, const TabNoteEvent& note, const MeasureGeometry& g, float top) {
  const std::size_t strings = pages.string_count;
  // The rhythm drawing skips notes by the same test, so a note that is not drawn leaves no stem
  // either.
  if (note.string_number == 0 || note.string_number > strings) return;
  // String 1 lies on the bottom line: with 4 strings it is 42 points below the top, and string 4
  // is on the top line itself.
  const float line_y = top - kLineSpace * static_cast<float>(strings - note.string_number);
  const std::string text = fmt::format("{}", note.fret);
  // Courier characters are 0.6 of the font size wide, so fret 12 takes 10.8 points at size 9.
  const float w = static_cast<float>(text.size()) * 9.0f * 0.6f;
  const float xc = tab_note_x(note.position, g);
  const float a = g.x0 + 1.5f;
  // Never below the left bound, so in a bar too narrow for the number the text stays at the left
  // edge.
  const float b = std::max(a, g.x0 + g.width - w - 1.5f);
  const float xt = std::min(std::max(xc - w / 2.0f, a), b);
  TabPage& page = pages.pages.back();
  // A white box hides the staff line behind the number. It has to come after the staff lines and
  // before the digits, and q and Q confine the white fill to it.
  page.push_back(ContentOp{"q"});
  page.push_back(ContentOp{"rg", {1.0f, 1.0f, 1.0f}});
  page.push_back(ContentOp{"re", {xt - 1.0f, line_y - 3.42f, w + 2.0f, 7.65f}});
  page.push_back(ContentOp{"f"});
  page.push_back(ContentOp{"Q"});
  draw_text(pages, text, "F4", xt, line_y - 3.15f, 9.0f, 0.0f);
  if (note.technique < kTechniqueMarks.size()) {
    draw_text(pages, kTechniqueMarks[note.technique], "F1", xt, line_y + 4.95f, 6.5f, 0.0f);
  }
}

}  // namespace

void draw_tab_rows(TabPageSet& pages) {
  const BassTabDocument& document = *pages.document;
  // At least 1, because tab_note_x divides by it.
  const float beats = std::max(1.0f, static_cast<float>(document.beats_per_bar));
  const std::size_t strings = pages.string_count;
  // The zero case keeps the unsigned strings - 1 from wrapping around.
  const float height = strings == 0 ? 0.0f : static_cast<float>(strings - 1) * kLineSpace;
  const std::span<const TabMeasure> measures(document.measures);

  // Index of the row's first measure. The planned counts are added up here, so together they must
  // not exceed the number of measures.
  std::size_t r0 = 0;
  for (const std::size_t n : plan_tab_rows(measures, beats)) {
    // A row is never split across pages. With 4 strings it takes 42 + 26 + 24 = 92 points, so a
    // page starting at 792 holds 8 rows before the bottom margin is reached.
    if (pages.cursor_y - (height + kCursorToTop + kBottomToNext) < kBottomMargin) start_new_page(pages);
    const float top = pages.cursor_y - kCursorToTop;
    const float bottom = top - height;
    for (std::size_t j = 0; j < strings; ++j) {
      const float y = top - kLineSpace * static_cast<float>(j);
      stroke_line(pages, kTabLeft, y, kTabRight, y, 0.72f, 0.4f);
    }
    draw_text(pages, "T", "F2", 36.0f, top - 0.2f * height - 4.5f, 10.0f, 0.0f);
    draw_text(pages, "A", "F2", 36.0f, top - 0.5f * height - 4.5f, 10.0f, 0.0f);
    draw_text(pages, "B", "F2", 36.0f, top - 0.8f * height - 4.5f, 10.0f, 0.0f);
    for (std::size_t j = 0; j < strings; ++j) {
      // The tuning lists the lowest string first while the lines run from the top, hence the
      // reversed index.
      draw_text(pages, tab_note_name(document.tuning[strings - 1 - j].pitch_class), "F1", 24.0f,
                top - kLineSpace * static_cast<float>(j) - 2.975f, 7.0f, 0.0f);
    }

    // The bars of a row share its width equally, so a row with few bars is still drawn to full
    // width.
    const float width = kTabRowWidth / static_cast<float>(n);
    for (std::size_t e = 0; e < n; ++e) {
      const TabMeasure& measure = measures[r0 + e];
      const bool first_of_document = r0 + e == 0;
      const MeasureGeometry g{kTabLeft + static_cast<float>(e) * width, width,
                              first_of_document ? kTabFirstBarReserve : 0.0f, beats, bottom};
      float chord_y = top + 4.0f;
      if (measure.label) {
        draw_text(pages, *measure.label, "F2", g.x0, top + 4.0f, 9.5f, 0.0f);
        // A label takes the place just above the staff and pushes the chords 12 points up; the bar
        // number follows, as it is placed from chord_y.
        chord_y = top + 16.0f;
      }
      for (const TabChordMark& mark : measure.chord_marks) {
        draw_text(pages, mark.label, "F2", tab_note_x(mark.position, g), chord_y, 8.5f, 0.0f);
      }
      if (first_of_document) {
        draw_text(pages, fmt::format("{}", document.beats_per_bar), "F2", g.x0 + 4.0f, top - 0.25f * height - 5.5f,
                  13.0f, 0.0f);
        draw_text(pages, fmt::format("{}", document.beat_unit), "F2", g.x0 + 4.0f, top - 0.75f * height - 5.5f, 13.0f,
                  0.0f);
      }
      stroke_line(pages, g.x0, top + 0.5f, g.x0, bottom - 0.5f, 0.3f, 0.6f);
      // Each bar draws only its left barline, so neighbours do not draw the same line twice; the
      // last bar closes the row.
      if (e + 1 == n) stroke_line(pages, g.x0 + width, top + 0.5f, g.x0 + width, bottom - 0.5f, 0.3f, 0.6f);
      // Above the chord symbols, where no stem, fret number or mark reaches.
      draw_text(pages, fmt::format("{}", measure.number), "F1", g.x0 + 2.0f, chord_y + kBarNumberRise, 7.5f, 0.45f);
      for (const TabNoteEvent& note : measure.notes) draw_note(pages, note, g, top);
      draw_measure_rhythm(pages, measure.notes, g);
    }
    // The same amount the page check above tests; if the two differed, rows could overlap or run
    // into the margin.
    pages.cursor_y -= height + kCursorToTop + kBottomToNext;
    r0 += n;
  }
}

}  // namespace mln::engrave
