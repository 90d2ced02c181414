#include "interrupt.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32)
#include <signal.h>
#endif

#include "cli_args.h"
#include "text/parse_int.h"

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

// On Windows the C runtime calls this on a thread of its own; the flag is
// all it touches.
extern "C" void OnInterrupt(int) {
  gInterrupted = 1;
  std::signal(SIGINT, SIG_DFL);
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
