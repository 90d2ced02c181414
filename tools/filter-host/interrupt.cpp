#include "interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32)
#include <signal.h>
#endif

#include "cli_args.h"
#include "file_util.h"
#include "text/parse_int.h"

namespace {

// Read by every thread of a batch (and on Windows set on a thread of the
// C runtime's own): an atomic, which a signal handler may set as long as it
// is lock-free.
std::atomic<int> gInterrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

// On Windows the C runtime calls this on a thread of its own; the flag is
// all it touches. A second Ctrl-C ends the program at once, removing its
// temporary files first (POSIX; on Windows the console handler that
// InstallExitCleanup installs does).
extern "C" void OnInterrupt(int) {
#if !defined(_WIN32)
  if (gInterrupted) {
    RemoveTemporaryFilesNow();
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    return;
  }
  gInterrupted = 1;
#else
  gInterrupted = 1;
  std::signal(SIGINT, SIG_DFL);
#endif
}

}  // namespace

void InstallInterruptHandler() { std::signal(SIGINT, OnInterrupt); }

bool InterruptRequested() { return gInterrupted != 0; }

void EndIfInterrupted() {
#if !defined(_WIN32)
  if (!InterruptRequested()) return;
  std::fflush(stdout);
  std::fflush(stderr);
  std::signal(SIGINT, SIG_DFL);
  std::raise(SIGINT);
#endif
}

int TestInterruptAtCall() {
  const char* v = std::getenv("FILTER_HOST_TEST_INTERRUPT_AT");
  int32_t n = 0;
  if (!v || !ParseInt32(v, n) || n < 1) return 0;
  return n;
}

void TestInterrupt() {
#if !defined(_WIN32)
  if (std::getenv("FILTER_HOST_TEST_INTERRUPT_GROUP")) {
    kill(0, SIGINT);
    return;
  }
#endif
  std::raise(SIGINT);
}
