/*
 * Loads and saves the user's settings as JSON, sets an unreadable file aside, and converts theme
 * names to and from the kit's setting. One field table drives both reading and writing, so the
 * keys and value names of the two directions agree. Loading goes from a size-limited read through
 * the parser to the table, and tells a missing file from a broken one; the code that moves a
 * broken file aside relies on that difference. Saving serializes first and then publishes through
 * a temporary file.
 */
#include "app/state/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "core/base/ascii_lower.hpp"
#include "core/base/file_descriptor.hpp"
#include "core/base/leftovers.hpp"
#include "core/base/unicode_trim.hpp"
#include "core/base/utf8_text.hpp"
#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "core/json/record_table.hpp"
#include "core/json/writer.hpp"
#include "kit/update/user_dirs.hpp"

namespace mln::app {
namespace {

using json::DataError;
using json::DataResult;
using json::member;
using json::Missing;
using json::RecordTable;
using json::Value;

// A settings file holds a few flags and at most ten paths; anything this
// large is not ours and is refused before it is read into memory.
constexpr off_t max_settings_bytes = 1 << 20;

// Shared by the save, which names its temporary file this way, and by load_settings, which clears
// leftovers matching it. If the two differed, files from interrupted saves would pile up.
constexpr TemporaryPattern settings_temporary{".marrowline-settings-", ".tmp"};

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Keeps "no such file" apart from other failures: read_settings_file treats a missing file as a
// normal first start, the rest as errors.
struct ReadFailure {
  bool missing = false;
  std::string text;
};

// The whole file. Opened without blocking and refused unless it is a
// regular file, so a FIFO or a device under the name cannot stall start-up.
Result<std::string, ReadFailure> read_whole_file(const std::filesystem::path& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    const int e = errno;
    return std::unexpected(ReadFailure{e == ENOENT, system_text(e)});
  }
  struct stat info{};
  // Checks the open descriptor rather than the path, so the type and size belong to the file being
  // read even if the name is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(ReadFailure{false, system_text(errno)});
  if (S_ISDIR(info.st_mode)) return std::unexpected(ReadFailure{false, system_text(EISDIR)});
  if (!S_ISREG(info.st_mode)) return std::unexpected(ReadFailure{false, "not a regular file"});
  // Tested before the reserve below, which would otherwise ask for as much memory as the file
  // claims. A file of exactly 1048576 bytes still passes.
  if (info.st_size > max_settings_bytes) {
    return std::unexpected(ReadFailure{false, fmt::format("file is larger than {} bytes", max_settings_bytes)});
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFailure{false, system_text(errno)});
    }
    if (n == 0) break;
    // The size seen by fstat may be out of date if the file grows during the read, so the limit is
    // enforced again before each append.
    if (text.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(max_settings_bytes)) {
      return std::unexpected(ReadFailure{false, fmt::format("file is larger than {} bytes", max_settings_bytes)});
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(text)) return std::unexpected(ReadFailure{false, "stream did not contain valid UTF-8"});
  return text;
}

// --- field tables -------------------------------------------------------------

constexpr auto read_optional_text = json::read_optional_of<json::read_text>;

constexpr RecordTable<AppearanceSettings, 2> appearance_table{
    "AppearanceSettings",
    {{
        {"appearance", Missing::Default, member<&AppearanceSettings::appearance, read_optional_text>},
        {"accent", Missing::Default, member<&AppearanceSettings::accent, read_optional_text>},
    }}};

DataResult<AppearanceSettings> read_appearance(Value&& v) {
  return json::read_record(std::move(v), appearance_table.spec);
}

void write_appearance(json::Writer& w, const AppearanceSettings& appearance) {
  json::write_fields(w, appearance, appearance_table);
}

// Uses the value as a string, so callers check the type first. A chord display of "foo" gives:
// unknown variant `foo`, expected `absolute` or `degree`.
DataError unknown_variant(const Value& v, std::string_view expected) {
  return {fmt::format("unknown variant `{}`, expected {}", quote_safe_text(v.as_string()), expected), v.position()};
}

DataResult<Language> read_locale(Value&& v) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a locale name"));
  if (const auto locale = app_locale_from_name(v.as_string())) return *locale;
  // The accepted names are listed from the locale table, so the message follows when a language is
  // added.
  std::string expected = "one of ";
  for (std::size_t i = 0; i < tessel::language_count; ++i) {
    if (i != 0) expected += ", ";
    expected += fmt::format("`{}`", app_locale_name(all_app_locales[i]));
  }
  return std::unexpected(unknown_variant(v, expected));
}

DataResult<ChordDisplay> read_chord_display(Value&& v) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a chord display name"));
  if (v.as_string() == "absolute") return ChordDisplay::Absolute;
  if (v.as_string() == "degree") return ChordDisplay::Degree;
  return std::unexpected(unknown_variant(v, "`absolute` or `degree`"));
}

void write_locale(json::Writer& w, Language locale) { w.string(app_locale_name(locale)); }

