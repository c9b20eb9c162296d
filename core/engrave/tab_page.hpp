#pragma once
// The page renderer of the tab PDF: pages of content operations, a cursor
// moving down an A4 page (points, origin lower left), text and line
// primitives, the header block and the body rows.
//
//   TabPageSet, new_tab_page_set, start_new_page
//   draw_text, stroke_line                       the two primitives
//   header_info_line, draw_tab_header            the first page's heading
//   draw_tab_rows, draw_measure_rhythm           staff rows and their rhythm

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engrave/cjk_font.hpp"
#include "core/engrave/pdf_writer.hpp"
#include "core/engrave/tab_document.hpp"

namespace mln::engrave {

inline constexpr float kTabPageTop = 792.0f;  // 842 minus the top margin
inline constexpr float kTabLeft = 50.0f;
inline constexpr float kTabRight = 545.0f;

struct ContentOp {
  std::string op;
  std::vector<PdfValue> operands{};
  friend bool operator==(const ContentOp&, const ContentOp&) = default;
};
using TabPage = std::vector<ContentOp>;

struct TabPageSet {
  std::vector<TabPage> pages{};  // never empty: the last is the current page
  std::optional<EmbeddedCjkFont> cjk_font{};
  const BassTabDocument* document = nullptr;  // borrowed for the rendering
  std::size_t string_count = 0;
  float cursor_y = kTabPageTop;
};

TabPageSet new_tab_page_set(const BassTabDocument& document, std::optional<EmbeddedCjkFont> cjk_font);
void start_new_page(TabPageSet& pages);

void draw_text(TabPageSet& pages, std::string_view text, std::string_view font, float x, float y, float size, float gray);
void stroke_line(TabPageSet& pages, float x1, float y1, float x2, float y2, float gray, float width);

// "C", "C#", .. "B" by pitch class (taken modulo 12).
std::string_view tab_note_name(std::uint8_t pitch_class) noexcept;

// "Tuning E A D G   ·   Tempo 112 BPM   ·   4/4   ·   Key E minor"
std::string header_info_line(const BassTabDocument& document);
void draw_tab_header(TabPageSet& pages);

void draw_tab_rows(TabPageSet& pages);

struct MeasureGeometry {
  float x0 = 0.0f;       // left edge
  float width = 0.0f;    // W
  float reserve = 0.0f;  // R: 12 for the document's first measure
  float beats_per_bar = 4.0f;
  float bottom = 0.0f;   // y of the bottom staff line
};
void draw_measure_rhythm(TabPageSet& pages, std::span<const TabNoteEvent> notes, const MeasureGeometry& geometry);

// The x of a position in a measure, shared by fret numbers and stems.
float tab_note_x(float position, const MeasureGeometry& geometry) noexcept;

}  // namespace mln::engrave
