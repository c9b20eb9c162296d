#include "kit/update/desktop_open.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kit/update/update_download.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::update {
namespace {

namespace fs = std::filesystem;

// Fake desktop programs on a PATH of their own: each writes its arguments,
// one a line, to <name>.args and exits with the given status.
class DesktopTest : public ::testing::Test {
 protected:
  DesktopTest() : path_env_("PATH", (dir_ / "bin").string()) { fs::create_directories(dir_ / "bin"); }

  void fake(const std::string& name, int status) {
    const fs::path script = dir_ / "bin" / name;
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                          << (dir_ / (name + ".tmp")).string() << "\n/bin/mv " << (dir_ / (name + ".tmp")).string()
                          << " " << (dir_ / (name + ".args")).string() << "\nexit " << status << "\n";
    ::chmod(script.c_str(), 0755);
  }

  // What the program was called with, once it ran (waits up to 5 s).
  std::optional<std::string> args_of(const std::string& name) {
    const fs::path file = dir_ / (name + ".args");
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(file)) return std::nullopt;
    return test::read_file_text(file);
  }

  test::TempDir dir_;
  test::ScopedEnv path_env_;
};

TEST(FileUri, EscapesAllButUnreservedBytes) {
  EXPECT_EQ(file_uri_for_path("/tmp/a b/ü.AppImage"), "file:///tmp/a%20b/%C3%BC.AppImage");
  EXPECT_EQ(file_uri_for_path("/x/A-z_0.9~'%"), "file:///x/A-z_0.9~%27%25");
}

TEST(XdgOpenCommand, OpensThePathOrItsFolder) {
  EXPECT_EQ(*xdg_open_command("/tmp/a b/f.AppImage", DesktopMode::Open),
            (DesktopCommand{"xdg-open", {"/tmp/a b/f.AppImage"}}));
  EXPECT_EQ(*xdg_open_command("/tmp/a b/f.AppImage", DesktopMode::Reveal),
            (DesktopCommand{"xdg-open", {"/tmp/a b"}}));
  EXPECT_EQ(xdg_open_command("/", DesktopMode::Reveal).error().text, no_parent_dir_text);
  EXPECT_EQ(xdg_open_command("-f", DesktopMode::Open).error().text, relative_desktop_path_text);
  EXPECT_EQ(desktop_mode_name(DesktopMode::Open), "open");
  EXPECT_EQ(desktop_mode_name(DesktopMode::Reveal), "reveal");
}

TEST_F(DesktopTest, RevealAsksTheFileManager) {
  fake("gdbus", 0);
  fake("xdg-open", 0);
  ASSERT_TRUE(open_or_reveal_path("/tmp/a b/ü.AppImage", DesktopMode::Reveal));
  EXPECT_EQ(args_of("gdbus"),
            "call\n--session\n--dest\norg.freedesktop.FileManager1\n--object-path\n/org/freedesktop/FileManager1\n"
            "--method\norg.freedesktop.FileManager1.ShowItems\n['file:///tmp/a%20b/%C3%BC.AppImage']\n\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(dir_ / "xdg-open.args"));
}

TEST_F(DesktopTest, RevealFallsBackToOpeningTheFolder) {
  fake("gdbus", 1);
  fake("xdg-open", 0);
  ASSERT_TRUE(open_or_reveal_path("/tmp/a b/ü.AppImage", DesktopMode::Reveal));
  EXPECT_EQ(args_of("xdg-open"), "/tmp/a b\n");
  EXPECT_EQ(open_or_reveal_path("/", DesktopMode::Reveal).error().text, no_parent_dir_text);
}

TEST_F(DesktopTest, WithoutXdgOpenOpenFailsAndRevealStillStarts) {
  EXPECT_TRUE(open_or_reveal_path("/tmp/f.AppImage", DesktopMode::Reveal));
  const auto opened = open_or_reveal_path("/tmp/f.AppImage", DesktopMode::Open);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, "No such file or directory");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the reveal thread has given up
  fake("xdg-open", 3);  // its exit status is not looked at
  EXPECT_TRUE(open_or_reveal_path("/tmp/f.AppImage", DesktopMode::Open));
  EXPECT_EQ(args_of("xdg-open"), "/tmp/f.AppImage\n");
}

TEST_F(DesktopTest, RevealUpdateFileChecksThePathFirst) {
  fake("gdbus", 0);
  const fs::path file = dir_ / "sub/../installer.AppImage";
  fs::create_directories(dir_ / "sub");
  std::ofstream(dir_ / "installer.AppImage") << "x";
  EXPECT_TRUE(reveal_update_file(DesktopMode::Reveal, file));
  EXPECT_NE(args_of("gdbus")->find(file_uri_for_path(fs::canonical(file))), std::string::npos);

  EXPECT_EQ(reveal_update_file(DesktopMode::Reveal, dir_ / "missing").error().message(),
            "desktop delivery path does not exist: " + (dir_ / "missing").string());
  EXPECT_EQ(reveal_update_file(DesktopMode::Reveal, dir_.path()).error().message(),
            "desktop delivery path is not a file: " + dir_.path().string());
  const auto failed = reveal_update_file(DesktopMode::Open, file);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "could not open desktop delivery " + fs::canonical(file).string() +
                                          ": No such file or directory");
}

}  // namespace
}  // namespace mln::update
