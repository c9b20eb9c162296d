/*
 * Tests finding the installed AppImage, opening AppImage files and replacing the installed one
 * with a staged build. The fixture lays out an installed file, a staged download and a program
 * path inside a mount directory, and points APPIMAGE and APPDIR at them. Install tests take an
 * identity from detect_appimage_for and pass it to install_staged_update with a record that
 * record_of makes from the staged bytes. Refusals are checked by their text and by what remains on
 * disk.
 */
#include "kit/update/appimage_install.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/sha256.hpp"
#include "kit/update/staged_file.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/forked_lock_holder.hpp"
#include "tests/support/killed_child.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::update {
namespace {

namespace fs = std::filesystem;

// The ELF magic, four bytes, the type-2 marker and a payload.
std::string synthetic_appimage(std::string_view payload) {
  // The length is given because the literal holds a zero byte, at which a plain conversion would
  // stop: 4 + 4 + 3 = 11. The literal is split since E and A are hex digits and would join the
  // escape before them.
  return std::string("\x7f" "ELF\x02\x01\x01\x00" "AI\x02", 11) + std::string(payload);
}

Download record_of(const std::string& bytes) {
  Download d;
  d.version = "2.0.1";
  d.size = bytes.size();
  d.sha256 = sha256_hex(bytes);
  return d;
}

std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(".tmp")) names.push_back(e.path().filename());
  }
  return names;
}

class InstallTest : public ::testing::Test {
 protected:
  InstallTest()
      : installed_(dir_ / "apps/Marrowline.AppImage"),
        staged_(dir_ / "cache/marrowline-2.0.1-linux-x64.AppImage"),
        exe_(dir_ / "mount/usr/bin/marrowline"),
        appimage_env_("APPIMAGE", installed_.string()),
        appdir_env_("APPDIR", (dir_ / "mount").string()) {
    // Mode 0751, set next, is unusual enough that keeping it cannot be mistaken for a default.
    test::write_file_text(installed_, synthetic_appimage("old build"));
    ::chmod(installed_.c_str(), 0751);
    test::write_file_text(staged_, new_bytes_);
    test::write_file_text(exe_, "");
  }

  test::TempDir dir_;
  fs::path installed_, staged_, exe_;
  test::ScopedEnv appimage_env_, appdir_env_;
  const std::string new_bytes_ = synthetic_appimage(std::string(200000, 'n'));
};

// An install killed while it copies leaves its hidden copy beside the
// AppImage; the next start and the next install remove it, and leave other
// programs' temporary files alone.
TEST_F(InstallTest, KilledInstallsLeaveNoCopyBehind) {
  const fs::path apps = installed_.parent_path();
  test::write_file_text(apps / ".tmpABCDEF", "another program's");
  // The child stops half-way, after 100005 of 200011 bytes, and is killed there, so the StagedFile
  // destructor does not run and its copy stays.
  const auto kill_mid_copy = [&] {
    return test::kill_child_mid_work([&](const test::StopHere& stop_here) {
      auto copy = StagedFile::create(apps, install_temporary);
      if (!copy) return;
      (void)copy->write_all(std::as_bytes(std::span(new_bytes_.data(), new_bytes_.size() / 2)));
      stop_here();
    });
  };
  ASSERT_TRUE(kill_mid_copy());
  ASSERT_EQ(temporaries(apps).size(), 2u);
  // Detection itself sweeps the abandoned copy. ".tmpABCDEF" has the prefix and six characters but
  // not the install suffix, so it stays.
  const auto identity = detect_appimage_for(exe_);
  ASSERT_TRUE(identity);
  EXPECT_EQ(temporaries(apps), std::vector<std::string>{".tmpABCDEF"});

  ASSERT_TRUE(kill_mid_copy());
  ASSERT_EQ(temporaries(apps).size(), 2u);
  // No detection runs after the second kill, so here the install has to do the sweep.
  const auto done = install_staged_update(identity, staged_, record_of(new_bytes_));
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(test::read_file_text(installed_), new_bytes_);
  EXPECT_EQ(temporaries(apps), std::vector<std::string>{".tmpABCDEF"});
  EXPECT_EQ(test::read_file_text(apps / ".tmpABCDEF"), "another program's");
}

TEST_F(InstallTest, ReplacesTheAppImageKeepingItsMode) {
  const auto identity = detect_appimage_for(exe_);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->path, installed_.string());
  const auto done = install_staged_update(identity, staged_, record_of(new_bytes_));
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(test::read_file_text(installed_), new_bytes_);
  EXPECT_EQ(fs::status(installed_).permissions(), static_cast<fs::perms>(0751));
  EXPECT_TRUE(temporaries(installed_.parent_path()).empty());
  EXPECT_TRUE(fs::exists(staged_));
}

