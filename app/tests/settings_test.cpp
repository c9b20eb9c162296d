/*
 * Checks how the settings file is found, parsed, written and replaced, first through load_settings
 * and save_settings alone and then through a running application. The fixture gives each of its
 * tests a temporary configuration folder, while the application tests work in the folder set up by
 * make_test_app, which tests of one program share, so they clear it before or after use. A faulty
 * file system handed to a save breaks one publishing step at a time, and the tests then compare
 * the bytes and names left on disk. In the application tests a start reads the file and may plan a
 * set-aside, and the first preference change carries it out.
 */
#include "app/state/settings.hpp"

#include <sys/stat.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "app/state/actions/apply_commands.hpp"
#include "app/state/settings_link.hpp"
#include "app/state/text_catalog.hpp"
#include "app/tests/app_fixture.hpp"
#include "tests/support/faulty_file_system.hpp"
#include "tests/support/killed_child.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::app {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails and shows the difference.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes the parent folders first, because opening a stream does not create them. The stream is a
// temporary, so it is flushed and closed before the function returns and the code under test sees
// the full bytes. An existing file is truncated.
void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Directory iteration has no fixed order, so the names are sorted to make lists comparable. The
// folder must exist, or the iterator throws.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives every test its own configuration root. The order of the members matters: the variable and
// the path are both built from home_, and destruction runs the other way round, so the folder goes
// last.
class SettingsFile : public ::testing::Test {
 protected:
  test::TempDir home_;
  test::ScopedEnv config_{"XDG_CONFIG_HOME", (home_ / "config").string()};
  // Spelled out by hand and not taken from settings_file_path(), so that the location test has
  // something independent to compare with.
  fs::path path_ = home_ / "config" / "tolvane-software" / "marrowline" / "settings.json";

  // The result has three outcomes: an error, a success without settings (no file), and a success
  // with settings. Tests therefore check r first, then has_value(), and unwrap twice with **r.
  SettingsLoad load(std::string_view text) {
    write_text(path_, text);
    return load_settings();
  }
  std::string malformed(std::string_view text) {
    auto r = load(text);
    // A file that was read although it should be refused gives this marker, so the failed
    // comparison says what happened instead of reading an error that is not there.
    if (r) return "(read)";
    return r.error().text;
  }
};

TEST_F(SettingsFile, LocationFollowsXdgRules) {
  EXPECT_EQ(settings_file_path(), path_);
  {
    // The XDG rules accept only absolute paths, so a relative value is treated as if the variable
    // were unset and the location falls back to .config under HOME. The inner scopes override the
    // fixture's variable just for their block.
    test::ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    test::ScopedEnv home("HOME", (home_ / "h").string());
    EXPECT_EQ(settings_file_path(), home_ / "h" / ".config" / "tolvane-software" / "marrowline" / "settings.json");
  }
  {
    // Set but empty counts as unset, too; taken literally it would give a path relative to
    // nothing.
    test::ScopedEnv empty("XDG_CONFIG_HOME", "");
    test::ScopedEnv home("HOME", (home_ / "h").string());
    EXPECT_EQ(settings_file_path(), home_ / "h" / ".config" / "tolvane-software" / "marrowline" / "settings.json");
  }
}

TEST_F(SettingsFile, MissingFileGivesNoSettingsAndNoError) {
  auto r = load_settings();
  ASSERT_TRUE(r);
  // The first start of the application is this case, so it must be distinguishable from a broken
  // file, which leads to a warning.
  EXPECT_FALSE(r->has_value());
}

TEST_F(SettingsFile, EmptyObjectGivesEveryDefault) {
  auto r = load("{}");
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(**r, AppSettings{});
}

