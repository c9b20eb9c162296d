/*
 * Checks how the update preferences are read, changed and claimed in a small JSON file, down to
 * its exact bytes. The fixture redirects the configuration directory to a temporary home, and most
 * tests write a file, call one function and read the file back to compare it with the returned
 * value. Changes are made under a lock file beside the preferences and published through a
 * temporary file, so tests also look at which names are left in the directory. Killed and forked
 * children cover interrupted writes and processes that compete for a check.
 */
#include "kit/update/update_prefs.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/publish.hpp"
#include "kit/update/staged_file.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/killed_child.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::update {
namespace {

namespace fs = std::filesystem;

class PrefsTest : public ::testing::Test {
 protected:
  PrefsTest() : config_env_("XDG_CONFIG_HOME", home_.path().string()) {}
  fs::path dir() const { return home_.path() / "tolvane-software/marrowline"; }
  fs::path file() const { return dir() / "updates.json"; }
  // Dereferences the result unchecked, so call it when the file is well formed or absent; an
  // absent file reads as the defaults.
  Prefs stored() const { return *read_update_prefs(file()); }

  test::TempDir home_;
  test::ScopedEnv config_env_;
  // A fixed time in seconds, passed to the claims in place of the real clock so the day limits can
  // be hit exactly.
  static constexpr std::uint64_t now_ = 1'800'000'000;
};

TEST_F(PrefsTest, NoFileGivesDefaultsAndAnAutomaticClaimCreatesIt) {
  EXPECT_EQ(*update_prefs_path("marrowline"), file());
  EXPECT_EQ(stored(), Prefs{});
  // The nullopt path selects the default location under the configuration directory, which does
  // not exist yet and is created by the claim.
  const auto claim = claim_update_check(std::nullopt, "marrowline", true, now_);
  ASSERT_TRUE(claim);
  EXPECT_TRUE(claim->check_now);
  EXPECT_EQ(test::read_file_text(file()), "{\"automatic\":true,\"last_check\":1800000000,\"pending\":null}");
  EXPECT_TRUE(fs::exists(dir() / "updates.lock"));
  for (const auto& e : fs::directory_iterator(dir())) EXPECT_FALSE(e.path().filename().string().starts_with(".tmp"));
}

TEST_F(PrefsTest, AutomaticClaimsOncePerDay) {
  struct Case {
    std::uint64_t last_check;
    bool automatic;
    bool trigger_automatic;
    bool answer;
    std::uint64_t stored;
  };
  // A day is 86400 seconds: at 86399 the automatic check is refused, at 86400 it goes. A last
  // check in the future counts as due, since otherwise checks would stop until the clock caught
  // up. A refused claim leaves the stored time as it was, and a manual one ignores both the time
  // and the automatic setting.
  const Case cases[] = {
      {now_ - 86399, true, true, false, now_ - 86399},
      {now_ - 86400, true, true, true, now_},
      {now_ + 500, true, true, true, now_},  // the clock went back
      {now_ - 90000, false, true, false, now_ - 90000},
      {now_ - 10, false, false, true, now_},  // manual checks always go
      {now_ - 10, true, false, true, now_},
  };
  for (const Case& c : cases) {
    Prefs p;
    p.last_check = c.last_check;
    p.automatic = c.automatic;
    test::write_file_text(file(), prefs_json(p));
    const auto claim = claim_update_check(std::nullopt, "marrowline", c.trigger_automatic, now_);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->check_now, c.answer) << c.last_check;
    // The prefs handed back must agree with what was written, whether or not the claim was
    // granted.
    EXPECT_EQ(claim->prefs.last_check, c.stored);
    EXPECT_EQ(stored().last_check, c.stored);
  }
}

