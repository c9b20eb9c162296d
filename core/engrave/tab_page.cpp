/*
 * Builds pages as lists of PDF operators, without writing file bytes. Text and lines are appended
 * to the last page of the set, so later operations paint over earlier ones. The header lowers the
 * shared cursor by the height it uses and leaves it where the first staff row begins, so it has to
 * run before the rows are drawn. The mapping from beats to x also lives here, which keeps fret
 * numbers, chords and stems aligned.
 */
#include "core/engrave/tab_page.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "core/base/pitch_class_names.hpp"
#include "core/engrave/pdf_text.hpp"

namespace mln::engrave {
namespace {

TabPage& current_page(TabPageSet& pages) {
  if (pages.pages.empty()) throw std::logic_error("tab page set without a page");
  return pages.pages.back();
}

}  // namespace

std::string_view tab_note_name(std::uint8_t pitch_class) noexcept { return kSharpPitchClassNames[pitch_class % 12]; }

TabPageSet new_tab_page_set(const BassTabDocument& document, std::optional<EmbeddedCjkFont> cjk_font) {
  TabPageSet pages;
  pages.pages.emplace_back();
  pages.cjk_font = std::move(cjk_font);
  // Only the address is kept, so the document must outlive the page set.
  pages.document = &document;
  pages.string_count = document.tuning.size();
  return pages;
}

void start_new_page(TabPageSet& pages) {
  pages.pages.emplace_back();
  pages.cursor_y = kTabPageTop;
}

void draw_text(TabPageSet& pages, std::string_view text, std::string_view font, float x, float y, float size, float gray) {
  // The encoder returns a font along with the bytes, and Tf has to name that one rather than the
  // font asked for.
  EncodedPdfText encoded = encode_pdf_text(pages.cjk_font, text, font);
  TabPage& page = current_page(pages);
  page.push_back(ContentOp{"rg", {gray, gray, gray}});
  page.push_back(ContentOp{"BT"});
  page.push_back(ContentOp{"Tf", {pdf_name(encoded.font), size}});
  page.push_back(ContentOp{"Td", {x, y}});
  page.push_back(ContentOp{"Tj", {PdfString{std::move(encoded.bytes), encoded.hex}}});
  page.push_back(ContentOp{"ET"});
}

void stroke_line(TabPageSet& pages, float x1, float y1, float x2, float y2, float gray, float width) {
  TabPage& page = current_page(pages);
  // q and Q keep this gray and width from leaking into later operations.
  page.push_back(ContentOp{"q"});
  page.push_back(ContentOp{"G", {gray}});
  page.push_back(ContentOp{"w", {width}});
  page.push_back(ContentOp{"m", {x1, y1}});
  page.push_back(ContentOp{"l", {x2, y2}});
  page.push_back(ContentOp{"S"});
  page.push_back(ContentOp{"Q"});
}

std::string header_info_line(const BassTabDocument& document) {
  std::string tuning = "Tuning";
  for (const OpenStringPitch& pitch : document.tuning) {
    tuning += ' ';
    tuning += tab_note_name(pitch.pitch_class);
  }
  std::vector<std::string> parts{std::move(tuning)};
  // In the default rounding mode halves go to the even number: 112.5 prints as 112.
  if (document.tempo) parts.push_back(fmt::format("Tempo {} BPM", static_cast<long>(std::nearbyint(*document.tempo))));
  parts.push_back(fmt::format("{}/{}", document.beats_per_bar, document.beat_unit));
  if (document.key_text) parts.push_back(fmt::format("Key {}", *document.key_text));
  return fmt::format("{}", fmt::join(parts, "   \u00B7   "));
}

void draw_tab_header(TabPageSet& pages) {
  const BassTabDocument& document = *pages.document;
  // With title and subheading the cursor goes 792, 768, 752; the rule is then drawn at 735 and the
  // rows start from 725.
  if (document.title) {
    draw_text(pages, *document.title, "F2", kTabLeft, pages.cursor_y - 18.0f, 18.0f, 0.0f);
    pages.cursor_y -= 24.0f;
  }
  if (document.subheading) {
    draw_text(pages, *document.subheading, "F1", kTabLeft, pages.cursor_y - 12.0f, 12.0f, 0.0f);
    pages.cursor_y -= 16.0f;
  }
  draw_text(pages, header_info_line(document), "F1", kTabLeft, pages.cursor_y - 9.0f, 9.0f, 0.45f);
  pages.cursor_y -= 17.0f;
  stroke_line(pages, kTabLeft, pages.cursor_y, kTabRight, pages.cursor_y, 0.78f, 0.5f);
  pages.cursor_y -= 10.0f;
}

float tab_note_x(float position, const MeasureGeometry& g) noexcept {
  // Beat 0 lies 8 points plus the reserve inside the left edge, the bar's end 8 points inside the
  // right one. With width 116, no reserve and 4 beats, beat 2 lands at x0 + 58. beats_per_bar must
  // not be 0.
  return position / g.beats_per_bar * std::max(1.0f, g.width - 16.0f - g.reserve) + g.x0 + 8.0f + g.reserve;
}

}  // namespace mln::engrave
