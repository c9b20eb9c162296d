/*
 * Runs the updater as a phase machine kept in one shared record per context. The first frame
 * builds the record from the stored preferences; each frame then copies what it needs under the
 * lock, starts a check if one is due, and turns the dialog's answers into phase changes and
 * workers. Workers do the slow steps without the lock and finish in apply_update_result, which
 * sets the next phase and asks for a repaint. A phase is set before its worker is launched, so
 * that a failed launch or a quick result is not overwritten.
 */
#include "kit/update/update_controller.hpp"
#include "kit/update/update_dialog.hpp"

#include <signal.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "core/base/thread_name.hpp"
#include "kit/update/desktop_open.hpp"
#include "kit/update/update_download.hpp"

namespace mln::update {
namespace {

// Turns a failure into phase::Error and moves any other alternative across unchanged, so each of
// those must itself be a phase that UpdatePhase can hold.
UpdatePhase phase_of(UpdateWorkerResult result) {
  return std::visit(
      [](auto&& r) -> UpdatePhase {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, WorkerFailure>) {
          return phase::Error{std::move(r.message)};
        } else {
          return std::move(r);
        }
      },
      std::move(result));
}

// Starts a worker; a thread that cannot start leaves the updater in Error
// with the system's text instead of stopping the program.
void launch(const SharedUpdateController& c, std::string_view name, std::function<void()> body) {
  if (auto failed = c->spec().launch(name, std::move(body))) {
    // Replaces the phase the caller set just before launching, since no worker will come to end
    // it.
    c->with_state([&](UpdateControllerState& s) { s.phase = phase::Error{*failed}; });
    c->request_repaint();
  }
}

// Phases from which an automatic check may start. The others have work running, an update on
// offer, or a result the user should still see, and a check would overwrite them with Checking.
bool due_phase(const UpdatePhase& p) {
  return std::holds_alternative<phase::Idle>(p) || std::holds_alternative<phase::UpToDate>(p) ||
         std::holds_alternative<phase::Error>(p);
}

SharedUpdateController create_controller(tessel::Context& ctx, std::string_view product_id,
                                         std::string_view version, const UpdateControllerSpec& spec) {
  UpdateControllerState state;
  state.product_id = std::string(product_id);
  state.version = std::string(version);
  if (auto loaded = load_update_prefs(product_id, version); !loaded) {
    // Automatic checks stay off until the user switches them on again.
    state.prefs = Prefs{false, 0, std::nullopt};
    // Error counts as a due phase, but with automatic off in these preferences run_frame starts no
    // check from it.
    state.phase = phase::Error{loaded.error().text};
  } else {
    if (loaded->just_installed) remove_cached_update(product_id, *loaded->just_installed, platform_table[0]);
    state.prefs = loaded->prefs;
    // run_update_install stores the pending version before it installs. If it is still there at
    // start-up, that installation did not finish, so the dialog opens by itself to say so.
    if (state.prefs.pending) {
      state.phase = phase::Incomplete{};
      state.dialog_open = true;
    } else {
      state.phase = phase::Idle{};
    }
  }
  state.appimage = spec.detect ? spec.detect() : std::nullopt;
  // Done before the controller exists, so no download worker of this controller can have files in
  // use yet.
  remove_download_leftovers(product_id);
  state.platform_index = 0;
  auto controller = std::make_shared<UpdateController>(std::move(state), spec, ctx.repaint_notifier());
  ctx.memory().insert_temp<SharedUpdateController>(update_controller_key(), controller);
  return controller;
}

// Carries out one answer of the dialog on the UI thread. The snapshot is the phase the dialog was
// drawn with, which may be older than the record's phase if a worker has reported since.
void apply_dialog_action(const SharedUpdateController& c, const UpdateDialogAction& action,
                         const UpdatePhase& snapshot) {
  const std::string product = c->with_state([](UpdateControllerState& s) { return s.product_id; });
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, dialog_action::SetAutomatic>) {
          // The preferences are written first, without the lock. On failure the record keeps its
          // old value, so the next frame draws the toggle back where it was, along with the error.
          auto written = set_update_automatic(std::nullopt, product, a.value);
          c->with_state([&](UpdateControllerState& s) {
            if (written) {
              s.prefs = *written;
            } else {
              s.phase = phase::Error{written.error().text};
            }
          });
        } else if constexpr (std::is_same_v<T, dialog_action::CheckNow>) {
          start_update_check(c, false);
        } else if constexpr (std::is_same_v<T, dialog_action::StartDownload>) {
          c->with_state([&](UpdateControllerState& s) { s.phase = phase::Downloading{0, a.download.size}; });
          // The closure holds copies and its own reference to the controller, because the worker
          // outlives this frame and the action.
          launch(c, "update-download", [c, product, d = a.download] { run_update_download(c, product, d); });
        } else if constexpr (std::is_same_v<T, dialog_action::StartInstall>) {
          c->with_state([](UpdateControllerState& s) { s.phase = phase::Preparing{}; });
          auto appimage = c->with_state([](UpdateControllerState& s) { return s.appimage; });
          launch(c, "update-install", [c, product, d = a.download, p = a.path, appimage] {
            run_update_install(c, product, d, p, appimage);
          });
        } else if constexpr (std::is_same_v<T, dialog_action::ShowInstaller>) {
          auto shown = reveal_update_file(DesktopMode::Reveal, a.path);
          if (!shown) {
            if (const auto* ready = std::get_if<phase::Ready>(&snapshot)) {
              phase::Ready with_error = *ready;
              // The error is added to a copy of Ready, so the dialog keeps the downloaded file and
              // its install button. In another phase the error is dropped.
              with_error.error = shown.error().message();
              c->with_state([&](UpdateControllerState& s) { s.phase = with_error; });
            }
          }
        }
      },
      action);
}

