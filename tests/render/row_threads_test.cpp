// The rows' threads on their own: every work started has returned (or was
// dropped before it began) when Wait returns, also work started by work, and
// one pass after another each get their threads (on Windows a pool made and
// closed per pass, or the threads a run keeps).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "render/row_threads.h"

namespace qz_tone {
namespace {

struct Tally {
  RowThreads* threads = nullptr;
  std::atomic<int> startsLeft{0};
  std::atomic<int> begun{0};
  std::atomic<int> returned{0};
  std::atomic<int> started{0};
  std::atomic<int> startsMade{0};  // starts consumed whose Start has returned

  static void Body(void* self) {
    Tally& t = *static_cast<Tally*>(self);
    t.begun.fetch_add(1);
    // Two more each, as the renderer's threads start theirs.
    for (int i = 0; i < 2; ++i)
      if (t.startsLeft.fetch_sub(1) > 0) {
        if (t.threads->Start()) t.started.fetch_add(1);
        t.startsMade.fetch_add(1);
      }
    std::this_thread::yield();
    t.returned.fetch_add(1);
  }
};

// One pass's threads, six starts in all, checked as they end.
void StartAndWait(int pass) {
  Tally t;
  {
    RowThreads threads(&Tally::Body, &t);
    t.threads = &threads;
    t.startsLeft.store(6);
    ASSERT_TRUE(threads.Start()) << "pass " << pass;
    t.started.fetch_add(1);
    // Waits for every start (no start may be made during Wait), not for
    // the work they started: Wait meets work still running or queued.
    while (t.startsMade.load() < 6) std::this_thread::yield();
    threads.Wait();
    EXPECT_EQ(t.begun.load(), t.returned.load()) << "pass " << pass;
    EXPECT_LE(t.begun.load(), t.started.load()) << "pass " << pass;
  }
  // Nothing runs after the threads are gone.
  const int returned = t.returned.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(t.returned.load(), returned) << "pass " << pass;
  EXPECT_GE(returned, 1) << "pass " << pass;
}

TEST(RowThreads, work_started_by_work_has_returned_or_was_dropped_when_wait_returns) {
  for (int pass = 0; pass < 50; ++pass) StartAndWait(pass);
}

// A run's kept threads take the work of pass after pass, also passes that
// begin while the threads are still being made, and are gone (none running
// the renderer's code) when the run ends; the next run keeps new ones.
TEST(RowThreads, kept_threads_serve_every_pass_of_a_run_and_end_with_it) {
  for (int run = 0; run < 3; ++run) {
    KeepRowThreads(4);
#ifdef _WIN32
    EXPECT_EQ(KeptRowThreads(), 4) << "run " << run;
#else
    EXPECT_EQ(KeptRowThreads(), 0) << "run " << run;  // natively none is kept
#endif
    KeepRowThreads(2);  // as many as asked before: none more
    EXPECT_LE(KeptRowThreads(), 4) << "run " << run;
    for (int pass = 0; pass < 20; ++pass) StartAndWait(pass);
    EndRowThreads();
    EXPECT_EQ(KeptRowThreads(), 0) << "run " << run;
    EndRowThreads();  // a second end (a failed step, then the finish) is harmless
    // Without kept threads a pass makes its own.
    StartAndWait(0);
  }
}

}  // namespace
}  // namespace qz_tone