TEST_F(InstallTest, IdentityOnlyFromAnInstalledAppImage) {
  EXPECT_FALSE(detect_appimage_for(dir_ / "elsewhere/bin/marrowline"));  // a development build
  // Begins with the same text as "mount/usr/bin", so a bare string prefix test would accept it.
  EXPECT_FALSE(detect_appimage_for(dir_ / "mount/usr/binary/marrowline"));
  EXPECT_FALSE(detect_appimage());  // this test program is not inside APPDIR
  {
    test::ScopedEnv relative("APPIMAGE", "apps/Marrowline.AppImage");
    EXPECT_FALSE(detect_appimage_for(exe_));
  }
  // The link leads to a valid AppImage, so it is refused for being a link.
  fs::create_symlink(installed_, dir_ / "link.AppImage");
  {
    test::ScopedEnv link("APPIMAGE", (dir_ / "link.AppImage").string());
    EXPECT_FALSE(detect_appimage_for(exe_));
    EXPECT_EQ(open_appimage_file(dir_ / "link.AppImage").error().text, not_regular_appimage_text);
  }
  {
    test::ScopedEnv no_dir("APPDIR", std::nullopt);
    EXPECT_FALSE(detect_appimage_for(exe_));
  }
}

TEST_F(InstallTest, OnlyTypeTwoAppImagesOpen) {
  // Eleven bytes, the whole signature. The cases are one byte short, type 1, a wrong marker letter
  // and a wrong ELF magic.
  const std::string good = synthetic_appimage("");
  const std::pair<std::string, std::string_view> cases[] = {
      {good.substr(0, 10), not_supported_appimage_text},
      {good.substr(0, 8) + "AI\x01", not_supported_appimage_text},
      {good.substr(0, 8) + "XI\x02", not_supported_appimage_text},
      {"\x7f" "ELG" + good.substr(4), not_supported_appimage_text},
  };
  for (const auto& [bytes, text] : cases) {
    test::write_file_text(dir_ / "f", bytes);
    const auto got = open_appimage_file(dir_ / "f");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, text);
  }
  test::write_file_text(dir_ / "f", good);
  EXPECT_TRUE(open_appimage_file(dir_ / "f"));
  EXPECT_EQ(open_appimage_file(dir_.path()).error().text, not_regular_appimage_text);
  ::mkfifo((dir_ / "fifo").c_str(), 0600);
  // Opening a FIFO for reading waits for a writer unless O_NONBLOCK is used, so a waiting open
  // would hang the test here.
  EXPECT_EQ(open_appimage_file(dir_ / "fifo").error().text, not_regular_appimage_text);
}

TEST_F(InstallTest, RefusalsLeaveTheInstalledFileAlone) {
  const auto identity = detect_appimage_for(exe_);
  ASSERT_TRUE(identity);
  const Download record = record_of(new_bytes_);
  const std::string old_bytes = test::read_file_text(installed_);

  // A truncated staged file is caught before anything else.
  ::truncate(staged_.c_str(), 100);
  // Even without an identity the answer is about the staged file, which pins the order of the
  // checks; once the file is restored, the missing identity is reported.
  EXPECT_EQ(install_staged_update(std::nullopt, staged_, record).error().text, saved_installer_failed_text);
  EXPECT_EQ(install_staged_update(identity, staged_, record).error().text, saved_installer_failed_text);
  test::write_file_text(staged_, new_bytes_);
  EXPECT_EQ(install_staged_update(std::nullopt, staged_, record).error().text, not_from_appimage_text);

  {
    test::ForkedLockHolder other(installed_);
    EXPECT_EQ(install_staged_update(identity, staged_, record).error().text, appimage_locked_text);
  }
  // A staged file of the right digest but no AppImage signature.
  const std::string plain(300, 'p');
  test::write_file_text(staged_, plain);
  // The record is made from these 300 bytes, so size and digest match and the signature alone
  // fails.
  EXPECT_EQ(install_staged_update(identity, staged_, record_of(plain)).error().text, not_supported_appimage_text);
  test::write_file_text(staged_, new_bytes_);

  EXPECT_EQ(test::read_file_text(installed_), old_bytes);
  EXPECT_TRUE(temporaries(installed_.parent_path()).empty());

  // identity was taken before this change. The new content is a valid AppImage too, so the refusal
  // comes from the mismatch with identity, and the changed file is not overwritten.
  test::write_file_text(installed_, synthetic_appimage("changed by hand"));
  EXPECT_EQ(install_staged_update(identity, staged_, record).error().text, appimage_changed_text);
  EXPECT_EQ(test::read_file_text(installed_), synthetic_appimage("changed by hand"));
}

}  // namespace
}  // namespace mln::update
