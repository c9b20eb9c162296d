/*
 * Builds the request for each of the shell's dialogs and puts it to a chooser. The pick functions
 * supply title, filter and extensions, two shared helpers turn these into an open or a save
 * request, and the chooser's result goes back to the caller unchanged, so a cancel or an error
 * must be handled there. The desktop chooser tries its backends in a fixed order; no state is kept
 * between calls beyond its parent window handle.
 */
#include "app/state/file_dialogs.hpp"

#include <utility>

#include "app/state/detail/portal_file_chooser.hpp"
#include "app/state/detail/zenity_file_chooser.hpp"
#include "core/base/ascii_lower.hpp"

namespace mln::app {
namespace {

FileChoice open_dialog(FileChooser& chooser, std::string_view title, std::string_view filter,
                       std::vector<std::string> extensions) {
  return chooser.choose(FileDialogRequest{.kind = FileDialogKind::Open,
                                          .title = std::string(title),
                                          .filter = {std::string(filter), std::move(extensions)},
                                          .default_name = {}});
}

FileChoice save_dialog(FileChooser& chooser, std::string_view title, std::string_view filter,
                       std::vector<std::string> extensions, std::string_view name) {
  return chooser.choose(FileDialogRequest{.kind = FileDialogKind::Save,
                                          .title = std::string(title),
                                          .filter = {std::string(filter), std::move(extensions)},
                                          .default_name = std::string(name)});
}

}  // namespace

FileChoice DesktopFileChooser::choose(const FileDialogRequest& request) {
  detail::PortalOutcome portal = detail::choose_with_portal(request, parent_window_);
  // An answer ends the search whatever the choice holds: falling through on a cancel would show
  // the user a second dialog.
  if (portal.answered) return std::move(portal.choice);
  if (auto zenity = detail::choose_with_zenity(request, parent_window_)) return std::move(*zenity);
  return text_error(std::string(kNoFileChooserText));
}

// Keeps the filter's order, lower case before upper: {"mp3", "wav"} gives *.mp3, *.MP3, *.wav,
// *.WAV. A mixed-case name such as Song.Mp3 matches neither form. No extensions give an empty
// list.
std::vector<std::string> filter_globs(const FileFilter& filter) {
  std::vector<std::string> globs;
  for (const std::string& ext : filter.extensions) {
    const std::string lower = ascii_lower(ext);
    std::string upper = ext;
    for (char& c : upper) {
      // Only ASCII a to z change, independent of the locale; the digit in mp3 stays.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    globs.push_back("*." + lower);
    // An extension without letters is the same in both cases and gets one glob.
    if (upper != lower) globs.push_back("*." + upper);
  }
  return globs;
}

FileChoice pick_audio_file(FileChooser& chooser) {
  return open_dialog(chooser, "Open Audio File", "Audio", {"mp3", "wav", "flac", "m4a", "ogg"});
}

FileChoice pick_project_file(FileChooser& chooser) {
  // Opening also accepts json, while the save dialog offers mlnproj alone.
  return open_dialog(chooser, "Open Marrowline Project", "Marrowline Project", {"mlnproj", "json"});
}

FileChoice pick_project_save_path(FileChooser& chooser, std::string_view name) {
  return save_dialog(chooser, "Save Marrowline Project", "Marrowline Project", {"mlnproj"}, name);
}

FileChoice pick_pdf_save_path(FileChooser& chooser, std::string_view name) {
  return save_dialog(chooser, "Export Bass Tablature PDF", "PDF Document", {"pdf"}, name);
}

FileChoice pick_wav_save_path(FileChooser& chooser, std::string_view title, std::string_view name) {
  return save_dialog(chooser, title, "WAV Audio", {"wav"}, name);
}

FileChoice pick_midi_save_path(FileChooser& chooser, std::string_view name) {
  return save_dialog(chooser, "Export MIDI Bass Track", "MIDI File", {"mid", "midi"}, name);
}

FileChoice pick_text_save_path(FileChooser& chooser, std::string_view name) {
  return save_dialog(chooser, "Export Plain Text Review", "Text File", {"txt"}, name);
}

}  // namespace mln::app
