/*
 * Turns a tab document into the bytes of a PDF. If the grid is usable, a copy of the document is
 * quantized first, and everything after that reads the copy. The characters of its texts decide
 * whether a CJK font is requested; then header and rows are drawn into a page set, which ends up
 * in the assembly step. That step adds the footers, since only then is the page count known, and
 * writes the PDF objects in a fixed order. Exceptions thrown while the objects are built become an
 * error result, which the renderer reports as no PDF.
 */
#include "core/engrave/tab_pdf.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "core/base/numeric.hpp"
#include "core/engrave/pdf_text.hpp"
#include "core/engrave/pdf_writer.hpp"

namespace mln::engrave {
namespace {

constexpr float kFooterY = 26.0f;
constexpr float kFooterSize = 8.0f;
constexpr float kFooterGray = 0.45f;

// Halves move away from zero: 1.25 on a grid of 0.5 is 2.5 steps, which becomes 3 steps or 1.5.
float snap_to_grid(float value, float grid) noexcept { return round_half_away_from_zero(value / grid) * grid; }

void add_text_characters(CjkCharacterSet& set, std::string_view text) {
  // Text that WinAnsi covers adds nothing, so a document made only of such text leaves the set
  // empty and needs no CJK font.
  if (is_winansi_text(text)) return;
  for (const char32_t c : utf8_characters(text)) set.insert(c);
}

bool is_ascii(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A text string for the information dictionary: ASCII as it is, anything
// else as UTF-16BE behind a byte order mark.
PdfString pdf_text_string(std::string_view text) {
  if (is_ascii(text)) return pdf_literal(text);
  std::string bytes = "\xFE\xFF";
  // Writes the high byte first, as the FE FF mark announces.
  const auto put = [&](char16_t unit) {
    bytes += static_cast<char>(unit >> 8);
    bytes += static_cast<char>(unit & 0xFF);
  };
  for (const char32_t c : utf8_characters(text)) {
    if (c >= 0x10000) {
      // Code points past U+FFFF need a surrogate pair: U+1F3B8 gives v = 0xF3B8, whose upper bits
      // make D83C and whose lower ten bits make DFB8.
      const char32_t v = c - 0x10000;
      put(static_cast<char16_t>(0xD800 + (v >> 10)));
      put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
  return PdfString{std::move(bytes), true};
}

PdfDict standard_font(std::string_view base_font) {
  PdfDict font;
  font.add("Type", pdf_name("Font"))
      .add("Subtype", pdf_name("Type1"))
      .add("BaseFont", pdf_name(base_font))
      .add("Encoding", pdf_name("WinAnsiEncoding"));
  return font;
}

}  // namespace

void quantize_measures(std::vector<TabMeasure>& measures, std::uint8_t beats_per_bar, float grid) {
  // The last slot that starts inside the bar: 3.75 for 4 beats and a grid of 0.25. The lower bound
  // of 0 covers a bar shorter than one grid step.
  const float last = std::max(static_cast<float>(beats_per_bar) - grid, 0.0f);
  for (TabMeasure& measure : measures) {
    // The spreader remembers the previous slot, and positions restart at 0 in each measure, so
    // every measure needs a fresh one. It relies on the notes being in time order.
    SlotSpreader spreader(grid, static_cast<double>(beats_per_bar));
    for (TabNoteEvent& note : measure.notes) {
      // On a grid of 0.5, position 3.8 in a 4-beat bar would snap to 4.0, the next bar's start;
      // the bound pulls it back to 3.5.
      const float snapped = std::min(last, std::max(0.0f, snap_to_grid(note.position, grid)));
      // The unsnapped position goes in as well, because the spreader compares original times to
      // tell a chord from successive notes.
      note.position = static_cast<float>(spreader.place(note.position, snapped));
      // A note shorter than half a step would round to nothing; at 0.1 on a grid of 0.25 it
      // becomes one step, 0.25.
      note.duration = std::max(round_half_away_from_zero(note.duration / grid), 1.0f) * grid;
    }
    for (TabChordMark& mark : measure.chord_marks) {
      // Chord marks skip the spreader, so two of them may end up on the same slot.
      mark.position = std::min(last, std::max(0.0f, snap_to_grid(mark.position, grid)));
    }
  }
}

CjkCharacterSet tab_cjk_characters(const BassTabDocument& document) {
  CjkCharacterSet set;
  if (document.title) add_text_characters(set, *document.title);
  if (document.subheading) add_text_characters(set, *document.subheading);
  // The key text has no line of its own here because it is part of the header line. Any other text
  // drawn from the document's strings must be added to this set too, or the CJK font is chosen
  // without its characters.
  add_text_characters(set, header_info_line(document));
  if (document.subtitle) add_text_characters(set, *document.subtitle);
  for (const TabMeasure& measure : document.measures) {
    if (measure.label) add_text_characters(set, *measure.label);
    for (const TabChordMark& mark : measure.chord_marks) add_text_characters(set, mark.label);
  }
  return set;
}

std::string tab_content_stream(std::span<const ContentOp> page) {
  std::string out;
  for (const ContentOp& op : page) {
    for (const PdfValue& operand : op.operands) {
      write_pdf_value(out, operand);
      out += ' ';
    }
    out += op.op;
    out += '\n';
  }
  return out;
}

Result<std::vector<std::byte>, TextError> assemble_tab_pdf(TabPageSet pages) {
  const BassTabDocument& document = *pages.document;
  const std::size_t count = pages.pages.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Footers go onto each page in turn, so draw on it as the current page.
    TabPageSet footer{{}, pages.cjk_font, pages.document, pages.string_count, pages.cursor_y};
    // The page is moved into a temporary set and back again, so its existing operations stay in
    // front of the footer's without being copied.
    footer.pages.push_back(std::move(pages.pages[i]));
    if (document.subtitle) draw_text(footer, *document.subtitle, "F1", kTabLeft, kFooterY, kFooterSize, kFooterGray);
    const std::string label = fmt::format("Page {} / {}", i + 1, count);
    // The label is measured at the size it is drawn in, so that it ends exactly at the right
    // margin.
    const float w = pdf_text_width(pages.cjk_font, label, kFooterSize);
    draw_text(footer, label, "F1", kTabRight - w, kFooterY, kFooterSize, kFooterGray);
    pages.pages[i] = std::move(footer.pages.back());
  }

  try {
    PdfDocument pdf("1.5");
    // Pages name the tree as their parent and the tree lists the pages, so its number is reserved
    // now and its content set once all pages exist.
    const std::uint32_t page_tree = pdf.reserve();
    PdfDict fonts;
    constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFonts{
        {{"F1", "Helvetica"}, {"F2", "Helvetica-Bold"}, {"F3", "Courier"}, {"F4", "Courier-Bold"}}};
    for (const auto& [resource, base_font] : kFonts) {
      fonts.add(std::string(resource), PdfRef{pdf.add(PdfValue(standard_font(base_font)))});
    }
    if (pages.cjk_font) fonts.add("F5", add_cjk_font_objects(*pages.cjk_font, pdf));
    PdfDict resources;
    resources.add("Font", std::move(fonts));
    // One resources object serves all pages. It comes after the fonts because it holds their
    // references.
    const std::uint32_t resources_ref = pdf.add(PdfValue(std::move(resources)));

    PdfArray kids;
    for (const TabPage& page : pages.pages) {
      // The stream is added before its page dictionary, which needs the stream's number.
      const std::uint32_t contents = pdf.add(PdfStream{PdfDict{}, tab_content_stream(page)});
      PdfDict page_dict;
      page_dict.add("Type", pdf_name("Page"))
          .add("Parent", PdfRef{page_tree})
          .add("MediaBox", PdfArray{0, 0, 595, 842})
          .add("Resources", PdfRef{resources_ref})
          .add("Contents", PdfRef{contents});
      kids.push_back(PdfRef{pdf.add(PdfValue(std::move(page_dict)))});
    }
    PdfDict tree;
    tree.add("Type", pdf_name("Pages")).add("Kids", std::move(kids)).add("Count", count);
    pdf.set(page_tree, PdfValue(std::move(tree)));

    PdfDict catalog;
    catalog.add("Type", pdf_name("Catalog")).add("Pages", PdfRef{page_tree});
    pdf.set_trailer("Root", PdfRef{pdf.add(PdfValue(std::move(catalog)))});

    // An untitled document gets no information dictionary at all, so Creator and Producer are left
    // out as well.
    if (document.title) {
      PdfDict info;
      info.add("Title", pdf_text_string(*document.title))
          .add("Creator", pdf_literal("Marrowline"))
          .add("Producer", pdf_literal("Marrowline tab renderer"));
      pdf.set_trailer("Info", PdfRef{pdf.add(PdfValue(std::move(info)))});
    }
    return pdf.write();
  } catch (const std::exception& e) {
    return text_error(e.what());
  }
}

std::optional<std::vector<std::byte>> render_tab_pdf(const BassTabDocument& document, const CjkFontChooser& chooser) {
  if (document.tuning.empty()) return std::nullopt;
  // Quantizing works on a copy, so the caller's document keeps its original positions. The copy is
  // declared at function level because the page set points to it until the file is assembled.
  std::optional<BassTabDocument> quantized;
  if (const std::optional<float> grid = usable_tab_grid(document.quantize_grid)) {
    quantized = document;
    quantize_measures(quantized->measures, document.beats_per_bar, *grid);
  }
  const BassTabDocument& working = quantized ? *quantized : document;

  std::optional<EmbeddedCjkFont> cjk_font;
  // The test of chooser itself matters: calling an empty std::function would throw.
  if (const CjkCharacterSet characters = tab_cjk_characters(working); !characters.empty() && chooser) {
    cjk_font = chooser(characters);
  }
  TabPageSet pages = new_tab_page_set(working, std::move(cjk_font));
  draw_tab_header(pages);
  draw_tab_rows(pages);
  auto bytes = assemble_tab_pdf(std::move(pages));
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace mln::engrave
