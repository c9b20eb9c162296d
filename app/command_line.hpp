#pragma once
// The program's command line: help, version, the headless acceptance run,
// or the window.
//
//   marrowline --help | --version
//   marrowline --acceptance-smoke --output-dir <directory>
//   marrowline [<audio-or-mlnproj-file>]
//
// Exit statuses: 0 done, 1 failed (or the window could not open), 2 a wrong
// shape of the acceptance run's arguments.

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "core/base/result.hpp"
#include "engine/service/acceptance_smoke.hpp"

namespace mln::app {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

inline constexpr std::string_view kUsageLine =
    "Usage: marrowline [<audio-or-mlnproj-file> | --acceptance-smoke --output-dir <dir> | --version | --help]";
inline constexpr std::string_view kSmokeUsageLine = "Usage: marrowline --acceptance-smoke --output-dir <directory>";

// The acceptance run; the program passes service::run_acceptance_smoke,
// tests a fake.
using AcceptanceRunner =
    std::function<Result<service::SmokeReport, TextError>(const std::filesystem::path& output_dir)>;

// Opens the window and returns once it has closed; the error says why it
// could not open. The program passes the real window, tests a fake.
using WindowRunner = std::function<Result<void, TextError>(std::optional<std::filesystem::path> start_path)>;

// `args` are the arguments after the program's name, as the bytes the
// system gave: a start path that is not UTF-8 still opens. The report goes
// to `out`, every failure to `err`.
int run_command_line(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                     const AcceptanceRunner& run_smoke, const WindowRunner& run_window);

}  // namespace mln::app
