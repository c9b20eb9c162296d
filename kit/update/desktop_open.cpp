/*
 * Starts desktop programs as child processes and waits for them on detached threads. Both modes
 * enter through open_or_reveal_path. Open builds an xdg-open command and hands it to
 * run_path_opener, which waits just long enough to learn whether the process started. Reveal runs
 * reveal_in_file_manager on its own thread, where gdbus is tried first and xdg-open on the parent
 * folder is the fallback.
 */
#include "kit/update/desktop_open.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/base/ascii_alnum.hpp"
#include "core/base/thread_name.hpp"

extern char** environ;

namespace mln::update {
namespace {

// `error` is posix_spawnp's return value, as that call reports failure there and not through
// errno. `pid` is meaningful only when `error` is 0.
struct Spawned {
  pid_t pid = -1;
  int error = 0;
};

// argv borrows the command's strings, so the command must stay alive during the call. The list
// ends with a null pointer, and the child gets this process's environment.
Spawned spawn(const DesktopCommand& command) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Spawned s;
  s.error = ::posix_spawnp(&s.pid, command.program.c_str(), nullptr, nullptr, argv.data(), environ);
  return s;
}

// The exit status, or -1 when it did not exit normally.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// The folder that holds `path`, when it has one.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  // Normalising is purely textual: /a/b/../c.txt becomes /a/c.txt, whose parent is /a. A path
  // ending in a separator has no filename and gives none.
  const std::filesystem::path normal = path.lexically_normal();
  if (!normal.has_filename() || normal == normal.root_path()) return std::nullopt;
  const std::filesystem::path parent = normal.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

}  // namespace

std::string_view desktop_mode_name(DesktopMode mode) noexcept {
  return mode == DesktopMode::Open ? "open" : "reveal";
}

std::string file_uri_for_path(const std::filesystem::path& path) {
  std::string uri = "file://";
  for (const char ch : path.native()) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(ch) || c == '-' ||
        c == '.' || c == '/' || c == '_' || c == '~') {
      uri += ch;
    } else {
      uri += fmt::format("%{:02X}", c);
    }
  }
  return uri;
}

Result<DesktopCommand, TextError> xdg_open_command(const std::filesystem::path& path, DesktopMode mode) {
  if (!path.is_absolute()) return text_error(std::string(relative_desktop_path_text));
  if (mode == DesktopMode::Open) return DesktopCommand{"xdg-open", {path.string()}};
  const auto parent = parent_of(path);
  if (!parent) return text_error(std::string(no_parent_dir_text));
  return DesktopCommand{"xdg-open", {parent->string()}};
}

Result<void, TextError> run_path_opener(DesktopCommand command) {
  std::promise<int> started;  // room for one message: the start's errno
  std::future<int> outcome = started.get_future();
  try {
    std::thread([command = std::move(command), started = std::move(started)]() mutable {
      set_current_thread_name("desktop-path-opener");
      const Spawned s = spawn(command);
      // Sent before reaping, so the caller waits for the start and not for the program to end.
      started.set_value(s.error);
      if (s.error == 0) reap(s.pid);
    }).detach();
  } catch (const std::system_error& e) {
    return text_error(e.code().message());
  }
  try {
    if (const int e = outcome.get(); e != 0) return text_error(errno_text(e));
  } catch (const std::future_error&) {
    return text_error(std::string(opener_exited_text));
  }
  return {};
}

void reveal_in_file_manager(const std::filesystem::path& path) {
  const DesktopCommand ask{"gdbus",
                           {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                            "/org/freedesktop/FileManager1", "--method",
                            "org.freedesktop.FileManager1.ShowItems",
                            fmt::format("['{}']", file_uri_for_path(path)), ""}};
  const Spawned s = spawn(ask);
  // Waits for gdbus to exit, since only its exit status tells whether the request succeeded. This
  // is why open_or_reveal_path calls it from a separate thread.
  if (s.error == 0 && reap(s.pid) == 0) return;
  if (auto folder = xdg_open_command(path, DesktopMode::Reveal)) (void)run_path_opener(std::move(*folder));
}

Result<void, TextError> open_or_reveal_path(const std::filesystem::path& path, DesktopMode mode) {
  if (!path.is_absolute()) return text_error(std::string(relative_desktop_path_text));
  if (mode == DesktopMode::Open) {
    auto command = xdg_open_command(path, DesktopMode::Open);
    if (!command) return std::unexpected(command.error());
    return run_path_opener(std::move(*command));
  }
  // Checked before the thread starts, because nothing can be reported from it afterwards.
  if (!parent_of(path)) return text_error(std::string(no_parent_dir_text));
  try {
    // The path is captured by copy, as the detached thread may outlive the caller's argument.
    std::thread([path] {
      set_current_thread_name("desktop-path-reveal");
      reveal_in_file_manager(path);
    }).detach();
  } catch (const std::system_error& e) {
    return text_error(e.code().message());
  }
  return {};
}

}  // namespace mln::update
