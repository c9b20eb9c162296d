// The file dialogs: the seven requests, file URIs, the portal client against
// a fake portal on a private bus, and the zenity fallback.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "app/state/detail/file_uri.hpp"
#include "app/state/detail/zenity_file_chooser.hpp"
#include "app/state/file_dialogs.hpp"
#include "core/base/log.hpp"
#include "tests/support/fake_file_portal.hpp"
#include "tests/support/private_session_bus.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::app {
namespace {

using std::filesystem::path;

test::FakePortalAnswer chosen(std::string uri, std::optional<std::string> forged = std::nullopt) {
  test::FakePortalAnswer a;
  a.uris = {std::move(uri)};
  a.forged_uri = std::move(forged);
  return a;
}

test::FakePortalAnswer ended(std::uint32_t response) {
  test::FakePortalAnswer a;
  a.response = response;
  return a;
}

class RecordingChooser final : public FileChooser {
 public:
  FileChoice choose(const FileDialogRequest& request) override {
    requests.push_back(request);
    return std::optional<path>{};
  }
  std::vector<FileDialogRequest> requests;
};

TEST(FileDialogs, SevenDialogsHandTheirTitlesFiltersAndNames) {
  RecordingChooser c;
  (void)pick_audio_file(c);
  (void)pick_project_file(c);
  (void)pick_project_save_path(c, "a.mlnproj");
  (void)pick_pdf_save_path(c, "a-tab.pdf");
  (void)pick_wav_save_path(c, "Export Isolated Bass WAV", "a-bass.wav");
  (void)pick_midi_save_path(c, "a.mid");
  (void)pick_text_save_path(c, "a-tab.txt");
  using K = FileDialogKind;
  const std::vector<FileDialogRequest> expected{
      {K::Open, "Open Audio File", {"Audio", {"mp3", "wav", "flac", "m4a", "ogg"}}, ""},
      {K::Open, "Open Marrowline Project", {"Marrowline Project", {"mlnproj", "json"}}, ""},
      {K::Save, "Save Marrowline Project", {"Marrowline Project", {"mlnproj"}}, "a.mlnproj"},
      {K::Save, "Export Bass Tablature PDF", {"PDF Document", {"pdf"}}, "a-tab.pdf"},
      {K::Save, "Export Isolated Bass WAV", {"WAV Audio", {"wav"}}, "a-bass.wav"},
      {K::Save, "Export MIDI Bass Track", {"MIDI File", {"mid", "midi"}}, "a.mid"},
      {K::Save, "Export Plain Text Review", {"Text File", {"txt"}}, "a-tab.txt"},
  };
  EXPECT_EQ(c.requests, expected);
  EXPECT_EQ(filter_globs(expected[5].filter), (std::vector<std::string>{"*.mid", "*.MID", "*.midi", "*.MIDI"}));
}

TEST(FileUri, OnlyLocalFileUrisGiveExactBytes) {
  struct Case {
    std::string uri;
    std::optional<std::string> bytes;
  };
  const std::vector<Case> cases{
      {"file:///tmp/a%20b/%C3%BC.wav", "/tmp/a b/\xC3\xBC.wav"},
      {"file://localhost/x.wav", "/x.wav"},
      {"FILE://LOCALHOST/x", "/x"},
      {"file:///raw/%FF%fe", "/raw/\xFF\xFE"},
      {"https://example.org/x.wav", std::nullopt},
      {"file://other-host/x.wav", std::nullopt},
      {"file:relative.wav", std::nullopt},
      {"file:///bad%2", std::nullopt},
      {"file:///bad%zz", std::nullopt},
      {"file:///nul%00byte", std::nullopt},
      {"file:///a?query", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = detail::path_from_file_uri(c.uri);
    ASSERT_EQ(got.has_value(), c.bytes.has_value()) << c.uri;
    if (got) {
      EXPECT_EQ(got->native(), *c.bytes) << c.uri;
    }
  }
}

// A fake zenity first on PATH that writes its arguments, one a line, and
// answers with `output` and `exit_code`.
void write_fake_zenity(const path& dir, std::string_view output, int exit_code) {
  const path script = dir / "zenity";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / "args").string()
                        << "'\nprintf '%s\\n' '" << output << "'\nexit " << exit_code << "\n";
  ::chmod(script.c_str(), 0755);
}

std::vector<std::string> recorded_args(const path& dir) {
  std::ifstream in(dir / "args");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ZenityFallback : public ::testing::Test {
 protected:
  test::TempDir bin_;
  test::ScopedEnv no_bus_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  test::ScopedEnv path_{"PATH", bin_.path().string()};
  DesktopFileChooser chooser_;
};

TEST_F(ZenityFallback, SaveDialogGetsTheArgumentVector) {
  write_fake_zenity(bin_.path(), "/tmp/out dir/Bass-Line--take-2.mlnproj", 0);
  const FileChoice got = pick_project_save_path(chooser_, "Bass-Line--take-2.mlnproj");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(**got, path("/tmp/out dir/Bass-Line--take-2.mlnproj"));
  EXPECT_EQ(recorded_args(bin_.path()),
            (std::vector<std::string>{"--file-selection", "--title=Save Marrowline Project", "--save",
                                      "--confirm-overwrite", "--filename=Bass-Line--take-2.mlnproj",
                                      "--file-filter=Marrowline Project | *.mlnproj *.MLNPROJ"}));
}

TEST_F(ZenityFallback, OpenDialogAndCancel) {
  write_fake_zenity(bin_.path(), "", 1);
  const FileChoice got = pick_audio_file(chooser_);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->has_value());
  EXPECT_EQ(recorded_args(bin_.path()),
            (std::vector<std::string>{"--file-selection", "--title=Open Audio File",
                                      "--file-filter=Audio | *.mp3 *.MP3 *.wav *.WAV *.flac *.FLAC *.m4a *.M4A "
                                      "*.ogg *.OGG"}));
}

// Attached to the main window, the chooser stays above it and modal.
TEST_F(ZenityFallback, TheChooserIsAttachedToTheMainWindow) {
  const path script = bin_.path() / "zenity";
  std::ofstream(script) << "#!/bin/sh\nif [ \"$1\" = --help-general ]; then\n"
                        << "  echo '  --attach=WINDOW   Set the parent window to attach to'; exit 0\nfi\n"
                        << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (bin_.path() / "args").string()
                        << "'\nexit 1\n";
  ::chmod(script.c_str(), 0755);
  chooser_.set_parent_window("x11:1a2b");
  const FileChoice got = pick_audio_file(chooser_);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->has_value());
  const std::vector<std::string> args = recorded_args(bin_.path());
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[2], "--modal");
  EXPECT_EQ(args[3], "--attach=6699");
}

