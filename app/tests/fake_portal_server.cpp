// The test portal as a process of its own, for checks that drive the real
// program: it answers every file dialog on the given bus with one file URI
// and serves until it is terminated.
//
//     fake_portal_server BUS_ADDRESS FILE_URI

#include <csignal>
#include <cstdio>

#include "tests/support/fake_file_portal.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fake_portal_server BUS_ADDRESS FILE_URI\n");
    return 2;
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // Blocked before the portal's thread starts, so only sigwait takes them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  mln::test::FakePortalAnswer answer;
  answer.uris = {argv[2]};
  mln::test::FakeFilePortal portal(argv[1], answer);
  if (!portal.ready()) {
    std::fprintf(stderr, "fake_portal_server: the portal's name could not be taken on %s\n", argv[1]);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop_signals, &signal);
  return 0;
}
