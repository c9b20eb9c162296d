#include "app/state/detail/zenity_file_chooser.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/file_descriptor.hpp"
#include "core/base/log.hpp"

extern char** environ;

namespace mln::app::detail {
namespace {

constexpr std::string_view kLogTarget = "file-dialog";
// A path longer than this is no answer we can use; reading stops there.
constexpr std::size_t kOutputLimit = 64 * 1024;

}  // namespace

std::vector<std::string> zenity_arguments(const FileDialogRequest& request) {
  std::vector<std::string> args{"zenity", "--file-selection", "--title=" + request.title};
  if (request.kind == FileDialogKind::Save) {
    args.emplace_back("--save");
    args.emplace_back("--confirm-overwrite");
    if (!request.default_name.empty()) args.push_back("--filename=" + request.default_name);
  }
  std::string filter = "--file-filter=" + request.filter.name + " |";
  for (const std::string& glob : filter_globs(request.filter)) filter += " " + glob;
  args.push_back(std::move(filter));
  return args;
}

std::optional<FileChoice> choose_with_zenity(const FileDialogRequest& request) {
  const std::vector<std::string> args = zenity_arguments(request);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  FileDescriptor read_end(fds[0]);
  FileDescriptor write_end(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  pid_t pid = 0;
  const int spawn_error = ::posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  write_end = FileDescriptor(-1);  // only zenity holds the write end now
  if (spawn_error != 0) {
    log_info(kLogTarget, [&] { return fmt::format("zenity could not be started: {}", std::strerror(spawn_error)); });
    return std::nullopt;
  }

  std::string output;
  bool overflow = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output.size() + static_cast<std::size_t>(n) > kOutputLimit) {
      overflow = true;  // keep draining so zenity never blocks on a full pipe
      continue;
    }
    output.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return zenity_answer(status, std::move(output), overflow);
}

FileChoice zenity_answer(int wait_status, std::string output, bool overflow) {
  if (!WIFEXITED(wait_status)) {
    log_warn(kLogTarget, [] { return std::string("zenity ended abnormally"); });
    return FileChoice(std::nullopt);
  }
  const int code = WEXITSTATUS(wait_status);
  if (code == 1) return FileChoice(std::nullopt);  // cancelled
  if (code != 0 || overflow) {
    log_warn(kLogTarget, [&] { return fmt::format("zenity gave no usable answer (exit {})", code); });
    return FileChoice(std::nullopt);
  }
  if (!output.empty() && output.back() == '\n') output.pop_back();
  if (output.empty()) return FileChoice(std::nullopt);
  return FileChoice(std::filesystem::path(std::move(output)));
}

}  // namespace mln::app::detail
