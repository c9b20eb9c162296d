/*
 * Writes the document as one text: title, tuning and tempo, then tables for notes, tab positions
 * and chords. The note table is always present, even with no rows, while the tab and chord tables
 * are left out when empty. Note and tab times are held in seconds and converted on the way out.
 * The text is complete in memory before it is published.
 */
#include "engine/service/export_text_tab.hpp"

#include <iterator>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/base/numeric.hpp"
#include "core/base/unicode_trim.hpp"
#include "engine/domain/tuning.hpp"
#include "engine/service/export_publish.hpp"

namespace mln::service {
namespace {

constexpr std::string_view kUntitled = "Marrowline Draft";

// The letter of each open string, highest first: the note name without its
// octave ("E1" -> "E").
std::vector<std::string> string_names(domain::Tuning tuning) {
  std::vector<std::string> names;
  for (const std::int32_t pitch : domain::open_string_pitches(tuning)) {
    // The strip below drops trailing digits and minus signs only, so a negative octave goes whole
    // ("C-1" to "C") and a sharp stays ("C#2" to "C#").
    std::string name = domain::midi_note_name(pitch);
    while (!name.empty() && (name.back() == '-' || (name.back() >= '0' && name.back() <= '9'))) name.pop_back();
    names.push_back(std::move(name));
  }
  return names;
}

const domain::TranscriptionTrack* bass_track(const domain::ExportDocument& document) {
  for (const auto& track : document.tracks) {
    if (track.instrument == "bass") return &track;
  }
  return nullptr;
}

// A tab note refers to its transcribed note by index. A missing track, a missing index, one past
// the end, or an empty technique all read as "normal", so the column is never blank. The returned
// view points into the track or at a literal.
std::string_view technique_of(const domain::TranscriptionTrack* track, std::optional<std::uint64_t> index) {
  if (track == nullptr || !index || *index >= track->notes.size()) return "normal";
  const auto& technique = track->notes[*index].technique;
  return technique && !technique->empty() ? std::string_view(*technique) : std::string_view("normal");
}

}  // namespace

std::string text_tab_text(const domain::ExportDocument& document) {
  const domain::Tuning tuning = domain::parse_tuning_name(document.tuning_key);
  std::string out;
  // The iterator refers to the string object, not to a position in it, so it can be mixed with +=
  // and survives reallocation.
  auto line = std::back_inserter(out);

  const std::string_view title = trim_unicode_white_space(document.title);
  out += title.empty() ? kUntitled : title;
  // Floats print their exact value rounded: 0.955f is 0.95499998... -> "0.95".
  fmt::format_to(line, "\nTuning: {} | Tempo: {:.1f} BPM\n", domain::tuning_label(tuning), document.tempo_bpm);

  out += "\nBass notes\nPitch\tStart ms\tDuration ms\tVelocity\n";
  for (const auto& note : document.notes) {
    fmt::format_to(line, "{}\t{}\t{}\t{}\n", domain::midi_note_name(note.pitch), seconds_to_ms(note.start_s),
                   seconds_to_ms(note.duration_s), note.velocity);
  }

  if (!document.bass_tab.strings.empty()) {
    out += "\nBass tab\nString\tFret\tStart ms\tDuration ms\tTechnique\n";
    const std::vector<std::string> names = string_names(tuning);
    const domain::TranscriptionTrack* track = bass_track(document);
    for (std::size_t position = 0; position < document.bass_tab.strings.size(); ++position) {
      // The tab may hold more strings than the tuning names: a fifth list under a four-string
      // tuning is still written, with "?" as its string.
      const std::string_view name = position < names.size() ? std::string_view(names[position]) : "?";
      for (const auto& tab_note : document.bass_tab.strings[position]) {
        fmt::format_to(line, "{}\t{}\t{}\t{}\t{}\n", name, tab_note.fret, seconds_to_ms(tab_note.start_s),
                       seconds_to_ms(tab_note.duration_s), technique_of(track, tab_note.note_index));
      }
    }
  }

  if (!document.chord_regions.empty()) {
    out += "\nChords\nChord\tStart ms\tEnd ms\tConfidence\n";
    for (const auto& region : document.chord_regions) {
      // Regions already hold milliseconds, so no conversion is needed here.
      fmt::format_to(line, "{}\t{}\t{}\t{:.2f}\n", harmony::chord_region_name(region), region.start_ms,
                     region.end_ms, region.confidence);
    }
  }
  return out;
}

Result<void, TextError> export_text_tab(const domain::ExportDocument& document, const std::filesystem::path& target) {
  // The temporary text lives until the publish call returns, so the view passed to it stays valid.
  return publish_export_file(target, text_tab_text(document));
}

}  // namespace mln::service