TEST_F(SettingsFile, ReadsEveryKeyInAnyOrderAndDropsUnknownOnes) {
  // Unknown keys appear at both levels, window at the top and extra inside appearance. Neither is
  // an error, so a file with additional keys stays readable.
  auto r = load(R"({"recentFiles": ["/a.wav", "/b.mlnproj"], "window": {"w": 3}, "locale": "ZhHant",
                    "chordDisplay": "degree", "followPlayhead": false, "auditionOnEdit": false,
                    "autoSeparateBass": false, "schemaVersion": 7,
                    "appearance": {"accent": "blue", "appearance": "light", "extra": 1}})");
  ASSERT_TRUE(r) << r.error().text;
  AppSettings want;
  want.schema_version = 7;
  want.appearance = {"light", "blue"};
  want.locale = Language::ZhHant;
  want.chord_display = ChordDisplay::Degree;
  want.follow_playhead = want.audition_on_edit = want.auto_separate_bass = false;
  want.recent_files = {"/a.wav", "/b.mlnproj"};
  EXPECT_EQ(**r, want);
  // The next save drops the unknown keys.
  EXPECT_EQ(serialize_settings(**r).find("window"), std::string::npos);
}

TEST_F(SettingsFile, ArrayFormReadsByPositionWithDefaultsAtTheEnd) {
  // The positions follow the order in which the keys are written: schema version, appearance
  // (itself an array of appearance and accent), locale, chord display. The array ends after the
  // fourth, so follow playhead and the rest take their defaults.
  auto r = load(R"([1, ["system", null], "De", "degree"])");
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ((*r)->appearance.appearance, "system");
  EXPECT_EQ((*r)->appearance.accent, std::nullopt);
  EXPECT_EQ((*r)->locale, Language::De);
  EXPECT_EQ((*r)->chord_display, ChordDisplay::Degree);
  EXPECT_TRUE((*r)->follow_playhead);
}

// One bad value rejects the file as a whole, with no partial result. The column counts from 1 and
// points at the first character of the offending token: in the first case the brace is 1, the key
// with its quotes takes 2 to 9, the colon is 10, the space 11, and the value's opening quote is
// 12. For the trailing comma it is the closing brace at 17, not the comma at 16.
TEST_F(SettingsFile, BadValuesMakeTheWholeFileMalformed) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"locale": "en"})",
       "Settings file is malformed: unknown variant `en`, expected one of `En`, `ZhHans`, `ZhHant`, `Ja`, `Ko`, "
       "`De`, `Es`, `Fr`, `Pt`, `Ru` at line 1 column 12"},
      {R"({"locale": "En", "locale": "De"})", "Settings file is malformed: duplicate field `locale` at line 1 column 18"},
      {R"({"appearance": {"accent": "x", "accent": "y"}})",
       "Settings file is malformed: duplicate field `accent` at line 1 column 32"},
      {R"({"schemaVersion": 1.0})",
       "Settings file is malformed: invalid type: floating point `1.0`, expected u32 at line 1 column 19"},
      {R"({"schemaVersion": -1})",
       "Settings file is malformed: invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {R"({"chordDisplay": "Degree"})",
       "Settings file is malformed: unknown variant `Degree`, expected `absolute` or `degree` at line 1 column 18"},
      {R"({"followPlayhead": 1})",
       "Settings file is malformed: invalid type: integer `1`, expected a boolean at line 1 column 20"},
      {R"({"recentFiles": ["/a", 2]})",
       "Settings file is malformed: invalid type: integer `2`, expected a string at line 1 column 24"},
      {R"({"appearance": {"appearance": 3}})",
       "Settings file is malformed: invalid type: integer `3`, expected a string at line 1 column 31"},
      {"{\"locale\": \"En\",}", "Settings file is malformed: trailing comma at line 1 column 17"},
      {"true", "Settings file is malformed: invalid type: boolean `true`, expected struct AppSettings at line 1 column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(malformed(c.text), c.message) << c.text;
}

TEST_F(SettingsFile, UnreadableFilesAreReportedNotHung) {
  // The byte 0xff cannot occur in UTF-8, so this fails before any JSON is parsed and is worded as
  // a read error, not as a malformed file.
  EXPECT_EQ(malformed("{\"locale\": \"\xff\"}"), "Could not read settings: stream did not contain valid UTF-8");

  // The previous load left a regular file here, and a directory of the same name cannot be made
  // until it is gone.
  fs::remove(path_);
  fs::create_directories(path_);
  auto dir = load_settings();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().text, "Could not read settings: Is a directory");
  fs::remove(path_);

  // A FIFO with no writer: opening must not wait for one.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  auto fifo = load_settings();
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().text, "Could not read settings: not a regular file");
}