TEST(PrefsBytes, GoldenLayoutAndRoundTrip) {
  // The second row holds the largest 64-bit value, which a double cannot represent, so the number
  // must be read as an integer. The third shows that quotes and backslashes are escaped while
  // other characters are written as they are.
  const std::pair<Prefs, const char*> cases[] = {
      {Prefs{}, "{\"automatic\":true,\"last_check\":0,\"pending\":null}"},
      {Prefs{false, 18446744073709551615u, "2.0.1-beta.1"},
       "{\"automatic\":false,\"last_check\":18446744073709551615,\"pending\":\"2.0.1-beta.1\"}"},
      {Prefs{true, 5, "a \"q\" \\ \u00e9"}, "{\"automatic\":true,\"last_check\":5,\"pending\":\"a \\\"q\\\" \\\\ \u00e9\"}"},
  };
  test::TempDir dir;
  for (const auto& [prefs, bytes] : cases) {
    EXPECT_EQ(prefs_json(prefs), bytes);
    test::write_file_text(dir.path() / "updates.json", bytes);
    EXPECT_EQ(read_update_prefs(dir.path() / "updates.json"), prefs) << bytes;
  }
}

TEST_F(PrefsTest, ReadingIsStrict) {
  // A missing "pending" is accepted and reads as none; the first bad row below shows that
  // "last_check" is required.
  test::write_file_text(file(), "{\"automatic\":false,\"last_check\":5}");
  EXPECT_EQ(stored(), (Prefs{false, 5, std::nullopt}));
  // Surrounding white space, any field order and unknown fields are accepted.
  test::write_file_text(file(), " {\"last_check\":5,\"x\":[1],\"pending\":\"0.2.0\",\"automatic\":true}\n");
  EXPECT_EQ(stored(), (Prefs{true, 5, "0.2.0"}));
  // Column 19 in the first message is the closing brace, the point where the object ended without
  // the field.
  const std::pair<const char*, const char*> bad[] = {
      {"{\"automatic\":false}", "missing field `last_check` at line 1 column 19"},
      {"{\"automatic\":false,\"last_check\":5,\"automatic\":true}", "duplicate field `automatic`"},
      {"{\"automatic\":false,\"last_check\":-5}", "invalid"},
      {"{\"automatic\":false,\"last_check\":5} x", "trailing characters"},
  };
  for (const auto& [text, message] : bad) {
    test::write_file_text(file(), text);
    const auto got = read_update_prefs(file());
    ASSERT_FALSE(got) << text;
    EXPECT_NE(got.error().text.find(message), std::string::npos) << got.error().text;
    // A malformed file makes changes fail and stays as it was.
    EXPECT_FALSE(set_update_automatic(std::nullopt, "marrowline", true));
    // Writing defaults over a file that cannot be parsed would lose its contents, so the bytes
    // must be the same after the failed change.
    EXPECT_EQ(test::read_file_text(file()), text);
  }
}

TEST_F(PrefsTest, PendingIsReconciledAtStartUp) {
  // Running the pending version or a newer one means the install happened: the version is reported
  // once and cleared in the file, while the last check of 7 is kept.
  for (const char* current : {"0.2.0", "0.3.0"}) {
    test::write_file_text(file(), prefs_json(Prefs{true, 7, "0.2.0"}));
    const auto loaded = load_update_prefs("marrowline", current);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->just_installed) << current;
    EXPECT_EQ(loaded->just_installed->to_string(), "0.2.0");
    EXPECT_EQ(loaded->prefs, (Prefs{true, 7, std::nullopt}));
    EXPECT_EQ(stored(), (Prefs{true, 7, std::nullopt}));
  }
  // The changes above created the lock file. Removing it lets its absence show that the next loads
  // did not write.
  fs::remove(dir() / "updates.lock");
  // Against 0.1.14 the first is still to come and the second is not a version at all; both stay
  // pending.
  for (const char* pending : {"0.2.0", "next"}) {
    const std::string text = prefs_json(Prefs{true, 7, pending});
    test::write_file_text(file(), text);
    const auto loaded = load_update_prefs("marrowline", "0.1.14");
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->just_installed);
    EXPECT_EQ(loaded->prefs.pending, pending);
    EXPECT_EQ(test::read_file_text(file()), text);
    EXPECT_FALSE(fs::exists(dir() / "updates.lock")) << "nothing written";
  }
}