void write_chord_display(json::Writer& w, ChordDisplay display) { w.string(chord_display_name(display)); }

// Every key may be missing: a file from an older version reads with defaults.
constexpr RecordTable<AppSettings, 8> settings_table{
    "AppSettings",
    {{
        {"schemaVersion", Missing::Default, member<&AppSettings::schema_version, json::read_u32>},
        {"appearance", Missing::Default, member<&AppSettings::appearance, read_appearance, write_appearance>},
        {"locale", Missing::Default, member<&AppSettings::locale, read_locale, write_locale>},
        {"chordDisplay", Missing::Default,
         member<&AppSettings::chord_display, read_chord_display, write_chord_display>},
        {"followPlayhead", Missing::Default, member<&AppSettings::follow_playhead, json::read_boolean>},
        {"auditionOnEdit", Missing::Default, member<&AppSettings::audition_on_edit, json::read_boolean>},
        {"autoSeparateBass", Missing::Default, member<&AppSettings::auto_separate_bass, json::read_boolean>},
        {"recentFiles", Missing::Default,
         member<&AppSettings::recent_files, json::read_list_of<json::read_text>>},
    }}};

// Lets hand-edited names match despite case and outer spaces: " Light " becomes "light".
std::string normalised(std::string_view text) {
  return ascii_lower(trim_unicode_white_space(text));
}

}  // namespace

// These are the spellings read_chord_display accepts, compared there with exact case, so a change
// here must be made there too or saved files stop loading.
std::string_view chord_display_name(ChordDisplay display) noexcept {
  return display == ChordDisplay::Degree ? "degree" : "absolute";
}

std::optional<std::filesystem::path> settings_file_path() {
  auto config = update::user_config_dir();
  if (!config) return std::nullopt;
  return *config / update::publisher_dir / "marrowline" / settings_file_name;
}

// Has three outcomes: the settings, an empty optional when the file does not exist, or an error
// when it can't be read, parsed or matched to the table. Callers must not take the empty optional
// for a failure.
SettingsLoad read_settings_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) {
    if (text.error().missing) return std::optional<AppSettings>();
    return text_error(fmt::format("Could not read settings: {}", text.error().text));
  }
  // Written order keeps repeated keys, so a key given twice is refused
  // instead of the later one silently winning.
  auto value = json::parse(*text, json::ParseOptions{.key_order = json::KeyOrder::Written});
  if (!value) return text_error(fmt::format("Settings file is malformed: {}", value.error().message()));
  auto settings = json::read_record(std::move(*value), settings_table.spec);
  if (!settings) {
    return text_error(fmt::format("Settings file is malformed: {}", settings.error().message_with_position()));
  }
  return std::optional<AppSettings>(std::move(*settings));
}

SettingsLoad load_settings() {
  const auto path = settings_file_path();
  // Without a configuration directory the result is the same as for a missing file, so start-up
  // goes on.
  if (!path) return std::optional<AppSettings>();
  // Read once at start: the moment to clear what a killed write left.
  (void)remove_leftovers(path->parent_path(), settings_temporary);
  return read_settings_file(*path);
}

// True for a regular file or a symbolic link that leads to one. A missing file, a dangling link, a
// directory or a device gives false, so keep_unusable_settings_file_aside leaves those where they
// are.
bool settings_file_is_kept_aside(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode);
}

// Adds ".bad-" and the local time, as year, month, day, a dash, then hours, minutes and seconds,
// to the file name in the same directory. Staying in that directory lets a plain rename do the
// move.
std::filesystem::path kept_settings_path(const std::filesystem::path& path, std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  std::array<char, 32> stamp{};
  const std::size_t n = std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &local);
  return path.parent_path() / fmt::format("{}.bad-{}", path.filename().string(), std::string_view(stamp.data(), n));
}

// Tries the given name first, then the same name with "-2", "-3" and so on up to "-100", moving on
// only when a name is taken. Two files set aside within the same second thus both survive. Other
// errors end the search at once.
Result<void, TextError> keep_settings_file_aside(const std::filesystem::path& path, const std::filesystem::path& kept) {
  for (int copy = 1; copy <= 100; ++copy) {
    const std::filesystem::path name = copy == 1 ? kept : std::filesystem::path(fmt::format("{}-{}", kept.string(), copy));
    // No replacing: an earlier kept copy is as much the user's.
    int done = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
    if (done != 0 && errno == EINVAL) {
      // A filesystem without the no-replace rename: a hard link refuses an existing name too.
      done = ::link(path.c_str(), name.c_str());
      if (done == 0) ::unlink(path.c_str());
    }
    if (done == 0) return {};
    const int e = errno;
    // The settings file is already gone, so nothing is left to move and this counts as success.
    if (e == ENOENT) return {};
    if (e != EEXIST) return text_error(system_text(e));
  }
  return text_error(system_text(EEXIST));
}