// Each word is trimmed and compared without regard to case, and orange is accepted for amber. The
// two halves fall back separately: dim with graphite gives dark and keeps graphite, while dark
// with pink keeps dark and gives teal.
TEST(SettingsAppearance, TextsResolveToTheKitSetting) {
  using tessel::Accent;
  using tessel::Appearance;
  struct Case {
    std::optional<std::string_view> appearance, accent;
    Appearance want_appearance;
    Accent want_accent;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, Appearance::Dark, Accent::Teal},
      {" LIGHT ", "ORANGE", Appearance::Light, Accent::Amber},
      {"\tSystem\n", "Blue", Appearance::System, Accent::Blue},
      {"dim", "graphite", Appearance::Dark, Accent::Graphite},
      {"", "amber", Appearance::Dark, Accent::Amber},
      {"dark", "pink", Appearance::Dark, Accent::Teal},
  };
  for (const Case& c : cases) {
    const tessel::ThemeSetting s = resolve_appearance(c.appearance, c.accent);
    // Compared as bytes because the setting stores the choices as numbers; the casts also pin the
    // kit's enumerators to those numbers.
    EXPECT_EQ(s.appearance_byte(), static_cast<std::uint8_t>(c.want_appearance));
    EXPECT_EQ(s.accent_byte(), static_cast<std::uint8_t>(c.want_accent));
    EXPECT_TRUE(s.comfortable_density());
    EXPECT_FALSE(s.reduced_motion());
  }
  // What is read back is written in the stored spelling.
  EXPECT_EQ(appearance_settings_from(resolve_appearance(" LIGHT ", "ORANGE")), (AppearanceSettings{"light", "amber"}));
}

TEST_F(SettingsFile, NullAppearanceAndMissingAccentGiveDarkTeal) {
  auto r = load(R"({"appearance": {"appearance": null}})");
  ASSERT_TRUE(r) << r.error().text;
  // An explicit null and a key that is left out both load as no value. The defaults come in only
  // when the pair is resolved, so the file's own state is not altered by reading it.
  EXPECT_EQ((*r)->appearance, AppearanceSettings{});
  const tessel::ThemeSetting s = resolve_appearance((*r)->appearance.appearance, (*r)->appearance.accent);
  EXPECT_EQ(appearance_name(s), "dark");
  EXPECT_EQ(accent_name(s), "teal");
}

// Pins the exact bytes: two spaces of indentation, a fixed key order, an empty list on one line
// and no newline after the last brace. A change here changes every saved file.
TEST(SettingsBytes, GoldenLayout) {
  AppSettings s;
  s.appearance = {"dark", "teal"};
  EXPECT_EQ(serialize_settings(s),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"appearance\": {\n"
            "    \"appearance\": \"dark\",\n"
            "    \"accent\": \"teal\"\n"
            "  },\n"
            "  \"locale\": \"En\",\n"
            "  \"chordDisplay\": \"absolute\",\n"
            "  \"followPlayhead\": true,\n"
            "  \"auditionOnEdit\": true,\n"
            "  \"autoSeparateBass\": true,\n"
            "  \"recentFiles\": []\n"
            "}");
  // A missing appearance is still written, as two nulls, so the set of keys stays the same
  // whatever the values are.
  s.appearance = {};
  s.locale = Language::Es;
  s.chord_display = ChordDisplay::Degree;
  s.follow_playhead = false;
  // The quotes inside the first path have to come out escaped, and a list with entries puts each
  // on its own line.
  s.recent_files = {"/music/a \"b\".wav", "/x.mlnproj"};
  EXPECT_EQ(serialize_settings(s),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"appearance\": {\n"
            "    \"appearance\": null,\n"
            "    \"accent\": null\n"
            "  },\n"
            "  \"locale\": \"Es\",\n"
            "  \"chordDisplay\": \"degree\",\n"
            "  \"followPlayhead\": false,\n"
            "  \"auditionOnEdit\": true,\n"
            "  \"autoSeparateBass\": true,\n"
            "  \"recentFiles\": [\n"
            "    \"/music/a \\\"b\\\".wav\",\n"
            "    \"/x.mlnproj\"\n"
            "  ]\n"
            "}");
}

