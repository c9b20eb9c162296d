#include "tests/support/tiny_models.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

// The runtime environment is bound once and kept until the process ends, so
// the leak checker sees the library's own allocations as leaks. The library
// is loaded through /proc/self/fd, which is the module name it reports.
extern "C" const char* __lsan_default_suppressions() { return "leak:/proc/self/fd/\n"; }

namespace mln::test {

std::filesystem::path source_dir() {
  const char* dir = std::getenv("MLN_SOURCE_DIR");
  if (dir == nullptr || *dir == '\0') throw std::runtime_error("MLN_SOURCE_DIR is not set");
  return dir;
}

std::filesystem::path installed_onnx_runtime() {
  return source_dir() / "resources/models/onnxruntime/linux-x64/libonnxruntime.so";
}

void write_tiny_model(std::string_view name, const std::filesystem::path& path) {
  std::string python = "/usr/bin/python3";
  std::string script = (source_dir() / "tests/support/models/tiny_models.py").string();
  std::string model(name);
  std::string out = path.string();
  std::vector<char*> argv{python.data(), script.data(), model.data(), out.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + python);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("tiny_models.py failed for " + model);
  }
}

}  // namespace mln::test
