// The UI log: one JSON line per applied frame with the kit's accessibility
// records, so a driver outside the process finds controls by label.

#include "app/state/ui_log.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/tests/app_fixture.hpp"
#include "core/json/parse.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::app {
namespace {

// Reads the log back as separate entries. getline drops the newline that ends each line and adds
// no empty entry after the last one, so the size of the result is the number of lines written. A
// path that cannot be opened gives an empty vector.
std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(UiLog, EachAppliedFrameWritesOneLineWithTheStartupButtons) {
  test::TempDir dir;
  const std::filesystem::path log = dir.path() / "ui.jsonl";
  // The variable has to be set before the app is made, because ui_log is checked on the new app
  // before any frame runs.
  test::ScopedEnv env{std::string(kUiLogVariable), log.string()};
  testing::FakeClock clock;
  // The records start switched off, so finding them on below is the log's doing.
  tessel::Harness h(tessel::HarnessSpec{.screen_size = {1340.0f, 860.0f}, .max_passes = 2, .accessibility = false});
  auto app = testing::make_windowed_test_app(h, clock);
  ASSERT_TRUE(app->ui_log);
  EXPECT_TRUE(h.ctx().accessibility_enabled()) << "the log turns the records on";
  for (int i = 0; i < 3; ++i) testing::run_app_frame(h, *app);  // the first frame also runs a discarded pass

  const std::vector<std::string> lines = lines_of(log);
  // Three frames took four passes, since the first one had a discarded pass, so a line per pass
  // would give four here.
  ASSERT_EQ(lines.size(), 3u);
  const auto last = json::parse(lines.back());
  ASSERT_TRUE(last) << lines.back();
  const json::Value* nodes = last->as_object().find("nodes");
  ASSERT_NE(nodes, nullptr);
  bool found = false;
  for (const json::Value& n : nodes->as_array()) {
    if (n.as_object().find("label")->as_string() != "Try Groove") continue;
    found = true;
    EXPECT_EQ(n.as_object().find("role")->as_string(), "Button");
    EXPECT_TRUE(n.as_object().find("enabled")->as_boolean());
    EXPECT_EQ(n.as_object().find("rect")->as_array().size(), 4u);
  }
  EXPECT_TRUE(found) << lines.back();
}

TEST(UiLog, LineFormAndAnUnwritablePath) {
  tessel::AccessNode n;
  n.role = tessel::AccessRole::MenuItem;
  n.label = "Open \"Song\"";
  n.rect = tessel::Rect{{1.0f, 2.0f}, {3.5f, 4.0f}};
  n.enabled = false;
  const tessel::AccessNode one[] = {n};
  // The rect's numbers come out in the order of its two points, and whole ones keep their ".0".
  EXPECT_EQ(ui_log_line(7, one),
            R"({"frame":7,"nodes":[{"role":"MenuItem","label":"Open \"Song\"","rect":[1.0,2.0,3.5,4.0],"enabled":false}]})");
  EXPECT_EQ(UiLog::open("/nonexistent-folder/ui.jsonl"), nullptr);
  test::ScopedEnv unset{std::string(kUiLogVariable), std::nullopt};
  // No variable and an unopenable path both give null, which is why the first test checks
  // app->ui_log before using it.
  EXPECT_EQ(UiLog::from_environment(), nullptr);
}

}  // namespace
}  // namespace mln::app
