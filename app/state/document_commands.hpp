#pragma once
// The commands that replace or write the whole session, and the file
// dialogs they use.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/service/worker_jobs.hpp"

namespace mln::app {

struct EditorApp;

// With unsaved edits the path waits behind the unsaved-changes question.
void request_open_path(EditorApp& app, const std::filesystem::path& path);
// By extension: ".mlnproj" or ".json" (any case) opens a project, anything
// else audio.
void open_path(EditorApp& app, const std::filesystem::path& path);
void new_session(EditorApp& app);
void load_demo_groove(EditorApp& app);
void start_analysis(EditorApp& app);
void save_project(EditorApp& app, const std::filesystem::path& path);
void export_with_dialog(EditorApp& app, service::ExportKind kind);

// The title as a file name stem.
std::string session_file_stem(std::string_view title);

// The native dialogs; none when cancelled.
std::optional<std::filesystem::path> pick_audio_file(EditorApp& app);
std::optional<std::filesystem::path> pick_project_file(EditorApp& app);
std::optional<std::filesystem::path> pick_project_save_path(EditorApp& app, std::string_view default_name);

}  // namespace mln::app
