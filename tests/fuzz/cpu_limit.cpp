// Every fuzz target holds each input to 1 s of CPU time (all threads), in
// place of libFuzzer's -timeout, which scripts/fuzz turns off. That one
// counts wall time, which a loaded machine stretches, and its report runs
// in the alarm's signal handler and allocates: an alarm that lands while the
// reader is inside ASan's allocator, refilling a size class under its lock,
// waits on that lock for good, with nothing written. Here the handler only
// writes the input and leaves, with calls that are safe in a signal handler.
//
// Linked into every target with --wrap=LLVMFuzzerTestOneInput: libFuzzer's
// call reaches __wrap_LLVMFuzzerTestOneInput, which arms the limit around
// the target's own entry point (__real_LLVMFuzzerTestOneInput).
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int __real_LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr int kTimeoutExitCode = 70;  // libFuzzer's own for a timeout
constexpr std::string_view kPrefixFlag = "-artifact_prefix=";

timer_t g_timer{};
const std::uint8_t* volatile g_data = nullptr;
volatile std::size_t g_size = 0;
// Made before the first input: the handler may not allocate.
std::string* g_path = nullptr;
std::string* g_report = nullptr;

void write_all(int fd, const void* bytes, std::size_t size) {
  const auto* p = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void on_cpu_limit(int) {
  write_all(STDERR_FILENO, g_report->data(), g_report->size());
  const int fd = ::open(g_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    write_all(fd, const_cast<const std::uint8_t*>(g_data), g_size);
    ::close(fd);
  }
  ::_exit(kTimeoutExitCode);
}

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::abort();
}

void arm(long seconds) {
  const itimerspec limit{.it_interval = {}, .it_value = {.tv_sec = seconds, .tv_nsec = 0}};
  if (::timer_settime(g_timer, 0, &limit, nullptr) != 0) fail("fuzz cpu limit: timer_settime");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  std::string prefix = "./";  // libFuzzer's default
  for (int i = 1; i < *argc; ++i) {
    const std::string_view arg = (*argv)[i];
    if (arg.starts_with(kPrefixFlag)) prefix = arg.substr(kPrefixFlag.size());
  }
  const std::string pid = std::to_string(::getpid());
  g_path = new std::string(prefix + "cpu-timeout-" + pid);
  g_report = new std::string("==" + pid + "== ERROR: fuzz target: an input ran over 1 s of CPU time\n" +
                             "Test unit written to " + *g_path + "\nSUMMARY: fuzz target: cpu timeout\n");

  struct sigaction action {};
  action.sa_handler = on_cpu_limit;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGXCPU, &action, nullptr) != 0) fail("fuzz cpu limit: sigaction");
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGXCPU;
  if (::timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &g_timer) != 0) fail("fuzz cpu limit: timer_create");
  return 0;
}

extern "C" int __wrap_LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_data = data;
  g_size = size;
  arm(1);
  const int result = __real_LLVMFuzzerTestOneInput(data, size);
  arm(0);
  return result;
}