// Returns true once the file has been set aside, false when it was left alone, and an error when
// the move failed. The file is compared by device, inode, size and modification time before and
// after the read, with up to three attempts.
Result<bool, TextError> keep_unusable_settings_file_aside(const std::filesystem::path& path,
                                                          const std::filesystem::path& kept) {
  // The file judged must be the file moved: one replaced while it was read
  // is judged again.
  const auto same_file = [](const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat before {};
    if (!settings_file_is_kept_aside(path) || ::stat(path.c_str(), &before) != 0) return false;
    // A missing file reads as an empty optional, not an error, so it does not count as unusable.
    const bool unusable = !read_settings_file(path);
    struct stat after {};
    if (::stat(path.c_str(), &after) != 0) return false;
    // Must come before the verdict is used, since a changed file means the verdict may concern the
    // old content.
    if (!same_file(before, after)) continue;
    if (!unusable) return false;
    if (auto moved = keep_settings_file_aside(path, kept); !moved) return std::unexpected(moved.error());
    return true;
  }
  // Rewritten under us each time: another copy is saving, so it is not ours to move.
  return false;
}

std::string serialize_settings(const AppSettings& settings) {
  json::Writer w(json::Layout::Pretty);
  json::write_fields(w, settings, settings_table);
  return w.take();
}

// Creates the directory if needed, then hands the finished bytes to publish_file. Failures come
// back as text, and one in the rename step is worded separately.
Result<void, TextError> write_settings_file(const std::filesystem::path& path, const AppSettings& settings,
                                            const SaveSettingsOptions& options) {
  const std::string bytes = serialize_settings(settings);
  std::filesystem::path dir = path.parent_path();
  // A bare file name has an empty parent, and create_directories needs a real path.
  if (dir.empty()) dir = ".";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return text_error(ec.message());

  PublishOptions publish{};
  publish.file_system = options.file_system;
  publish.temp_prefix = settings_temporary.prefix;
  publish.temp_suffix = settings_temporary.suffix;
  auto published = publish_file(path, bytes, publish);
  if (!published) {
    const PublishError& e = published.error();
    // Prefers the system's error message and falls back to the detail text when no error code is
    // set.
    const std::string reason = e.code ? e.code.message() : e.detail;
    if (e.step == PublishStep::Rename) return text_error(fmt::format("failed to persist temporary file: {}", reason));
    return text_error(reason);
  }
  return {};
}

// Here a missing configuration directory is an error, unlike in load_settings, because the user's
// changes would otherwise be lost silently.
Result<void, TextError> save_settings(const AppSettings& settings, const SaveSettingsOptions& options) {
  const auto path = settings_file_path();
  if (!path) return text_error("User configuration directory is unavailable");
  return write_settings_file(*path, settings, options);
}

// Starts from dark and teal and changes them only for a recognised name, so absent, misspelled and
// default names end up the same. "orange" is accepted as another name for amber. The two values
// are resolved independently, so a bad accent does not affect the appearance.
tessel::ThemeSetting resolve_appearance(std::optional<std::string_view> appearance,
                                        std::optional<std::string_view> accent) noexcept {
  auto appearance_byte = static_cast<std::uint8_t>(tessel::Appearance::Dark);
  auto accent_byte = static_cast<std::uint8_t>(tessel::Accent::Teal);
  if (appearance) {
    const std::string a = normalised(*appearance);
    if (a == "system") appearance_byte = static_cast<std::uint8_t>(tessel::Appearance::System);
    else if (a == "light") appearance_byte = static_cast<std::uint8_t>(tessel::Appearance::Light);
  }
  if (accent) {
    const std::string a = normalised(*accent);
    if (a == "blue") accent_byte = static_cast<std::uint8_t>(tessel::Accent::Blue);
    else if (a == "amber" || a == "orange") accent_byte = static_cast<std::uint8_t>(tessel::Accent::Amber);
    else if (a == "graphite") accent_byte = static_cast<std::uint8_t>(tessel::Accent::Graphite);
  }
  return tessel::ThemeSetting::make(true, false, appearance_byte, accent_byte);
}

// Gives names that resolve_appearance understands. "dark" has no branch there and arrives at the
// same value through the default.
std::string_view appearance_name(tessel::ThemeSetting setting) noexcept {
  switch (setting.appearance_byte()) {
    case 0: return "system";
    case 1: return "light";
    default: return "dark";  // the kit reads every larger byte as dark
  }
}

// Byte 1 and unlisted bytes give "teal", which resolve_appearance likewise reaches by its default.
std::string_view accent_name(tessel::ThemeSetting setting) noexcept {
  switch (setting.accent_byte()) {
    case 0: return "blue";
    case 2: return "amber";
    case 3: return "graphite";
    default: return "teal";
  }
}

AppearanceSettings appearance_settings_from(tessel::ThemeSetting setting) {
  return {std::string(appearance_name(setting)), std::string(accent_name(setting))};
}

}  // namespace mln::app
