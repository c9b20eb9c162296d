#include "app/command_line.hpp"

#include <fmt/format.h>

namespace mln::app {

namespace {

int run_smoke_command(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                      const AcceptanceRunner& run_smoke) {
  if (args.size() != 3 || args[1] != "--output-dir") {
    err << kSmokeUsageLine << '\n';
    return kExitUsage;
  }
  auto report = run_smoke(std::filesystem::path(args[2]));
  if (!report) {
    err << fmt::format("Marrowline acceptance smoke failed: {}", report.error().text) << '\n';
    return kExitFailed;
  }
  // The report is printed whatever it says. Our JSON writer cannot fail, so
  // there is no fallback text to print in its place.
  out << service::smoke_report_json(*report) << '\n';
  out.flush();
  // A bundle that does not read back fails the run, so a script that checks
  // only the status still sees it. A missing pitch model does not: the
  // report shows it false and the run has logged why.
  const auto failed_keys = service::smoke_report_failed_keys(*report);
  if (!failed_keys.empty()) {
    err << fmt::format("Marrowline acceptance smoke failed: the report shows false for {}",
                       fmt::join(failed_keys, ", "))
        << '\n';
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int run_command_line(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                     const AcceptanceRunner& run_smoke, const WindowRunner& run_window) {
  if (args.size() == 1 && args[0] == "--help") {
    out << "Marrowline\n\n" << kUsageLine << '\n';
    return kExitOk;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << service::kProductName << ' ' << service::kProductVersion << '\n';
    return kExitOk;
  }
  if (!args.empty() && args[0] == "--acceptance-smoke") return run_smoke_command(args, out, err, run_smoke);

  // Everything else opens the window. The first argument is the start file
  // unless it looks like an option; the rest are ignored. The path keeps its
  // bytes (a lossy text copy of a name that is not UTF-8 would never open).
  std::optional<std::filesystem::path> start_path;
  if (!args.empty() && !args[0].starts_with('-')) start_path = std::filesystem::path(args[0]);
  if (auto opened = run_window(std::move(start_path)); !opened) {
    err << fmt::format("Marrowline could not start: {}", opened.error().text) << '\n';
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace mln::app