// The per-frame work once the controller exists: a lock, a clock read and a
// copy of the phase, and the dialog while it is open.
void run_frame(tessel::Context& ctx, const SharedUpdateController& c) {
  const std::uint64_t now = c->spec().clock();
  auto [snapshot, dialog_open, automatic, remaining, version_text] = c->with_state([&](UpdateControllerState& s) {
    const std::uint64_t last = s.prefs.last_check;
    // Seconds until the next check is due. A last check in the future, as after the clock was set
    // back, counts as due and keeps the unsigned subtraction from wrapping. If the last check was
    // 100 seconds ago, the interval less 100 remains; at exactly one interval the result is 0.
    const std::uint64_t left =
        (now < last || now - last > check_interval_seconds) ? 0 : check_interval_seconds - (now - last);
    return std::tuple(s.phase, s.dialog_open, s.prefs.automatic, left, s.version);
  });

  if (automatic && due_phase(snapshot)) {
    if (remaining > 0) {
      // Without a timed repaint an idle window might draw no frame when the check falls due, and
      // the check would wait for the next input.
      ctx.request_repaint_after(static_cast<double>(remaining));
    } else {
      start_update_check(c, true);
      // The copy was taken before the check started; this lets the dialog show Checking in the
      // same frame.
      snapshot = phase::Checking{};
    }
  }

  if (!dialog_open || !c->spec().dialog) return;
  const UpdateDialogInput input{update_dialog_id(), version_text, automatic, snapshot, &update_texts(ctx)};
  const UpdateDialogResponse response = c->spec().dialog(ctx, input);
  // Runs before the close is handled, so an action given in the same pass as a close still takes
  // effect.
  for (const UpdateDialogAction& action : response.actions) apply_dialog_action(c, action, snapshot);
  if (!response.closed) return;

  // Closing the dialog acknowledges an Incomplete notice: the phase returns to Idle, which allows
  // automatic checks again, and the pending version is taken out so its stored mark can be cleared
  // after the lock is released.
  const auto withdrawn = c->with_state([](UpdateControllerState& s) {
    s.dialog_open = false;
    std::optional<std::string> pending;
    if (std::holds_alternative<phase::Incomplete>(s.phase)) {
      s.phase = phase::Idle{};
      pending = std::move(s.prefs.pending);
      // Moving from an optional leaves it engaged with a moved-from string, so it has to be
      // emptied explicitly.
      s.prefs.pending.reset();
    }
    return pending;
  });
  if (withdrawn) {
    if (auto written = clear_update_pending(std::nullopt, c->snapshot().product_id, *withdrawn)) {
      c->with_state([&](UpdateControllerState& s) { s.prefs = *written; });
    }
  }
}

}  // namespace

// The thread constructor reports failure by throwing std::system_error, which becomes the returned
// text. The catch covers only the start; body runs later on the new thread, outside this try
// block.
std::optional<std::string> launch_detached_worker(std::string_view name, std::function<void()> body) {
  try {
    // The name is copied because the view may no longer be valid when the detached thread reads
    // it.
    std::thread([name = std::string(name), body = std::move(body)] {
      set_current_thread_name(name);
      // A peer that hangs up must fail the transfer, not end the program.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      // Changes the mask of this thread alone; a write to a closed connection then fails with
      // EPIPE.
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      body();
    }).detach();
  } catch (const std::system_error& e) {
    return e.code().message();
  }
  return std::nullopt;
}

UpdateControllerState UpdateController::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

tessel::Id update_controller_key() { return tessel::Id::from_text("Website updates"); }
tessel::Id update_dialog_id() { return tessel::Id::from_text("tolvane.website.update"); }

// Returns a new reference to the shared controller, or null before the first frame has stored one.
// The const_cast is there to reach the mutable lookup; nothing is changed here.
SharedUpdateController find_update_controller(const tessel::Context& ctx) {
  auto& memory = const_cast<tessel::Context&>(ctx).memory();
  if (auto* found = memory.get_temp_mut<SharedUpdateController>(update_controller_key())) return *found;
  return nullptr;
}

// Builds a spec only when there is no controller yet. On later frames product_id and version are
// ignored as well, since the record already holds them.
void update_controller_frame(tessel::Context& ctx, std::string_view product_id, std::string_view version) {
  SharedUpdateController c = find_update_controller(ctx);
  if (!c) {
    UpdateControllerSpec spec;
    spec.dialog = show_update_dialog;
    c = create_controller(ctx, product_id, version, spec);
  }
  run_frame(ctx, c);
}

