// The program's entry: the command line decides everything.

#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/editor_window.hpp"
#include "engine/service/acceptance_smoke.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return mln::app::run_command_line(
      args, std::cout, std::cerr,
      [](const std::filesystem::path& dir) { return mln::service::run_acceptance_smoke(dir); },
      [](std::optional<std::filesystem::path> start_path) {
        return mln::app::run_editor_window(std::move(start_path));
      });
}