TEST(ZenityParent, OnlyAnX11HandleNamesAWindow) {
  EXPECT_EQ(detail::x11_window_id("x11:1a2b"), 0x1a2bu);
  for (const std::string_view handle : {"", "x11:", "x11:0", "x11:1a2g", "wayland:1a2b", "x11:-1"}) {
    EXPECT_FALSE(detail::x11_window_id(handle).has_value()) << handle;
  }
}

TEST_F(ZenityFallback, NeitherPortalNorZenityIsAnError) {
  const FileChoice got = pick_audio_file(chooser_);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, kNoFileChooserText);
}

class PortalChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.running()) GTEST_SKIP() << "dbus-daemon could not be started";
    chooser_.set_parent_window("x11:1a2b");
  }

  test::PrivateSessionBus bus_;
  test::ScopedEnv address_{"DBUS_SESSION_BUS_ADDRESS", bus_.address()};
  test::TempDir empty_bin_;
  test::ScopedEnv path_{"PATH", empty_bin_.path().string()};  // no zenity to fall back to
  DesktopFileChooser chooser_;
};

TEST_F(PortalChooser, ChosenFileComesBackByteExact) {
  test::FakeFilePortal portal(bus_.address(), chosen("file:///tmp/a%20b/%C3%BC.wav"));
  ASSERT_TRUE(portal.ready());
  const FileChoice got = pick_audio_file(chooser_);
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->native(), "/tmp/a b/\xC3\xBC.wav");
  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "OpenFile");
  EXPECT_EQ(calls[0].parent_window, "x11:1a2b");
  EXPECT_TRUE(calls[0].modal);
  EXPECT_FALSE(calls[0].handle_token.empty());
  EXPECT_FALSE(calls[0].current_name.has_value());
}

TEST_F(PortalChooser, SaveSeesTitleFilterAndCurrentName) {
  test::FakeFilePortal portal(bus_.address(), chosen("file:///home/u/Bass-Line--take-2.mlnproj"));
  ASSERT_TRUE(portal.ready());
  const FileChoice got = pick_project_save_path(chooser_, "Bass-Line--take-2.mlnproj");
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ(**got, path("/home/u/Bass-Line--take-2.mlnproj"));
  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "SaveFile");
  EXPECT_EQ(calls[0].title, "Save Marrowline Project");
  EXPECT_EQ(calls[0].filter_name, "Marrowline Project");
  EXPECT_EQ(calls[0].globs, (std::vector<std::string>{"*.mlnproj", "*.MLNPROJ"}));
  EXPECT_EQ(calls[0].current_name, "Bass-Line--take-2.mlnproj");
}

TEST_F(PortalChooser, CancelEndedAndForeignAnswersGiveNothing) {
  struct Case {
    test::FakePortalAnswer answer;
    const char* log_fragment;
  };
  const std::vector<Case> cases{
      {ended(1), nullptr},
      {ended(2), "response 2"},
      {chosen("https://example.org/x.wav"), "not a local file"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    test::FakeFilePortal portal(bus_.address(), c.answer);
    ASSERT_TRUE(portal.ready());
    const FileChoice got = pick_audio_file(chooser_);
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());
    if (c.log_fragment) {
      EXPECT_TRUE(log.contains("file-dialog", c.log_fragment)) << c.log_fragment;
    }
  }
}

TEST_F(PortalChooser, AnswerFromAnotherPeerIsIgnored) {
  test::FakeFilePortal portal(bus_.address(), chosen("file:///real.wav", "file:///forged.wav"));
  ASSERT_TRUE(portal.ready());
  const FileChoice got = pick_audio_file(chooser_);
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ(**got, path("/real.wav"));
}

TEST_F(PortalChooser, PortalLeavingTheBusEndsTheWait) {
  test::FakeFilePortal portal(bus_.address(), test::FakePortalAnswer{test::FakePortalAnswer::Kind::LeaveBus, 0, {}, {}});
  ASSERT_TRUE(portal.ready());
  const auto start = std::chrono::steady_clock::now();
  const FileChoice got = pick_audio_file(chooser_);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->has_value());
  EXPECT_LT(waited, std::chrono::seconds(1));
}

TEST_F(PortalChooser, BusWithoutPortalFallsBackToZenity) {
  write_fake_zenity(empty_bin_.path(), "/tmp/picked.wav", 0);
  const FileChoice got = pick_audio_file(chooser_);
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ(**got, path("/tmp/picked.wav"));
}

}  // namespace
}  // namespace mln::app