TEST_F(SettingsFile, SaveCreatesTheFolderAndReadsBack) {
  AppSettings s;
  s.appearance = {"system", "graphite"};
  s.locale = Language::Ru;
  s.recent_files = {"/a/b.flac"};
  ASSERT_TRUE(save_settings(s));
  EXPECT_EQ(read_text(path_), serialize_settings(s));
  // The file is published through a temporary one in the same folder, so the listing shows that a
  // successful save leaves none behind.
  EXPECT_EQ(names_in(path_.parent_path()), std::vector<std::string>{"settings.json"});
  auto back = load_settings();
  ASSERT_TRUE(back && back->has_value());
  EXPECT_EQ(**back, s);
}

// Saving writes a temporary file and renames it over the old one, so whichever step fails, a
// reader must still find the complete old content.
TEST_F(SettingsFile, EveryFailedPublishingStepKeepsTheOldFile) {
  write_text(path_, "{\"locale\": \"De\"}");
  const PublishStep steps[] = {PublishStep::CreateTemp, PublishStep::Write, PublishStep::SetMode,
                               PublishStep::Sync,       PublishStep::Close, PublishStep::Rename};
  for (const PublishStep step : steps) {
    // A fresh object for each step, so the list of created files holds only what this save made.
    test::FaultyFileSystem faulty(step);
    auto r = save_settings(AppSettings{}, {.file_system = &faulty});
    ASSERT_FALSE(r) << to_string(step);
    const std::string reason = test::FaultyFileSystem::fault_code().message();
    // The rename failure carries an extra prefix that tells it apart; the other steps report the
    // system's reason alone.
    EXPECT_EQ(r.error().text, step == PublishStep::Rename ? "failed to persist temporary file: " + reason : reason);
    EXPECT_EQ(read_text(path_), "{\"locale\": \"De\"}") << to_string(step);
    EXPECT_EQ(names_in(path_.parent_path()), std::vector<std::string>{"settings.json"}) << to_string(step);
    for (const fs::path& temp : faulty.created) {
      EXPECT_TRUE(temp.filename().string().starts_with(".marrowline-settings-")) << temp;
      // The six X stand for the random part, so the lengths must agree: 21 characters of prefix, 6
      // random and 4 of suffix make 31.
      EXPECT_EQ(temp.filename().string().size(), std::string_view(".marrowline-settings-XXXXXX.tmp").size());
    }
  }
}

// Twenty writes killed half-way: each clears what the one before it left,
// and the next start clears the last, and nothing else of the folder.
TEST_F(SettingsFile, StartUpRemovesWhatKilledWritesLeft) {
  write_text(path_, "{\"locale\": \"De\"}");
  const fs::path folder = path_.parent_path();
  write_text(folder / "updates.json", "{}");
  // Begins like a temporary file but has a further ending, so a clean-up that matched only the
  // start of the name would delete it.
  write_text(folder / ".marrowline-settings-ABCDEF.tmp.keep", "someone's");
  for (int kill = 0; kill < 20; ++kill) {
    ASSERT_TRUE(test::kill_child_mid_work([](const test::StopHere& stop_here) {
      test::FaultyFileSystem stopping;
      // The child stops after the temporary file exists and before its content is written. A
      // killed process runs no clean-up of its own, so the file stays in the folder.
      stopping.before_write = stop_here;
      (void)save_settings(AppSettings{}, {.file_system = &stopping});
    }));
  }
  // Three files that belong here plus one leftover. Without the clean-up at the start of each
  // save, twenty kills would leave 23 names.
  EXPECT_EQ(names_in(folder).size(), 3u + 1u);
  // Loading clears the last leftover as well as reading the file, which is why the folder is
  // listed again after it.
  auto loaded = load_settings();
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->locale, Language::De);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{".marrowline-settings-ABCDEF.tmp.keep", "settings.json",
                                                        "updates.json"}));
}

TEST_F(SettingsFile, FolderThatCannotBeMadeIsASystemError) {
  // A regular file takes the place of a parent folder, so creating the path below it fails. The
  // expected text is built from the error code and does not depend on the wording of the platform.
  write_text(home_ / "config" / "tolvane-software", "a file where the folder goes");
  auto w = save_settings(AppSettings{});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text, std::make_error_code(std::errc::not_a_directory).message());
}

}  // namespace
}  // namespace mln::app

