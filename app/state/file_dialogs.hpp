#pragma once
// The native file dialogs of the document commands. Every dialog is modal
// and blocking: the frame waits until the user closes it.
//
//   FileDialogRequest     kind, title, one filter, default name of a save
//   FileChooser           the blocking chooser behind the dialogs
//   DesktopFileChooser    the desktop portal, else zenity, else an error
//   pick_audio_file ...   the seven dialogs of the shell
//
// Thread: UI.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace mln::app {

enum class FileDialogKind : std::uint8_t { Open, Save };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, lower case

  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  std::string title;
  FileFilter filter;
  std::string default_name;  // saves only

  friend bool operator==(const FileDialogRequest&, const FileDialogRequest&) = default;
};

// A chosen path, none when the dialog was cancelled, or an error text when
// no dialog could be shown.
using FileChoice = Result<std::optional<std::filesystem::path>, TextError>;

inline constexpr std::string_view kNoFileChooserText =
    "No file chooser is available. Install xdg-desktop-portal or zenity.";

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  virtual FileChoice choose(const FileDialogRequest& request) = 0;
};

// The desktop portal's FileChooser on the session bus; when there is no
// bus or no portal, zenity; when neither, kNoFileChooserText.
class DesktopFileChooser final : public FileChooser {
 public:
  // "x11:{XID}" of the main window, or empty.
  void set_parent_window(std::string handle) { parent_window_ = std::move(handle); }
  FileChoice choose(const FileDialogRequest& request) override;

 private:
  std::string parent_window_;
};

// Globs for a filter: each extension in lower and in upper case
// ("*.mp3", "*.MP3"), since the desktop's matching is case-sensitive.
std::vector<std::string> filter_globs(const FileFilter& filter);

FileChoice pick_audio_file(FileChooser& chooser);
FileChoice pick_project_file(FileChooser& chooser);
FileChoice pick_project_save_path(FileChooser& chooser, std::string_view name);
FileChoice pick_pdf_save_path(FileChooser& chooser, std::string_view name);
FileChoice pick_wav_save_path(FileChooser& chooser, std::string_view title, std::string_view name);
FileChoice pick_midi_save_path(FileChooser& chooser, std::string_view name);
FileChoice pick_text_save_path(FileChooser& chooser, std::string_view name);

}  // namespace mln::app
