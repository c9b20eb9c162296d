#pragma once
// The user's preferences in settings.json: where the file lies, its record
// and defaults, reading it once at start and writing it whole, atomically,
// after every change. Nothing else of the shell is persisted.
//
//   AppSettings, AppearanceSettings, ChordDisplay   the records
//   settings_file_path                              $XDG_CONFIG_HOME/tolvane-software/marrowline/settings.json
//   load_settings / read_settings_file              read and validate
//   serialize_settings / save_settings              write
//   resolve_appearance, appearance_settings_from    the texts <-> the kit's ThemeSetting
//
// No lock is taken: the file is small, written on the UI thread, and the
// atomic rename keeps it whole when two running copies overwrite each other.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_locale.hpp"
#include "core/base/publish.hpp"
#include "core/base/result.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace mln::app {

enum class ChordDisplay : std::uint8_t { Absolute = 0, Degree = 1 };

// The stored texts; absent members are written as null.
struct AppearanceSettings {
  std::optional<std::string> appearance;  // "system", "light", "dark"; absent reads as dark
  std::optional<std::string> accent;      // "blue", "teal", "amber", "graphite"; absent reads as teal
  friend bool operator==(const AppearanceSettings&, const AppearanceSettings&) = default;
};

struct AppSettings {
  std::uint32_t schema_version = 1;  // written as held
  AppearanceSettings appearance;
  Language locale = Language::En;
  ChordDisplay chord_display = ChordDisplay::Absolute;
  bool follow_playhead = true;
  bool audition_on_edit = true;
  bool auto_separate_bass = true;
  std::vector<std::string> recent_files;  // newest first
  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

std::string_view chord_display_name(ChordDisplay display) noexcept;  // "absolute", "degree"

inline constexpr std::string_view settings_file_name = "settings.json";

// None when there is neither an absolute $XDG_CONFIG_HOME nor a home folder.
std::optional<std::filesystem::path> settings_file_path();

// What reading gives: the settings, or none for a missing file (defaults,
// silently); a failure is an error text for a warning toast.
using SettingsLoad = Result<std::optional<AppSettings>, TextError>;

// "Could not read settings: {}" or "Settings file is malformed: {}".
SettingsLoad read_settings_file(const std::filesystem::path& path);
SettingsLoad load_settings();

// Whether a settings file that could not be used is set aside before the
// first save replaces it: a regular file, or a link to one. A folder or a
// device under the name is left alone (and saving then fails).
bool settings_file_is_kept_aside(const std::filesystem::path& path);
// "settings.json.bad-YYYYMMDD-HHMMSS" beside `path`, in local time.
std::filesystem::path kept_settings_path(const std::filesystem::path& path, std::time_t when);
// Renames the file to `kept`, never over an existing file ("-2", "-3"...
// are added to the name then). A file no longer there is no failure; other
// failures are the system's texts.
Result<void, TextError> keep_settings_file_aside(const std::filesystem::path& path,
                                                 const std::filesystem::path& kept);

// Sets the file aside as `kept` (as keep_settings_file_aside does) only when,
// read now, it is still unusable: another running copy may have replaced it
// with a good file since this one read it at start. True when it was set
// aside; a good, missing or non-regular file is left for the save to replace.
Result<bool, TextError> keep_unusable_settings_file_aside(const std::filesystem::path& path,
                                                          const std::filesystem::path& kept);

// The file's bytes: pretty JSON, two spaces, keys in the record's order.
std::string serialize_settings(const AppSettings& settings);

struct SaveSettingsOptions {
  FileSystem* file_system = nullptr;  // null: the real filesystem
};

// Creates the folder, then publishes through a ".marrowline-settings-XXXXXX.tmp"
// file; the old file stays until the rename. Errors are system texts, a
// failed rename "failed to persist temporary file: {}".
Result<void, TextError> write_settings_file(const std::filesystem::path& path, const AppSettings& settings,
                                            const SaveSettingsOptions& options = {});
// "User configuration directory is unavailable" without a folder.
Result<void, TextError> save_settings(const AppSettings& settings, const SaveSettingsOptions& options = {});

// Dark and teal unless the texts (trimmed, ASCII lower-cased) say
// otherwise; "orange" is amber. Comfortable density, motion on.
tessel::ThemeSetting resolve_appearance(std::optional<std::string_view> appearance,
                                        std::optional<std::string_view> accent) noexcept;
std::string_view appearance_name(tessel::ThemeSetting setting) noexcept;  // "system", "light", "dark"
std::string_view accent_name(tessel::ThemeSetting setting) noexcept;      // "blue", "teal", "amber", "graphite"
AppearanceSettings appearance_settings_from(tessel::ThemeSetting setting);

}  // namespace mln::app