namespace mln::app {
namespace {

// The application's side: a preference change writes the file at once; a
// write that fails keeps the old file and the change for the rest of the run.
TEST(AppSettingsSave, PreferenceChangesWriteTheFileAndSurviveFailures) {
  testing::FakeClock clock;
  testing::make_test_app(clock);  // the test's own configuration folder
  const auto path = settings_file_path();
  ASSERT_TRUE(path);
  fs::remove(*path);  // whatever an earlier test of this program left
  // Built after the file is removed, so it starts from the defaults and the toggles below have a
  // known starting point.
  auto app = testing::make_test_app(clock);
  apply_action(*app, actions::ToggleAuditionOnEdit{});
  EXPECT_EQ(read_text(*path), serialize_settings(app->settings));
  EXPECT_FALSE(app->settings.audition_on_edit);
  // No file was loaded, yet the saved appearance has explicit words and not nulls: a save writes
  // the theme in use.
  EXPECT_EQ(app->settings.appearance, (AppearanceSettings{"dark", "teal"}));
  const std::string saved = read_text(*path);

  for (const PublishStep step : {PublishStep::CreateTemp, PublishStep::Write, PublishStep::Sync, PublishStep::Rename}) {
    test::FaultyFileSystem faulty(step);
    // The application only borrows this pointer, and faulty ends with the loop body. It is
    // replaced at the top of each round and cleared after the loop, before anything saves again.
    app->settings_file_system = &faulty;
    const bool before = app->settings.auto_separate_bass;
    const std::size_t toasts = app->toasts.size();
    apply_action(*app, actions::ToggleAutoSeparate{});
    // The new value stays in memory although the write failed, so the setting flips in every round
    // while the file keeps its first content.
    EXPECT_EQ(app->settings.auto_separate_bass, !before) << to_string(step);
    EXPECT_EQ(read_text(*path), saved) << to_string(step);
    EXPECT_EQ(names_in(path->parent_path()), std::vector<std::string>{"settings.json"}) << to_string(step);
    // Told, with the reason, on every failed change.
    ASSERT_EQ(app->toasts.size(), toasts + 1) << to_string(step);
    EXPECT_EQ(app->toasts.back().level, ToastLevel::Error);
    const std::string reason = test::FaultyFileSystem::fault_code().message();
    EXPECT_EQ(app->toasts.back().text,
              "Settings could not be saved: " +
                  (step == PublishStep::Rename ? "failed to persist temporary file: " + reason : reason));
  }
  app->settings_file_system = nullptr;
  apply_action(*app, actions::SetLanguage{Language::Es});
  SettingsLoad back = load_settings();
  ASSERT_TRUE(back && back->has_value());
  // A save writes the whole settings and not just the changed one, so the file catches up with
  // memory as soon as one write succeeds.
  EXPECT_EQ(**back, app->settings);
  EXPECT_EQ((*back)->locale, Language::Es);
  fs::remove(*path);  // later tests of this program start from the defaults
}

// A file that cannot be used is not lost: the start-up warning names the
// copy it will be kept as, and the first change moves it there, bytes
// unchanged, before a valid new file takes its place.
TEST(AppSettingsSave, AnUnusableFileIsKeptAsideBeforeTheFirstSave) {
  testing::FakeClock clock;
  testing::make_test_app(clock);  // the test's own configuration folder
  const auto path = settings_file_path();
  ASSERT_TRUE(path);
  const fs::path folder = path->parent_path();
  // The bytes and mode to put on disk, and how the start-up warning must begin. The label only
  // names the case in a failure.
  struct Case {
    const char* what;
    std::string bytes;
    mode_t mode;
    std::string_view warning;
  };
  // The large case is well-formed JSON with 2 << 20, or 2097152, letters in one string, so it is
  // the size that makes it unusable. It is reported as a read error, as is the bad encoding.
  std::vector<Case> cases = {
      {"garbage", "not json at all {", 0644, "Settings file is malformed: "},
      {"not UTF-8", "{\"recentFiles\": [\"\xff\"]}", 0644, "Could not read settings: "},
      {"2 MiB", "{\"recentFiles\": [\"" + std::string(2 << 20, 'a') + "\"]}", 0644, "Could not read settings: "},
  };
  // Root may read a file whatever its mode, so for that user this case would load normally and the
  // expectations would not hold.
  if (::geteuid() != 0) cases.push_back({"mode 000", "{\"locale\": \"De\"}", 0000, "Could not read settings: "});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the copy kept in the previous round, which would otherwise show up in the listing at
    // the end of this one.
    fs::remove_all(folder);
    write_text(*path, c.bytes);
    ::chmod(path->c_str(), c.mode);
    auto app = testing::make_test_app(clock);
    ASSERT_TRUE(app->settings_kept_as);
    // Copied now, because the field is cleared once the move has happened. At this point it is
    // only a plan: the name ends in eight digits, a hyphen and six digits.
    const fs::path kept = *app->settings_kept_as;
    EXPECT_EQ(kept.parent_path(), folder);
    EXPECT_TRUE(std::regex_match(kept.filename().string(), std::regex(R"(settings\.json\.bad-\d{8}-\d{6})")))
        << kept;
    ASSERT_EQ(app->toasts.size(), 1u);
    EXPECT_EQ(app->toasts[0].level, ToastLevel::Warning);
    EXPECT_TRUE(app->toasts[0].text.starts_with(c.warning)) << app->toasts[0].text;
    EXPECT_TRUE(app->toasts[0].text.ends_with(
        fmt::format(". The old file will be kept as {} at the next change.", kept.filename().string())))
        << app->toasts[0].text;
    // The reason and the note are joined with a full stop, so a reason that already ends in one
    // must not produce two.
    EXPECT_EQ(app->toasts[0].text.find(".."), std::string::npos) << app->toasts[0].text;
    EXPECT_FALSE(fs::exists(kept)) << "nothing moves before a change";

    // This first change triggers the move and then the save, in that order; saving first would
    // overwrite the bytes that are to be kept.
    apply_action(*app, actions::ToggleFollowPlayhead{});
    ::chmod(kept.c_str(), 0644);
    // The mode is opened up just before, since the copy from the mode 000 case may not be readable
    // otherwise.
    EXPECT_EQ(read_text(kept), c.bytes);
    SettingsLoad back = load_settings();
    ASSERT_TRUE(back && back->has_value());
    EXPECT_EQ(**back, app->settings);
    // Clearing the plan is what stops the next save from setting the new, valid file aside as
    // well.
    EXPECT_FALSE(app->settings_kept_as);
    apply_action(*app, actions::ToggleFollowPlayhead{});  // later saves only replace the new file
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"settings.json", kept.filename().string()}));
  }

  // An earlier copy of the same second is not replaced.
  fs::remove_all(folder);
  write_text(*path, "first bad");
  auto first = testing::make_test_app(clock);
  ASSERT_TRUE(first->settings_kept_as);
  const fs::path earlier = *first->settings_kept_as;
  // Put there after the start, so the planned name is free when it is chosen and taken when it is
  // used. The move has to look again and picks the same name with -2 at the end.
  write_text(earlier, "older copy");
  apply_action(*first, actions::ToggleFollowPlayhead{});
  EXPECT_EQ(read_text(earlier), "older copy");
  EXPECT_EQ(read_text(earlier.string() + "-2"), "first bad");

  // A folder in the file's place is not moved: saving fails, with a toast.
  fs::remove_all(folder);
  // A directory cannot be loaded, so the start warns, but no plan to keep it is made.
  fs::create_directories(*path);
  auto blocked = testing::make_test_app(clock);
  EXPECT_FALSE(blocked->settings_kept_as);
  ASSERT_EQ(blocked->toasts.size(), 1u);
  // The save goes as far as the rename, which cannot put a file over a directory, hence the prefix
  // in the second toast.
  apply_action(*blocked, actions::ToggleFollowPlayhead{});
  ASSERT_EQ(blocked->toasts.size(), 2u);
  EXPECT_EQ(blocked->toasts[1].level, ToastLevel::Error);
  EXPECT_TRUE(blocked->toasts[1].text.starts_with("Settings could not be saved: failed to persist temporary file: "))
      << blocked->toasts[1].text;
  fs::remove_all(folder);
}

