#pragma once
// Runs an installed program (a file reader, a renderer) and keeps what it
// prints on standard output; its standard error goes to the test's log.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mln::test {

struct ProgramRun {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string output;    // standard output
};

// `argv[0]` is the program's full path. Nothing when it cannot be started.
std::optional<ProgramRun> run_program(std::vector<std::string> argv);

// True when `path` names a file the test may execute.
bool program_installed(const std::filesystem::path& path);

// Debian's python3, which has the modules the test scripts use (a python3
// earlier on PATH may not).
inline const std::filesystem::path kDebianPython = "/usr/bin/python3";

}  // namespace mln::test
