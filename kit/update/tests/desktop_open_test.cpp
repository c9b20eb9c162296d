#include "kit/update/desktop_open.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "kit/update/update_download.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::update {
namespace {

namespace fs = std::filesystem;

// The fake programs' folder, this process's PATH. The reveal and opener
// threads are detached and read the environment when they spawn, so PATH is
// set once, before the first of them, and never again; these cases have a
// test program of their own for that.
const fs::path& fake_bin() {
  static const test::TempDir dir;
  [[maybe_unused]] static const int set = [&] {
    // The first thread makes the runtime start any helper of its own
    // (ThreadSanitizer keeps one), so no case takes it for a desktop thread.
    std::thread([] {}).join();
    return ::setenv("PATH", dir.path().c_str(), 1);
  }();
  return dir.path();
}

// The ids of this process's threads.
std::set<std::string> thread_ids() {
  std::set<std::string> ids;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) ids.insert(task.path().filename().string());
  return ids;
}

// Fake desktop programs on PATH: each writes its arguments, one a line, to
// <name>.args and exits with the given status. A case ends only after the
// threads it started, so none of them outlives its fakes or meets the next case.
class DesktopTest : public ::testing::Test {
 protected:
  DesktopTest() {
    for (const auto& program : fs::directory_iterator(bin_)) fs::remove(program.path());
  }
  ~DesktopTest() override { wait_for_desktop_threads(); }

  void fake(const std::string& name, int status) {
    const fs::path script = bin_ / name;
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

  // Waits up to 10 s for the threads started since the fixture was made to end.
  void wait_for_desktop_threads() {
    for (int i = 0; i < 1000; ++i) {
      if (std::ranges::includes(threads_before_, thread_ids())) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "a desktop thread is still running";
  }

  const fs::path& bin_ = fake_bin();  // before the snapshot, which must see the runtime's helper
  const std::set<std::string> threads_before_ = thread_ids();
  test::TempDir dir_;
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
  wait_for_desktop_threads();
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
  wait_for_desktop_threads();  // the reveal has given up before xdg-open exists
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
