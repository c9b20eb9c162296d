// The program's entry: the command line decides everything.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/editor_window.hpp"
#include "engine/service/acceptance_smoke.hpp"
#include "engine/service/worker.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const int status = mln::app::run_command_line(
      args, std::cout, std::cerr,
      [](const std::filesystem::path& dir) { return mln::service::run_acceptance_smoke(dir); },
      [](std::optional<std::filesystem::path> start_path) {
        return mln::app::run_editor_window(std::move(start_path));
      });
  // A quit that did not wait for a model session still being built: that
  // thread writes nothing, but the runtime it is in must not see the
  // process's statics destroyed under it. Everything of ours is written by
  // now (settings are saved on each change, files through their publishing).
  if (mln::service::worker_left_running()) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
