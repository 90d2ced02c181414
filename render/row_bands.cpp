#include "render/row_bands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qz_tone {

namespace {

// Below this many bytes a pass stays on one thread: starting and joining the
// threads would cost more than the rows take.
constexpr int64_t kMinBytesPerThread = int64_t(1) << 20;
// Bytes of output per run of rows handed out at once.
constexpr int64_t kRunBytes = int64_t(1) << 16;

struct Shared {
  explicit Shared(int32_t rowCount, int32_t runRows) : rows(rowCount), run(runRows) {
    for (std::atomic<int32_t>& a : at) a.store(INT32_MAX);
  }

  // The first row not yet rendered is at least this: every row below the
  // counter was handed to a thread, and each thread's `at` never exceeds
  // the first row it has not finished.
  int32_t Prefix() const {
    int32_t p = std::min(next.load(), rows);
    for (const std::atomic<int32_t>& a : at) p = std::min(p, a.load());
    return p;
  }

  // Renders runs of rows as thread `w` until none is left or the pass stops;
  // `between`, when given, is called after every row (the calling thread's
  // talk to the host) and stops the thread when it answers false.
  template <class Between>
  void Work(BandedRows& rowsOf, int32_t w, Between between) {
    std::atomic<int32_t>& mine = at[size_t(w)];
    // A thread that stops early leaves `mine` at its first unfinished row.
    while (!stop.load()) {
      // Published before the claim, so that Prefix never passes a row that
      // this thread is about to take.
      mine.store(next.load());
      const int32_t first = next.fetch_add(run);
      if (first >= rows) {
        mine.store(INT32_MAX);
        return;
      }
      mine.store(first);
      const int32_t end = rows - first > run ? first + run : rows;
      for (int32_t y = first; y < end; ++y) {
        if (stop.load()) return;
        rowsOf.Row(y, w, y + 1 < end);
        mine.store(y + 1);
        if (!between()) return;
      }
      {
        const std::lock_guard<std::mutex> lock(mutex);
        ++finishedRuns;
      }
      changed.notify_one();
    }
  }

  const int32_t rows;
  const int32_t run;
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<int32_t> at[kMaxBandThreads];
  std::mutex mutex;
  std::condition_variable changed;
  int64_t finishedRuns = 0;  // under mutex
  int32_t running = 0;       // worker threads not yet finished, under mutex
};

}  // namespace

BandPlan PlanBands(int32_t rows, int64_t rowBytes, int32_t forced) {
  BandPlan plan;
  plan.forced = forced > 0;
  if (rows <= 1) return plan;
  if (rowBytes < 1) rowBytes = 1;
  int64_t threads = forced;
  if (threads <= 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    threads = std::min<int64_t>(cores == 0 ? 1 : cores, rows * rowBytes / kMinBytesPerThread);
  }
  threads = std::clamp<int64_t>(threads, 1, std::min<int64_t>(rows, kMaxBandThreads));
  plan.threads = int32_t(threads);
  // Runs small enough that every thread gets several, and an abort or the
  // last rows leave no thread long idle.
  const int64_t run = std::min(kRunBytes / rowBytes, int64_t(rows) / (4 * threads));
  plan.rowsPerRun = int32_t(std::clamp<int64_t>(run, 1, 64));
  return plan;
}

BandOutcome RenderInBands(BandedRows& rowsOf, int32_t rowCount, const BandPlan& plan) {
  BandOutcome outcome;
  if (rowCount <= 0) return outcome;
  Shared shared(rowCount, std::max(plan.rowsPerRun, 1));
  const int32_t threads = std::clamp(plan.threads, 1, kMaxBandThreads);

  // Tells the host of every row the prefix has passed; false once it asks to
  // stop (the others are told to stop too).
  auto report = [&]() -> bool {
    if (outcome.stopped) return false;
    const int32_t prefix = shared.Prefix();
    while (outcome.reached < rowCount && outcome.reached <= prefix) {
      if (!rowsOf.Reached(outcome.reached)) {
        outcome.stopped = true;
        shared.stop.store(true);
        return false;
      }
      ++outcome.reached;
    }
    return true;
  };

  // Threads start threads, two each, so that the calling thread pays for one
  // start only (a start takes a millisecond or more under Wine) and every
  // thread is running after a few rounds of starts.
  std::vector<std::thread> slots;
  try {
    slots.resize(size_t(threads));
  } catch (...) {
    slots.clear();
  }
  const int32_t slotCount = int32_t(slots.size());
  // Starts the children of thread w; each joins its own children before it
  // ends, so that the calling thread joins only its one.
  struct Starter {
    Shared& shared;
    BandedRows& rowsOf;
    std::vector<std::thread>& slots;
    int32_t count;
    int32_t failing;
    bool startAll;

    // Thread 0 (the calling thread) starts thread 1, thread w >= 1 starts
    // 2w and 2w + 1: the calling thread pays for one start.
    static int32_t FirstChild(int32_t w) { return w == 0 ? 1 : 2 * w; }
    static int32_t LastChild(int32_t w) { return w == 0 ? 1 : 2 * w + 1; }

    void Children(int32_t w) {
      for (int32_t child = FirstChild(w); child <= LastChild(w) && child < count; ++child) {
        // Where starts are slow, the rows are gone before the last threads
        // would start: none is started once half the rows are handed out.
        // (A forced count starts every thread.)
        if (!startAll && shared.next.load() >= shared.rows / 2) break;
        {
          const std::lock_guard<std::mutex> lock(shared.mutex);
          ++shared.running;
        }
        try {
          if (failing > 0 && child >= failing)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
          slots[size_t(child)] = std::thread([this, child] { Body(child); });
        } catch (...) {
          Finished();  // its share (and its children's) goes to the others
        }
      }
    }
    void JoinChildren(int32_t w) {
      for (int32_t child = FirstChild(w); child <= LastChild(w) && child < count; ++child)
        if (slots[size_t(child)].joinable()) slots[size_t(child)].join();
    }
    void Finished() {
      {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        --shared.running;
      }
      shared.changed.notify_one();
    }
    void Body(int32_t w) {
      Children(w);
      try {
        shared.Work(rowsOf, w, [] { return true; });
      } catch (...) {
        // Its rows stay unfinished; the calling thread sees the prefix stop
        // and leaves them to its caller.
      }
      Finished();
      JoinChildren(w);
    }
  };
  Starter starter{shared, rowsOf, slots, slotCount, plan.failingStart, plan.forced};
  starter.Children(0);

  try {
    shared.Work(rowsOf, 0, report);
  } catch (...) {
    shared.stop.store(true);
  }
  // The others' last rows, still reported as they finish.
  while (report() && outcome.reached < rowCount) {
    std::unique_lock<std::mutex> lock(shared.mutex);
    if (shared.running == 0) {
      lock.unlock();
      report();
      break;  // what is left (a thread failed) goes to the caller
    }
    const int64_t seen = shared.finishedRuns;
    shared.changed.wait_for(lock, std::chrono::milliseconds(2),
                            [&] { return shared.finishedRuns != seen || shared.running == 0; });
  }
  starter.JoinChildren(0);
  // A failed thread's `at` stays at the row it did not finish.
  outcome.rendered = std::min(shared.Prefix(), rowCount);
  if (outcome.stopped && outcome.rendered < outcome.reached) outcome.rendered = outcome.reached;
  return outcome;
}

}  // namespace qz_tone