// The settings path of the test's own configuration folder, made empty.
std::optional<fs::path> empty_settings_folder(testing::FakeClock& clock) {
  testing::make_test_app(clock);
  auto path = settings_file_path();
  // Removes the folder itself and not just its contents, so callers have to create it again.
  // write_text does that on the way; the link test does it by hand.
  if (path) fs::remove_all(path->parent_path());
  return path;
}

// Two copies started together on an unusable file both plan to set it
// aside; the second finds the first one's good file at its own first save
// and replaces it instead of labelling it bad.
TEST(AppSettingsSave, OnlyAFileStillUnusableAtTheSaveIsSetAside) {
  testing::FakeClock clock;
  const auto path = empty_settings_folder(clock);
  ASSERT_TRUE(path);
  const fs::path folder = path->parent_path();
  write_text(*path, "{\"recentFiles\": [\"\xff\"]}");
  auto first = testing::make_test_app(clock);
  // Must start before the first one saves, so that both have seen the bad file and both hold a
  // plan.
  auto second = testing::make_test_app(clock);
  ASSERT_TRUE(first->settings_kept_as && second->settings_kept_as);
  const fs::path kept = *first->settings_kept_as;

  apply_action(*first, actions::ToggleFollowPlayhead{});
  EXPECT_EQ(read_text(kept), "{\"recentFiles\": [\"\xff\"]}");
  // The file is examined again at the moment of the save. It is valid by now, so the plan is
  // dropped and the file replaced in the ordinary way.
  apply_action(*second, actions::ToggleAuditionOnEdit{});
  EXPECT_FALSE(second->settings_kept_as);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"settings.json", kept.filename().string()}));
  SettingsLoad survivor = load_settings();
  ASSERT_TRUE(survivor && survivor->has_value());
  // The last save wins as a whole: the file holds the second application's settings, not a merge
  // of the two.
  EXPECT_EQ(**survivor, second->settings);

  // A file made unusable again before the second copy's save is its to set aside.
  fs::remove_all(folder);
  write_text(*path, "still bad");
  auto third = testing::make_test_app(clock);
  ASSERT_TRUE(third->settings_kept_as);
  const fs::path third_kept = *third->settings_kept_as;
  // Changed after the plan was made. What is set aside is the file found at the save, under the
  // name chosen at the start.
  write_text(*path, "bad in another way");
  apply_action(*third, actions::ToggleFollowPlayhead{});
  EXPECT_EQ(read_text(third_kept), "bad in another way");
  fs::remove_all(folder);
}

