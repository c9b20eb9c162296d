#pragma once
// The read-only snapshot of the application object that every view gets
// once per UI pass, and the pass's action list. Views read the view and the
// pass copy of the UI state, and only append actions.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/state/actions/app_action.hpp"
#include "app/state/settings.hpp"
#include "app/state/toasts.hpp"
#include "engine/domain/note.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/infra/playback_controller.hpp"
#include "engine/service/model_discovery.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace mln::app {

struct EditorApp;

// All zero unless playback is live and playing.
using MeterLevels = infra::MeterLevels;

struct FrameView {
  bool busy = false;
  float job_progress = 0.0f;
  const domain::SessionDocument* document = nullptr;
  const domain::NoteSelection* selection = nullptr;
  const service::ModelAvailability* model_status = nullptr;
  std::span<const std::string> recent_files;
  std::span<const ToastView> toasts_view;
  std::string_view status_main;
  std::string_view status_detail;
  std::optional<std::string_view> undo_label;
  std::optional<std::string_view> redo_label;
  std::optional<std::string_view> job_label;
  tessel::ThemeSetting theme_setting{};
  MeterLevels meter_levels{};
  bool has_clipboard = false;
  bool can_undo = false;
  bool can_redo = false;
  bool can_cancel = false;
  bool audition_on_edit = false;
  bool auto_separate = false;
  bool files_hovered = false;
  bool first_pass = false;
  Language locale = Language::En;
};

// Valid while `app` is not changed: for one pass.
FrameView build_frame_view(const EditorApp& app, const MeterLevels& meter_levels, bool first_pass);

inline void push_action(std::vector<AppAction>& list, AppAction action) { list.push_back(std::move(action)); }

}  // namespace mln::app
