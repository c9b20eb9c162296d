#include "app/state/document_commands.hpp"

#include "app/state/editor_app.hpp"

namespace mln::app {

// Not wired yet: no job starts and no dialog opens.

void request_open_path(EditorApp& app, const std::filesystem::path& path) {
  app.ui_state.startup_open = false;
  if (app.document.dirty) {
    app.ui_state.pending_open_path = path;
    app.ui_state.pending_confirm = ConfirmKind::OpenPending;
    return;
  }
  open_path(app, path);
}

void open_path(EditorApp&, const std::filesystem::path&) {}
void new_session(EditorApp&) {}
void load_demo_groove(EditorApp&) {}
void start_analysis(EditorApp&) {}
void save_project(EditorApp&, const std::filesystem::path&) {}
void export_with_dialog(EditorApp&, service::ExportKind) {}

std::string session_file_stem(std::string_view) { return "marrowline-session"; }

std::optional<std::filesystem::path> pick_audio_file(EditorApp&) { return std::nullopt; }
std::optional<std::filesystem::path> pick_project_file(EditorApp&) { return std::nullopt; }
std::optional<std::filesystem::path> pick_project_save_path(EditorApp&, std::string_view) { return std::nullopt; }

}  // namespace mln::app
