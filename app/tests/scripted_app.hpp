#pragma once
// A fixture for command and event tests: the application with a scripted
// worker and chooser, settings in a folder of the test's own, and a plain
// note to fill documents with.

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/state/editor_app.hpp"
#include "app/tests/scripted_ports.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::app::test {

class ScriptedAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppStartOptions options;
    options.start_worker = false;
    app_ = initial_app_state(options);
    app_->worker = std::make_unique<ScriptedWorker>(worker_);
    app_->file_chooser = std::make_unique<ScriptedChooser>(chooser_);
  }
  EditorApp& app() { return *app_; }
  std::string last_toast() const { return app_->toasts.empty() ? "" : app_->toasts.back().text; }

  std::shared_ptr<ScriptedWorkerState> worker_ = std::make_shared<ScriptedWorkerState>();
  std::shared_ptr<ScriptedChooserState> chooser_ = std::make_shared<ScriptedChooserState>();
  // Remembered files never reach the user's own settings.
  mln::test::TempDir config_home_;
  mln::test::ScopedEnv xdg_config_{"XDG_CONFIG_HOME", config_home_.path().string()};
  std::unique_ptr<EditorApp> app_;
};

// A note for tests that look only at its id and times.
inline domain::Note plain_note(std::string id, std::uint64_t start_ms, std::uint64_t end_ms) {
  domain::Note n;
  n.id = std::move(id);
  n.start_ms = start_ms;
  n.end_ms = end_ms;
  n.pitch = 40;
  n.velocity = 100;
  n.string = 3;
  n.fret = 12;
  return n;
}

}  // namespace mln::app::test
