#pragma once
// The plain-text tab: a title, the tuning and tempo, then tab-separated
// tables of the notes, the tab positions and the chords, for a person to
// read or a spreadsheet to take.
//
//   text_tab_text     document in, UTF-8 text out (pure)
//   export_text_tab   the text published at a path

#include <filesystem>
#include <string>

#include "core/base/result.hpp"
#include "engine/domain/session_document.hpp"

namespace mln::service {

std::string text_tab_text(const domain::ExportDocument& document);

// Publishes text_tab_text at `target` (see publish_export_file).
Result<void, TextError> export_text_tab(const domain::ExportDocument& document, const std::filesystem::path& target);

}  // namespace mln::service
