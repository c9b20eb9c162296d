#pragma once
// The update controller: the one piece of the updater the application
// drives. Called once per frame, it keeps one lock-guarded record per UI
// context, decides when the daily check is due, starts check, download and
// install workers, and shows the update dialog while it is open.
//
// Threads: the UI thread runs update_controller_frame, the dialog and the
// menu row; each check, download and installation runs on a detached worker
// thread of its own that holds a reference to the record and hands its
// result back through apply_update_result. The record's mutex is held only
// for short copies and assignments, never across preferences, network or
// file work. At exit the application calls stop_update_transfers(), so a
// running download ends instead of holding the process.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/repaint_notifier.hpp"
#include "kit/tessel/ui/context.hpp"
#include "kit/update/appimage_install.hpp"
#include "kit/update/http_client.hpp"
#include "kit/update/update_phase.hpp"
#include "kit/update/update_prefs.hpp"
#include "kit/update/update_texts.hpp"

namespace mln::update {

// One pass of the dialog: what it is shown with and what it answers.
struct UpdateDialogInput {
  tessel::Id id;  // from "tolvane.website.update"
  std::string version;
  bool automatic = true;
  UpdatePhase phase;
  const UpdateTexts* texts = nullptr;
};

struct UpdateDialogResponse {
  std::vector<UpdateDialogAction> actions;  // in the order the user gave them
  bool closed = false;
};

using UpdateDialogPresenter = std::function<UpdateDialogResponse(tessel::Context&, const UpdateDialogInput&)>;

// Starts `body` on a detached thread named `name`; the system's error text
// when the thread cannot be started.
using WorkerLauncher = std::function<std::optional<std::string>(std::string_view name, std::function<void()> body)>;
std::optional<std::string> launch_detached_worker(std::string_view name, std::function<void()> body);

// What the controller is built with. The program uses the defaults; tests
// put in their service, clock, dialog and launcher.
struct UpdateControllerSpec {
  UpdateService service = default_update_service();
  std::function<std::uint64_t()> clock = unix_now_seconds;
  std::function<std::optional<AppImageIdentity>()> detect = [] { return detect_appimage(); };
  UpdateDialogPresenter dialog;  // none: the dialog is not drawn
  WorkerLauncher launch = launch_detached_worker;
};

struct UpdateControllerState {
  std::optional<AppImageIdentity> appimage;
  Prefs prefs;
  UpdatePhase phase;
  std::string product_id;
  std::string version;
  bool dialog_open = false;
  std::uint8_t platform_index = this_platform_index;
};

class UpdateController {
 public:
  UpdateController(UpdateControllerState state, UpdateControllerSpec spec, RepaintNotifier repaint)
      : state_(std::move(state)), spec_(std::move(spec)), repaint_(std::move(repaint)) {}

  // A copy under the lock.
  UpdateControllerState snapshot() const;
  // Runs `change` on the record under the lock.
  template <class F>
  auto with_state(F&& change) {
    std::lock_guard lock(mutex_);
    return change(state_);
  }
  const UpdateControllerSpec& spec() const noexcept { return spec_; }
  void request_repaint() const { repaint_(); }

 private:
  mutable std::mutex mutex_;  // no poisoning in C++: a throwing holder just unlocks
  UpdateControllerState state_;
  const UpdateControllerSpec spec_;
  RepaintNotifier repaint_;
};

using SharedUpdateController = std::shared_ptr<UpdateController>;

// The per-context record's key ("Website updates") and the dialog's id.
tessel::Id update_controller_key();
tessel::Id update_dialog_id();

// The context's controller, once the first frame has made it.
SharedUpdateController find_update_controller(const tessel::Context& ctx);

// Once per frame, after the frame's actions, in the pass that is kept.
void update_controller_frame(tessel::Context& ctx, std::string_view product_id, std::string_view version);
// The same with a spec of one's own (used on the first frame only).
void update_controller_frame(tessel::Context& ctx, std::string_view product_id, std::string_view version,
                             const UpdateControllerSpec& spec);

void start_update_check(const SharedUpdateController& controller, bool automatic);
void apply_update_result(const SharedUpdateController& controller, UpdateWorkerResult result, bool automatic);

// Worker bodies (run on their own threads).
void run_update_check(const SharedUpdateController& controller, std::string product_id, std::string version,
                      std::uint8_t platform_index, bool automatic);
void run_update_download(const SharedUpdateController& controller, std::string product_id, Download download);
void run_update_install(const SharedUpdateController& controller, std::string product_id, Download download,
                        std::filesystem::path path, std::optional<AppImageIdentity> appimage);

}  // namespace mln::update
