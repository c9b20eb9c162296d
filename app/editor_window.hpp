#pragma once
// The main window: the kit's runner with the application object in it.
// Borderless and opaque (SDL2 has no transparent GL window), 1340 x 860,
// at least 980 x 660, with the emblem as its icon.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/state/editor_app.hpp"
#include "core/base/result.hpp"
#include "kit/tessel/ui/window.hpp"

namespace mln::app {

inline constexpr std::string_view kAppId = "com.tolvanesoftware.marrowline";

// RGB 12, 12, 12 at alpha 180/255, premultiplied.
std::array<float, 4> window_clear_colour() noexcept;

tessel::WindowSpec build_viewport_options();

class TerminationWatch;

// What the runner runs: the application object's logic step, UI step and
// exit slot (tests run its frames without a window). With a watch, the run
// ends once it has seen a SIGTERM.
std::unique_ptr<tessel::WindowApp> make_editor_window_app(std::optional<std::filesystem::path> start_path,
                                                          AppStartOptions options = {},
                                                          TerminationWatch* termination = nullptr);

// Opens the window, opens `start_path` in it, and returns once the window
// has closed; the error says why it could not open.
Result<void, TextError> run_editor_window(std::optional<std::filesystem::path> start_path);

}  // namespace mln::app