// settings.json kept as a link (into a dotfiles folder, say) stays a link:
// saves write the file behind it, and an unusable one is set aside there.
TEST(AppSettingsSave, ALinkedSettingsFileStaysALink) {
  testing::FakeClock clock;
  const auto path = empty_settings_folder(clock);
  ASSERT_TRUE(path);
  const fs::path folder = path->parent_path();
  fs::create_directories(folder);
  test::TempDir dotfiles;
  write_text(dotfiles / "marrowline.json", "{}");
  // A rename onto this path would replace the link itself, so a save has to find the target first
  // and publish next to it.
  fs::create_symlink(dotfiles / "marrowline.json", *path);
  auto app = testing::make_test_app(clock);
  EXPECT_TRUE(app->toasts.empty());
  apply_action(*app, actions::ToggleFollowPlayhead{});
  EXPECT_TRUE(fs::is_symlink(*path));
  EXPECT_EQ(read_text(dotfiles / "marrowline.json"), serialize_settings(app->settings));

  write_text(dotfiles / "marrowline.json", "not json");
  auto bad = testing::make_test_app(clock);
  ASSERT_TRUE(bad->settings_kept_as);
  const fs::path kept = *bad->settings_kept_as;
  // The copy goes beside the real file and takes its name from it, so the folder with the link
  // gains nothing.
  EXPECT_EQ(kept.parent_path(), dotfiles.path());
  EXPECT_TRUE(kept.filename().string().starts_with("marrowline.json.bad-")) << kept;
  apply_action(*bad, actions::ToggleFollowPlayhead{});
  EXPECT_TRUE(fs::is_symlink(*path));
  EXPECT_EQ(read_text(kept), "not json");
  EXPECT_EQ(read_text(dotfiles / "marrowline.json"), serialize_settings(bad->settings));
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(names_in(dotfiles.path()).size(), 2u);

  // A loop of links fails the save with the system's words; nothing is written.
  fs::remove(*path);
  // The link names itself in its own folder, so following it never reaches a file and the system
  // gives up with an error.
  fs::create_symlink("settings.json", *path);
  apply_action(*bad, actions::ToggleFollowPlayhead{});
  ASSERT_FALSE(bad->toasts.empty());
  EXPECT_EQ(bad->toasts.back().text, "Settings could not be saved: Too many levels of symbolic links");
  fs::remove_all(folder);
}

