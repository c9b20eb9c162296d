#pragma once
// Test doubles for the application's ports: a worker whose events the test
// scripts, and a file chooser that answers from a list.

#include <deque>
#include <memory>
#include <vector>

#include "app/state/file_dialogs.hpp"
#include "app/state/worker_port.hpp"

namespace mln::app::test {

struct ScriptedWorkerState {
  std::vector<service::WorkerJob> jobs;  // submitted, in order
  std::deque<service::WorkerEvent> events;
  std::optional<std::string> refuse;  // submissions fail with this text
};

class ScriptedWorker final : public WorkerPort {
 public:
  explicit ScriptedWorker(std::shared_ptr<ScriptedWorkerState> state) : state_(std::move(state)) {}
  Result<void, TextError> submit(service::WorkerJob job) override {
    if (state_->refuse) return text_error(*state_->refuse);
    state_->jobs.push_back(std::move(job));
    return {};
  }
  std::optional<service::WorkerEvent> take_event() override {
    if (state_->events.empty()) return std::nullopt;
    service::WorkerEvent e = std::move(state_->events.front());
    state_->events.pop_front();
    return e;
  }

 private:
  std::shared_ptr<ScriptedWorkerState> state_;
};

struct ScriptedChooserState {
  std::deque<FileChoice> answers;  // none left: cancelled
  std::vector<FileDialogRequest> requests;
  std::function<void()> on_choose;  // runs while the dialog is "open"
};

class ScriptedChooser final : public FileChooser {
 public:
  explicit ScriptedChooser(std::shared_ptr<ScriptedChooserState> state) : state_(std::move(state)) {}
  FileChoice choose(const FileDialogRequest& request) override {
    state_->requests.push_back(request);
    if (state_->on_choose) state_->on_choose();
    if (state_->answers.empty()) return std::optional<std::filesystem::path>{};
    FileChoice c = std::move(state_->answers.front());
    state_->answers.pop_front();
    return c;
  }

 private:
  std::shared_ptr<ScriptedChooserState> state_;
};

}  // namespace mln::app::test
