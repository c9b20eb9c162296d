#pragma once
// The status bar's two texts and the window title.

#include <string>

#include "app/state/settings.hpp"
#include "engine/domain/session_document.hpp"

namespace mln::app {

struct EditorApp;
struct CurrentJob;

// Left: the running job with its percentage, else what plays or is ready.
std::string status_main_text(const domain::SessionDocument& document, const CurrentJob& job, AppLocale locale);
// Right: "{n} notes · {tuning} · {bpm} BPM" once there is audio or a note,
// else the tuning alone.
std::string status_detail_text(const domain::SessionDocument& document, AppLocale locale);
void refresh_status_line(EditorApp& app);

// "Marrowline · {title}", with " •" while unsaved; "Marrowline" without a title.
std::string window_title_text(const domain::SessionDocument& document);

}  // namespace mln::app
