/*
 * Spawns a program with its standard output on a pipe, reads to the end, then reaps it. Reading
 * comes before waiting, since a child facing a full pipe would block and not exit.
 */
#include "tests/support/run_program.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace mln::test {

std::optional<ProgramRun> run_program(std::vector<std::string> argv) {
  if (argv.empty()) return std::nullopt;
  int pipe_fds[2];
  // Close-on-exec keeps the original ends out of the child; the dup2 copy on standard output does
  // not inherit the flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return std::nullopt;
  }
  ProgramRun run;
  char buffer[65536];
  // End of file comes only when every write end is closed, including the parent's, closed above.
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      run.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal keeps -1.
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

bool program_installed(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace mln::test
