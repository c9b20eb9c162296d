// Rendering and publishing the bass tab PDF of a long song (5,000 notes by
// default): the median of 5 runs in ms, the file's bytes and its pages.
// There is no other engraver on this machine to compare with.
//
//   engrave_bench [notes]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engrave/tab_pdf.hpp"
#include "engine/service/export_tab_pdf.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mln;
using Clock = std::chrono::steady_clock;

// Builds one synthetic document and times two routes over it: converting and rendering in memory,
// and the full export to a file in the temporary directory. The file left by the last export run
// is read back for its size and page count and then removed, so the read has to follow the export
// runs. A failed render or export ends the process with status 1 before the table is printed.
constexpr float kTempo = 112.0f;

// Eighths over the four strings, a chord a bar and a technique now and then.
domain::ExportDocument long_document(std::size_t count) {
  domain::ExportDocument document;
  document.title = "Bench";
  document.tempo_bpm = kTempo;
  document.key_signature = harmony::KeySignature{"E", "minor", 0.9f};
  document.bass_tab.strings.resize(4);
  domain::TranscriptionTrack track{.id = "bass-main", .instrument = "bass"};
  const double beat = 60.0 / kTempo;
  const char* techniques[] = {"slide", "hammer-on", "pull-off", "ghost", "slap"};
  for (std::size_t i = 0; i < count; ++i) {
    // Half a beat per note: at 112 BPM a beat is about 0.536 s, so note 8 starts near 2.143 s,
    // where the second chord region also begins.
    const double start = static_cast<double>(i) * beat / 2.0;
    // note_index is the position that the matching entry takes in track.notes, so both lists must
    // grow in the same pass.
    document.bass_tab.strings[i % 4].push_back(
        {.note_index = i, .start_s = start, .duration_s = beat * 0.45, .fret = static_cast<std::uint8_t>(i % 13)});
    domain::TranscribedNote note;
    // i / 7 counts the marked notes: note 0 is a slide, note 7 a hammer-on, and note 35 a slide
    // again.
    if (i % 7 == 0) note.technique = techniques[(i / 7) % 5];
    track.notes.push_back(std::move(note));
    if (i % 8 == 0) {
      harmony::ChordRegion region;
      region.start_ms = static_cast<std::uint64_t>(start * 1000.0);
      document.chord_regions.push_back(region);
    }
  }
  document.tracks.push_back(std::move(track));
  return document;
}

template <class F>
double median_seconds(F&& f) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    f();
    runs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::sort(runs.begin(), runs.end());
  // Index 2 of five sorted runs, so one or two slow runs do not set the result.
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 5000;
  const domain::ExportDocument document = long_document(count);
  const fs::path target = fs::temp_directory_path() / "engrave_bench.pdf";

  std::size_t pages = 0;
  const double render_s = median_seconds([&] {
    // Rebuilt in each run because its strings are moved into the conversion; the rebuild is
    // therefore part of the measured time.
    service::TabExportInput input = service::tab_export_input(document, 2);
    const engrave::BassTabDocument tab = engrave::convert_bass_tab(std::move(input.strings), input.request);
    if (!engrave::render_tab_pdf(tab)) std::exit(1);
  });
  const double publish_s = median_seconds([&] {
    if (!service::export_tab_pdf(target, document, 2)) std::exit(1);
  });
  const auto bytes = fs::file_size(target);
  // Each page has one "/Type /Page " dictionary.
  std::FILE* f = std::fopen(target.c_str(), "rb");
  std::string text(bytes, '\0');
  if (f == nullptr || std::fread(text.data(), 1, bytes, f) != bytes) return 1;
  std::fclose(f);
  // The trailing space in the search text keeps the page tree's "/Type /Pages" from being counted.
  for (std::size_t at = text.find("/Type /Page "); at != std::string::npos; at = text.find("/Type /Page ", at + 1)) ++pages;
  fs::remove(target);

  std::printf("%zu notes\n", count);
  std::printf("%-22s %12s %10s %8s\n", "step", "bytes", "ms", "pages");
  std::printf("%-22s %12s %10.2f %8s\n", "convert + render", "", render_s * 1e3, "");
  std::printf("%-22s %12ju %10.2f %8zu\n", "export (render+publish)", static_cast<std::uintmax_t>(bytes), publish_s * 1e3,
              pages);
  return 0;
}
