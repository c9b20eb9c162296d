/*
 * Forks a child to run the work and waits on a pipe for either its "reached" byte or end of file,
 * then reaps it.
 */
#include "tests/support/killed_child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace mln::test {

bool kill_child_mid_work(const std::function<void(const StopHere& stop_here)>& work) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(ready[0]);
    work([fd = ready[1]] {
      const char reached = '1';
      (void)!::write(fd, &reached, 1);
      for (;;) ::pause();  // the parent kills us here
    });
    ::_exit(1);
  }
  ::close(ready[1]);
  char reached = '0';
  const bool stopped = ::read(ready[0], &reached, 1) == 1 && reached == '1';
  ::close(ready[0]);
  // Without the byte the child is already ending by itself, so waitpid alone is enough; a stopped
  // child would pause forever unless killed.
  if (stopped) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return stopped;
}

}  // namespace mln::test
