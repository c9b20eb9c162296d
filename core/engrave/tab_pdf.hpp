#pragma once
// The bass tab as a PDF file: render-time quantization, the CJK character
// set, the page renderer, footers, fonts and the fixed object layout
// (1 page tree, 2-5 fonts F1-F4, 6-10 the CJK font F5 when one is embedded,
// then resources, content+page per page, catalog, information when titled,
// cross-reference stream).

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/engrave/cjk_font.hpp"
#include "core/engrave/tab_document.hpp"
#include "core/engrave/tab_page.hpp"

namespace mln::engrave {

using CjkFontChooser = std::function<std::optional<EmbeddedCjkFont>(const CjkCharacterSet&)>;

// Positions snapped to the grid and kept inside their bar (at most n - g),
// durations to at least one grid step; nothing changes measure.
void quantize_measures(std::vector<TabMeasure>& measures, std::uint8_t beats_per_bar, float grid);

// Every character of each text that WinAnsi cannot show (the whole text,
// ASCII included), over title, subheading, header line, subtitle, labels
// and chord marks.
CjkCharacterSet tab_cjk_characters(const BassTabDocument& document);

// Adds the footers and writes the file.
Result<std::vector<std::byte>, TextError> assemble_tab_pdf(TabPageSet pages);

// The PDF, or nothing for an empty tuning or a failed write. The chooser is
// only asked when some text needs a CJK face.
std::optional<std::vector<std::byte>> render_tab_pdf(const BassTabDocument& document,
                                                     const CjkFontChooser& chooser = choose_tab_cjk_font);

// The content stream of one page: operands, then the operator, a line each.
std::string tab_content_stream(std::span<const ContentOp> page);

}  // namespace mln::engrave
