#pragma once
// The "PDF Bass Tab" export: the project's tab strings, chords, key and
// tempo engraved onto A4 pages and published at a path.

#include <cstdint>
#include <filesystem>

#include "core/base/result.hpp"
#include "core/engrave/tab_document.hpp"
#include "engine/domain/session_document.hpp"

namespace mln::service {

// Grid index 0..4: 1/4, 1/8, 1/16, 1/32, none; anything above 4 reads as 2.
std::optional<float> tab_quantize_grid(std::uint8_t grid_index) noexcept;

// The preset for a tuning key, trimmed and ASCII lower-cased; 4 strings
// standard for anything unknown.
std::span<const tuning_presets::OpenStringPitch> tab_tuning_for_key(std::string_view key) noexcept;

// "{} major"/"{} minor" from the effective key, else none.
std::optional<std::string> tab_key_text(const domain::ExportDocument& document);

struct TabExportInput {
  engrave::EngravingStrings strings;
  engrave::BassTabRequest request;
};
TabExportInput tab_export_input(const domain::ExportDocument& document, std::uint8_t grid_index);

// Where each bar the PDF draws starts, in ms (pickup bars included).
std::vector<double> tab_bar_starts_ms(const domain::ExportDocument& document, std::uint8_t grid_index);

// Fails with "Failed to render PDF: the tab needs {} measures, more than
// 10000." before building anything, with "Failed to render PDF: no bass
// notes available to engrave." when nothing could be rendered, or with the
// publishing error.
Result<void, TextError> export_tab_pdf(const std::filesystem::path& target, const domain::ExportDocument& document,
                                       std::uint8_t grid_index);

}  // namespace mln::service
