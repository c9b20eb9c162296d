/*
 * Runs zenity as a child process to ask for a file and turns its end into a FileChoice.
 * choose_with_zenity reads an X window id from the parent handle, drops it when the installed
 * zenity cannot attach, builds the argument list, runs it, and passes the wait status and captured
 * output to zenity_answer. The call blocks until zenity exits. No result at all means zenity could
 * not be started, while a FileChoice holding no path covers a cancel and an unusable answer alike.
 */
#include "app/state/detail/zenity_file_chooser.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/base/file_descriptor.hpp"
#include "core/base/log.hpp"

extern char** environ;

namespace mln::app::detail {
namespace {

constexpr std::string_view kLogTarget = "file-dialog";
// A path longer than this is no answer we can use; reading stops there.
constexpr std::size_t kOutputLimit = 64 * 1024;

struct ZenityRun {
  int wait_status = 0;
  std::string output;
  bool overflow = false;  // more than kOutputLimit printed; the rest unread
};

// Runs zenity with `args` from PATH, stdin from /dev/null, and waits for it;
// none when it cannot be started.
std::optional<ZenityRun> run_zenity(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must stay alive and unchanged until the
  // spawn call returns.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on its stdout
  // does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  FileDescriptor read_end(fds[0]);
  FileDescriptor write_end(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so the log line uses that value and not errno.
  const int spawn_error = ::posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process still held a write end, the read loop below would never see end of file.
  write_end = FileDescriptor(-1);  // only zenity holds the write end now
  if (spawn_error != 0) {
    log_info(kLogTarget, [&] { return fmt::format("zenity could not be started: {}", std::strerror(spawn_error)); });
    return std::nullopt;
  }

  ZenityRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A total of exactly kOutputLimit still fits: 61440 bytes held plus 4096 read make 65536 and
    // are kept.
    if (run.output.size() + static_cast<std::size_t>(n) > kOutputLimit) {
      run.overflow = true;  // keep draining so zenity never blocks on a full pipe
      continue;
    }
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  while (::waitpid(pid, &run.wait_status, 0) < 0 && errno == EINTR) {
  }
  return run;
}

// Whether the installed zenity lists --attach among its options; asked once.
bool zenity_can_attach() {
  // A zenity that could not be started counts as one that cannot attach, and that answer too stays
  // for the life of the process.
  static const bool can = [] {
    const auto run = run_zenity({"zenity", "--help-general"});
    return run && run->output.find("--attach=") != std::string::npos;
  }();
  return can;
}

}  // namespace

std::optional<unsigned long> x11_window_id(std::string_view parent_window) {
  constexpr std::string_view kPrefix = "x11:";
  if (!parent_window.starts_with(kPrefix)) return std::nullopt;
  const std::string_view hex = parent_window.substr(kPrefix.size());
  unsigned long id = 0;
  const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), id, 16);
  // The whole rest must be hex digits: "x11:3a00007" gives 60817415, while "x11:0x3a" stops at the
  // "x" and gives none, as does "x11:0".
  if (error != std::errc{} || end != hex.data() + hex.size() || hex.empty() || id == 0) return std::nullopt;
  return id;
}

std::vector<std::string> zenity_arguments(const FileDialogRequest& request, std::optional<unsigned long> attach_to) {
  std::vector<std::string> args{"zenity", "--file-selection", "--title=" + request.title};
  if (attach_to) {
    // Kept above the main window, so it is never lost behind it.
    args.emplace_back("--modal");
    args.push_back(fmt::format("--attach={}", *attach_to));
  }
  if (request.kind == FileDialogKind::Save) {
    args.emplace_back("--save");
    args.emplace_back("--confirm-overwrite");
    if (!request.default_name.empty()) args.push_back("--filename=" + request.default_name);
  }
  // Name and globs form one argument, for example "--file-filter=MIDI | *.mid *.midi".
  std::string filter = "--file-filter=" + request.filter.name + " |";
  for (const std::string& glob : filter_globs(request.filter)) filter += " " + glob;
  args.push_back(std::move(filter));
  return args;
}

std::optional<FileChoice> choose_with_zenity(const FileDialogRequest& request, std::string_view parent_window) {
  std::optional<unsigned long> attach_to = x11_window_id(parent_window);
  // The probe starts a zenity of its own, so it is left out when there is no window to attach to.
  if (attach_to && !zenity_can_attach()) attach_to.reset();
  auto run = run_zenity(zenity_arguments(request, attach_to));
  if (!run) return std::nullopt;
  return zenity_answer(run->wait_status, std::move(run->output), run->overflow);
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
  // Just one newline is removed, the one zenity prints after the path; a file name that itself
  // ends in a newline keeps its own.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  if (output.empty()) return FileChoice(std::nullopt);
  return FileChoice(std::filesystem::path(std::move(output)));
}

}  // namespace mln::app::detail