// The separator depends on the language and on how the reason ends: a full stop and a space in
// English and German, the full-width stop with no space in Chinese and Japanese, and just a space
// when an English reason already has its stop.
TEST(AppSettingsSave, TheWarningsReasonAndNoteAreTwoSentences) {
  const struct {
    Language language;
    std::string_view reason;
    std::string_view joined;
  } cases[] = {
      {Language::En, "stream did not contain valid UTF-8", "stream did not contain valid UTF-8. Note."},
      {Language::En, "a reason that ends one.", "a reason that ends one. Note."},
      {Language::ZhCn, "stream did not contain valid UTF-8", "stream did not contain valid UTF-8。Note."},
      {Language::Ja, "x", "x。Note."},
      {Language::De, "x", "x. Note."},
  };
  for (const auto& c : cases) EXPECT_EQ(join_settings_sentences(c.language, c.reason, "Note."), c.joined);
}

TEST(AppSettingsSave, TheNewTextsHaveTheirPlaceInEveryLanguage) {
  for (const std::string_view key : {"settings.save_failed", "settings.bad_file_kept"}) {
    // The ten languages are numbered 0 to 9. A text equal to its key would mean that the catalogue
    // has no entry for it.
    for (std::uint8_t language = 0; language < 10; ++language) {
      const std::string_view text = app_text(language, key);
      EXPECT_NE(text, key) << int{language};
      // First and last position agree when there is one placeholder, but also when there is none.
      // The next check covers the second case, since the inserted X must appear in the result.
      EXPECT_EQ(text.find("{}"), text.rfind("{}")) << text;
      // The format string is only known at run time, so it needs fmt::runtime to get past the
      // compile-time check.
      EXPECT_NE(fmt::format(fmt::runtime(text), "X").find('X'), std::string::npos) << text;
    }
  }
}

TEST(AppSettingsSave, StartUpReadsTheFileAndWarnsOnlyWhenItIsBad) {
  testing::FakeClock clock;
  testing::make_test_app(clock);  // the test's own configuration folder
  const auto path = settings_file_path();
  ASSERT_TRUE(path);
  // An empty object is a valid file with every key left out, so it gives the defaults without a
  // warning.
  write_text(*path, "{}");
  EXPECT_TRUE(testing::make_test_app(clock)->toasts.empty());

  // Other spellings of known words are accepted silently and leave the file as it is; only the
  // next save writes them as light and amber.
  write_text(*path, R"({"appearance": {"appearance": " LIGHT ", "accent": "ORANGE"}, "locale": "Ja"})");
  auto styled = testing::make_test_app(clock);
  EXPECT_TRUE(styled->toasts.empty());
  EXPECT_EQ(styled->settings.locale, Language::Ja);
  EXPECT_EQ(styled->theme_setting, resolve_appearance("light", "amber"));
  apply_action(*styled, actions::ToggleFollowPlayhead{});
  EXPECT_NE(read_text(*path).find("\"appearance\": \"light\",\n    \"accent\": \"amber\""), std::string::npos);

  write_text(*path, R"({"locale": "en", "recentFiles": ["/a.wav"]})");
  auto bad = testing::make_test_app(clock);
  ASSERT_EQ(bad->toasts.size(), 1u);
  EXPECT_EQ(bad->toasts[0].level, ToastLevel::Warning);
  EXPECT_TRUE(bad->toasts[0].text.starts_with("Settings file is malformed: unknown variant `en`"));
  // The list in the file is valid in itself, but the bad locale rejects everything, so nothing of
  // it reaches the application.
  EXPECT_TRUE(bad->settings.recent_files.empty());
  fs::remove(*path);
}

}  // namespace
}  // namespace mln::app
