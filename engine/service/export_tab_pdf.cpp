/*
 * Turns a project document into an engraving request, then into PDF bytes, then into a published
 * file. tab_export_input is the single place where the document is translated; both the bar
 * positions and the PDF start from it, so they agree for the same document and grid index. The
 * export measures the request before converting it, because conversion consumes the strings, and
 * it publishes only after rendering has produced bytes.
 */
#include "engine/service/export_tab_pdf.hpp"

#include <fmt/format.h>

#include "core/base/ascii_lower.hpp"
#include "core/base/unicode_trim.hpp"
#include "core/engrave/tab_pdf.hpp"
#include "engine/domain/note_records.hpp"
#include "engine/service/export_publish.hpp"

namespace mln::service {
namespace {

// Takes the first track whose instrument is exactly "bass", with no trimming or case folding; null
// when there is none. The pointer is into the document and lives no longer than it.
const domain::TranscriptionTrack* bass_track(const domain::ExportDocument& document) {
  for (const auto& track : document.tracks) {
    if (track.instrument == "bass") return &track;
  }
  return nullptr;
}

}  // namespace

// Steps are in quarter notes: a 1/8 grid is 0.5 and a 1/16 grid 0.25. An empty result means no
// grid, which differs from the fallback for unknown indexes.
std::optional<float> tab_quantize_grid(std::uint8_t grid_index) noexcept {
  switch (grid_index) {
    case 0: return 1.0f;
    case 1: return 0.5f;
    case 3: return 0.125f;
    case 4: return std::nullopt;
    default: return 0.25f;  // 2, and what callers never send
  }
}

std::span<const tuning_presets::OpenStringPitch> tab_tuning_for_key(std::string_view key) noexcept {
  const std::string k = ascii_lower(trim_unicode_white_space(key));
  if (k == "standard-5" || k == "standard_5") return tuning_presets::tuning_standard_5();
  if (k == "standard-6" || k == "standard_6") return tuning_presets::tuning_standard_6();
  if (k == "drop-d" || k == "drop_d" || k == "drop d") return tuning_presets::tuning_drop_d();
  return tuning_presets::tuning_standard_4();
}

// The tonic is trimmed but keeps its case, while the mode is lower-cased: " E " with "Minor" gives
// "E minor". A blank tonic or another mode gives no key text.
std::optional<std::string> tab_key_text(const domain::ExportDocument& document) {
  if (!document.key_signature) return std::nullopt;
  const std::string_view tonic = trim_unicode_white_space(document.key_signature->tonic);
  if (tonic.empty()) return std::nullopt;
  const std::string mode = ascii_lower(trim_unicode_white_space(document.key_signature->mode));
  if (mode != "major" && mode != "minor") return std::nullopt;
  return fmt::format("{} {}", tonic, mode);
}

TabExportInput tab_export_input(const domain::ExportDocument& document, std::uint8_t grid_index) {
  const auto tuning = tab_tuning_for_key(document.tuning_key);
  TabExportInput input;
  if (document.bass_tab.strings.empty()) {
    // Without tab strings, the input still gets one empty list per string of the tuning, so its
    // string count matches request.tuning.
    input.strings.resize(tuning.size());
  } else {
    // Stays empty when there is no bass track, which keeps that case apart from a bass track with
    // no notes.
    std::optional<std::span<const domain::TranscribedNote>> bass_notes;
    if (const auto* track = bass_track(document)) bass_notes = std::span<const domain::TranscribedNote>(track->notes);
    for (auto& list : domain::engrave_tab_notes(document.bass_tab, bass_notes)) {
      auto& out = input.strings.emplace_back();
      out.reserve(list.size());
      for (const auto& n : list) out.push_back(engrave::EngravingNote{n.start_ms, n.duration_ms, n.fret, n.technique_code});
    }
  }
  engrave::BassTabRequest& request = input.request;
  request.time_signature = "4/4";
  request.tuning.assign(tuning.begin(), tuning.end());
  for (const auto& region : document.chord_regions) {
    domain::ChordLabel label = domain::chord_label_for_engraving(region);
    request.chord_labels.push_back(engrave::ChordLabelInput{std::move(label.text), label.start_ms});
  }
  // The trim only tests for a blank title; the title itself is passed on with its spaces, and a
  // blank one leaves the request's title as it was.
  if (!trim_unicode_white_space(document.title).empty()) request.title = document.title;
  request.key_text = tab_key_text(document);
  request.subtitle = "Transcribed with Marrowline";
  request.tempo = document.tempo_bpm;
  request.bar_origin_ms = document.bar_origin_ms;
  request.beat_times_ms = document.beat_grid_ms;
  request.quantize_grid = tab_quantize_grid(grid_index);
  return input;
}

std::vector<double> tab_bar_starts_ms(const domain::ExportDocument& document, std::uint8_t grid_index) {
  const TabExportInput input = tab_export_input(document, grid_index);
  return engrave::tab_bar_starts_ms(input.strings, input.request);
}

Result<void, TextError> export_tab_pdf(const std::filesystem::path& target, const domain::ExportDocument& document,
                                       std::uint8_t grid_index) {
  // Declared outside the block so that the input and the engraved tab are freed before the file is
  // published.
  std::optional<std::vector<std::byte>> bytes;
  {
    TabExportInput input = tab_export_input(document, grid_index);
    // A shared project can place a note days away; refuse before building
    // that many empty bars.
    const std::uint64_t measures = engrave::tab_measure_count(input.strings, input.request);
    // A tab of exactly kMaxTabMeasures passes; only a larger one is refused.
    if (measures > engrave::kMaxTabMeasures) {
      return text_error(fmt::format("Failed to render PDF: the tab needs {} measures, more than {}.", measures,
                                    engrave::kMaxTabMeasures));
    }
    // Nor a tab that would draw notes anywhere but at their time.
    if (const std::uint64_t outside = engrave::tab_notes_left_out(input.strings, input.request); outside > 0) {
      // The total spans all strings, so the message sets the left-out notes against the whole tab.
      std::size_t notes = 0;
      for (const auto& list : input.strings) notes += list.size();
      return text_error(fmt::format("Failed to render PDF: {} of {} notes lie outside the {} measures a tab can hold.",
                                    outside, notes, engrave::kMaxTabMeasures));
    }
    // The strings are moved away here, so whatever reads input.strings, such as the counts above,
    // has to come earlier.
    const engrave::BassTabDocument tab = engrave::convert_bass_tab(std::move(input.strings), input.request);
    bytes = engrave::render_tab_pdf(tab);
  }
  if (!bytes) return text_error("Failed to render PDF: no bass notes available to engrave.");
  return publish_export_file(target, std::span<const std::byte>(*bytes));
}

}  // namespace mln::service