TEST_F(PrefsTest, ChangesAndExplicitPaths) {
  ASSERT_TRUE(set_update_pending(std::nullopt, "marrowline", "0.2.0"));
  EXPECT_EQ(stored().pending, "0.2.0");
  // Clearing takes effect when the given version is the stored one, so 0.2.1 succeeds but leaves
  // 0.2.0 pending.
  ASSERT_TRUE(clear_update_pending(std::nullopt, "marrowline", "0.2.1"));
  EXPECT_EQ(stored().pending, "0.2.0");
  ASSERT_TRUE(clear_update_pending(std::nullopt, "marrowline", "0.2.0"));
  EXPECT_EQ(stored().pending, std::nullopt);
  ASSERT_TRUE(set_update_automatic(std::nullopt, "marrowline", false));
  EXPECT_FALSE(stored().automatic);

  // An explicit path replaces the default one; its missing directory is created and the lock is
  // placed there too.
  const fs::path other = home_.path() / "elsewhere/prefs.json";
  ASSERT_TRUE(set_update_automatic(other, "marrowline", false));
  EXPECT_FALSE(read_update_prefs(other)->automatic);
  EXPECT_TRUE(fs::exists(other.parent_path() / "updates.lock"));
  // A bare file name has no parent directory to hold the lock, so it is refused.
  const auto no_dir = set_update_automatic(fs::path("prefs.json"), "marrowline", true);
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().text, invalid_prefs_dir_text);
}

// A change killed while it writes leaves its temporary file; the start-up
// read removes it, and the settings' own temporary files stay.
TEST_F(PrefsTest, StartUpRemovesWhatAKilledChangeLeft) {
  test::write_file_text(file(), prefs_json(Prefs{true, 5, std::nullopt}));
  test::write_file_text(dir() / ".marrowline-settings-ABCDEF.tmp", "the settings' own");
  // Repeats a preferences write with the same temporary name pattern and stops after the first
  // bytes, before anything can replace updates.json.
  ASSERT_TRUE(test::kill_child_mid_work([&](const test::StopHere& stop_here) {
    (void)publish_file_with(
        file(),
        [&](PublishSink& sink) -> std::expected<void, std::string> {
          (void)sink.write(std::string_view("{\"automatic\":"));
          stop_here();
          return {};
        },
        {.temp_prefix = prefs_temporary.prefix, .temp_suffix = prefs_temporary.suffix});
  }));
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  };
  // The preferences, the settings' file and the one the killed child left.
  ASSERT_EQ(names().size(), 3u);
  ASSERT_TRUE(load_update_prefs("marrowline", "1.0.0"));
  // Nothing was pending, so the load had no change to write; the exact list also shows that it
  // made no lock file.
  EXPECT_EQ(names(), (std::vector<std::string>{".marrowline-settings-ABCDEF.tmp", "updates.json"}));
}

TEST_F(PrefsTest, TwoProcessesClaimOneAutomaticCheck) {
  // A last check of 0 is long past, so the check is due for whichever child gets there first.
  test::write_file_text(file(), prefs_json(Prefs{true, 0, std::nullopt}));
  pid_t children[4];
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit so that it does not run the fixture's destructors, which
    // belong to the parent, or go on with the tests. Exit code 1 means it won the claim.
    if (child == 0) {
      const auto claim = claim_update_check(std::nullopt, "marrowline", true, now_);
      ::_exit(claim && claim->check_now ? 1 : 0);
    }
  }
  int yes = 0;
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Adding the exit codes counts the winners. Of the four children exactly one may win: reading
    // the last check and storing the new one must happen under one lock, or two could both find it
    // due.
    yes += WEXITSTATUS(status);
  }
  EXPECT_EQ(yes, 1);
  EXPECT_EQ(stored().last_check, now_);
}

}  // namespace
}  // namespace mln::update