void update_controller_frame(tessel::Context& ctx, std::string_view product_id, std::string_view version,
                             const UpdateControllerSpec& spec) {
  SharedUpdateController c = find_update_controller(ctx);
  if (!c) c = create_controller(ctx, product_id, version, spec);
  run_frame(ctx, c);
}

void start_update_check(const SharedUpdateController& c, bool automatic) {
  const std::uint64_t now = c->spec().clock();
  auto [product, version, platform] = c->with_state([&](UpdateControllerState& s) {
    s.phase = phase::Checking{};
    // Set before the worker runs so that a check ending in Error, which is a due phase, is not
    // started again on the very next frame. The worker later replaces it with the claimed
    // preferences.
    s.prefs.last_check = now;
    return std::tuple(s.product_id, s.version, s.platform_index);
  });
  launch(c, "update-check", [c, product, version, platform, automatic] {
    run_update_check(c, product, version, platform, automatic);
  });
}

// Claims the check in the stored preferences first and goes to the network only if the claim
// allows it. A refused claim leaves the result at Idle, so the phase goes from Checking back to
// Idle without a message.
void run_update_check(const SharedUpdateController& c, std::string product_id, std::string version,
                      std::uint8_t platform_index, bool automatic) {
  UpdateWorkerResult result = phase::Idle{};
  auto claim = claim_update_check(std::nullopt, product_id, automatic, c->spec().clock());
  if (!claim) {
    result = WorkerFailure{claim.error().text};
  } else {
    c->with_state([&](UpdateControllerState& s) { s.prefs = claim->prefs; });
    if (claim->check_now) {
      CheckOutcome outcome =
          fetch_latest_release(c->spec().service, product_id, version, platform_table[platform_index]);
      if (auto* failure = std::get_if<CheckFailure>(&outcome)) {
        result = WorkerFailure{std::move(failure->message)};
      } else if (auto* download = std::get_if<Download>(&outcome)) {
        result = phase::Available{std::move(*download)};
      } else {
        // An outcome that is neither a failure nor a download counts as up to date.
        result = phase::UpToDate{};
      }
    }
  }
  apply_update_result(c, std::move(result), automatic);
}

void run_update_download(const SharedUpdateController& c, std::string product_id, Download download) {
  auto last_report = std::chrono::steady_clock::now();
  // Called on the worker thread. Each report replaces the whole phase and asks for a repaint, so
  // the bar moves even when the user gives no input.
  const auto progress = [&c](std::uint64_t received, std::uint64_t total) {
    c->with_state([&](UpdateControllerState& s) { s.phase = phase::Downloading{received, total}; });
    c->request_repaint();
  };
  auto got = download_update(c->spec().service, product_id, download, progress, last_report);
  UpdateWorkerResult result = WorkerFailure{};
  if (got) {
    result = phase::Ready{download, *got, std::nullopt};
  } else {
    result = WorkerFailure{got.error().text};
  }
  apply_update_result(c, std::move(result), false);
}

// Stores the version as pending before touching the installation. If the process ends midway, the
// mark stays behind and create_controller finds it at the next start. If the mark cannot be
// stored, nothing is installed.
void run_update_install(const SharedUpdateController& c, std::string product_id, Download download,
                        std::filesystem::path path, std::optional<AppImageIdentity> appimage) {
  Result<void, TextError> installed;
  if (auto pending = set_update_pending(std::nullopt, product_id, download.version); !pending) {
    installed = std::unexpected(pending.error());
  } else {
    installed = install_staged_update(appimage, path, download);
  }
  UpdateWorkerResult result = phase::Done{};
  if (!installed) {
    (void)clear_update_pending(std::nullopt, product_id, download.version);
    // Goes back to Ready with the error attached, so the user can try again without another
    // download.
    result = phase::Ready{download, path, installed.error().text};
  }
  apply_update_result(c, std::move(result), false);
}

// The common end of the worker bodies. Preferences are written before the lock is taken; then
// preferences, dialog flag and phase change in one locked step, so a frame cannot see half of the
// result.
void apply_update_result(const SharedUpdateController& c, UpdateWorkerResult result, bool automatic) {
  std::optional<Prefs> cleared;
  if (std::holds_alternative<phase::UpToDate>(result)) {
    const auto [product, pending] =
        c->with_state([](UpdateControllerState& s) { return std::pair(s.product_id, s.prefs.pending); });
    if (pending) {
      // Being up to date settles an installation still marked as pending, so the mark is
      // withdrawn.
      if (auto written = clear_update_pending(std::nullopt, product, *pending)) cleared = *written;
    }
  }
  c->with_state([&](UpdateControllerState& s) {
    if (cleared) s.prefs = *cleared;
    // Must come before phase_of, which moves the result away. The preference is read again because
    // the user may have switched automatic checks off while this one was running.
    if (automatic && s.prefs.automatic && std::holds_alternative<phase::Available>(result)) s.dialog_open = true;
    s.phase = phase_of(std::move(result));
  });
  c->request_repaint();
}

}  // namespace mln::update
