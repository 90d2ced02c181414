#include "render/row_bands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <memory>
#include <thread>

#include "render/row_threads.h"

namespace qz_tone {

namespace {

// Below this many bytes a pass stays on one thread: starting and joining the
// threads would cost more than the rows take.
constexpr int64_t kMinBytesPerThread = int64_t(1) << 20;
// A pass that one thread would render in less than this (by the calling
// thread's time for its first rows) stays on it: passes of under a
// millisecond gained at most about a sixth from threads here and lost up
// to two thirds where a thread came late or was preempted (1000 x 1000
// RGB: 0.41 ms on one thread; 0.35 on every core natively, 1.55 under Wine).
// On Windows a pass without the run's kept threads makes and closes a pool
// of its own (so that no thread of the pool outlives the call and the
// memory it holds), which costs its calling thread 0.4 to 0.8 ms under Wine,
// and its first thread runs 1 to 5 ms later: the bar is higher there
// (1500 x 1500 RGBA with random transparency, 5 to 6 ms on one thread, took
// 1.6 times as long when it started a pool).
#if defined(_WIN32)
constexpr int64_t kMinThreadedNanos = 8000000;
#else
constexpr int64_t kMinThreadedNanos = 1000000;
#endif
// Where the run keeps threads waiting (KeepRowThreads), a start costs tens
// of microseconds there too: the bar is the same as natively's.
constexpr int64_t kMinThreadedNanosKept = 1000000;
// Rows the calling thread times before it decides, and the most time it
// spends timing them.
constexpr int32_t kTimedRows = 16;
constexpr int64_t kTimedNanos = 100000;
// Whether a pass's first start is made whatever the last start cost, for a
// pass's own threads [0] and the run's kept ones [1].
#if defined(_WIN32)
constexpr bool kRetimeFirstStart[2] = {false, true};
#else
constexpr bool kRetimeFirstStart[2] = {true, true};
#endif
// Bytes of output per run of rows handed out at once.
constexpr int64_t kRunBytes = int64_t(1) << 16;

// What starting a thread last cost the thread that started it, in
// nanoseconds (0: not yet measured), for a pass's own threads [0] and for
// the run's kept ones [1]. Under Wine a thread that must first be made
// costs a millisecond or more, one kept waiting tens of microseconds.
std::atomic<int64_t> gStartNanos[2] = {0, 0};

int64_t Nanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The machine's cores, asked once: the question costs 60 to 300
// microseconds under Wine (the threads library asks the system for the
// process's affinity) and 7 to 60 natively, as much as a small pass takes.
int64_t Cores() {
  static const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

// Each on a cache line of its own: a value one thread writes often must not
// share a line that the others read or write.
struct alignas(64) Padded {
  std::atomic<int32_t> value{INT32_MAX};
};

struct Shared {
  explicit Shared(int32_t rowCount, int32_t runRows, int32_t threadCount)
      : rows(rowCount), run(runRows), threads(threadCount) {}

  // The first row not yet rendered is at least this: every row below the
  // counter was handed to a thread, and each thread's `at` never exceeds
  // the first row it has not finished.
  int32_t Prefix() const {
    int32_t p = std::min(next.value.load(), rows);
    for (int32_t w = 0; w < threads; ++w) p = std::min(p, at[w].value.load());
    return p;
  }

  // Renders runs of rows as thread `w` until none is left or the pass stops;
  // `between`, when given, is called after every row (the calling thread's
  // talk to the host) and stops the thread when it answers false.
  template <class Between>
  void Work(BandedRows& rowsOf, int32_t w, Between between) {
    std::atomic<int32_t>& mine = at[w].value;
    // A thread that stops early leaves `mine` at its first unfinished row.
    while (!stop.value.load(std::memory_order_relaxed)) {
      // Published before the claim, so that Prefix never passes a row that
      // this thread is about to take.
      mine.store(next.value.load());
      const int32_t first = next.value.fetch_add(run);
      if (first >= rows) {
        mine.store(INT32_MAX);
        return;
      }
      mine.store(first);
      const int32_t end = rows - first > run ? first + run : rows;
      for (int32_t y = first; y < end; ++y) {
        if (stop.value.load(std::memory_order_relaxed)) return;
        rowsOf.Row(y, w, y + 1 < end);
        mine.store(y + 1);
        if (!between()) return;
      }
    }
  }

  const int32_t rows;
  const int32_t run;
  const int32_t threads;
  Padded next{0};
  Padded stop{0};  // nonzero: stop
  Padded at[kMaxBandThreads];
  // Worker threads started and not yet finished.
  Padded running{0};
};

}  // namespace

BandPlan PlanBands(int32_t rows, int64_t rowBytes, int32_t forced) {
  BandPlan plan;
  plan.forced = forced > 0;
  if (rows <= 1) return plan;
  if (rowBytes < 1) rowBytes = 1;
  int64_t threads = forced;
  if (threads <= 0) {
    const int64_t bytes = rows * rowBytes;
    threads = std::min<int64_t>(Cores(), bytes / kMinBytesPerThread);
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
  const int32_t threads = std::clamp(plan.threads, 1, kMaxBandThreads);
  Shared shared(rowCount, std::max(plan.rowsPerRun, 1), threads);

  // Tells the host of every row the prefix has passed; false once it asks to
  // stop (the others are told to stop too).
  auto report = [&]() -> bool {
    if (outcome.stopped) return false;
    const int32_t prefix = shared.Prefix();
    while (outcome.reached < rowCount && outcome.reached <= prefix) {
      if (!rowsOf.Reached(outcome.reached)) {
        outcome.stopped = true;
        shared.stop.value.store(1);
        return false;
      }
      ++outcome.reached;
    }
    return true;
  };

  // Threads start threads, two each, so that the calling thread pays for one
  // start only (a start takes a millisecond or more under Wine where no
  // pooled thread waits) and every thread is running after a few rounds.
  struct Crew {
    Shared& shared;
    BandedRows& rowsOf;
    int32_t count;
    int32_t failing;
    bool startAll;
    RowThreads* threads = nullptr;
    std::atomic<int32_t> launched{1};   // thread numbers handed to starts; 0 is the caller's
    std::atomic<int32_t> numbered{1};   // thread numbers taken by started threads
    std::atomic<int64_t> rowNanos{0};   // the calling thread's time per row, of its first rows
    std::atomic<int64_t> startedAt{0};  // when the latest start was asked for
    int64_t minNanos = kMinThreadedNanos;
    int32_t kept = 0;  // 1: the run's kept threads
    // No mutex: on Windows one would cost the pass system calls to make and
    // destroy (a condition variable's semaphores), which a pass that starts
    // no thread must not pay. A start announces itself, then checks that
    // the crew is open; Close shuts it, then waits for the starts announced.
    std::atomic<bool> closed{false};
    std::atomic<int32_t> starting{0};  // starts under way

    void StartMore(int32_t starts) {
      for (int32_t i = 0; i < starts; ++i) {
        if (!startAll && !WorthStarting()) return;  // a forced count starts every thread
        const int32_t w = launched.fetch_add(1);
        if (w >= count) return;
        starting.fetch_add(1);
        if (closed.load()) {
          starting.fetch_sub(1);
          return;
        }
        shared.running.value.fetch_add(1);
        // A start that fails leaves its share (and its children's) to the others.
        // What a start costs is timed until the new thread runs (Body): a
        // pool may return from the request long before it has a thread.
        startedAt.store(Nanos(), std::memory_order_relaxed);
        const bool started = !(failing > 0 && w >= failing) && threads->Start();
        if (!started) shared.running.value.fetch_sub(1);
        starting.fetch_sub(1);
      }
    }
    // Whether another thread gains more than its start costs the thread that
    // starts it: none for a pass one thread renders in under
    // kMinThreadedNanos; where starts are slow the rows are gone before the
    // last threads would start, so none is started once half the rows are
    // handed out, nor when the last start took longer than the new thread's
    // share of the rows left would take at the calling thread's time per row
    // (starts cost least where a thread waits in the pool).
    bool WorthStarting() const {
      const int32_t handedOut = shared.next.value.load();
      if (handedOut >= shared.rows / 2) return false;
      const int64_t cost = gStartNanos[kept].load(std::memory_order_relaxed);
      const int64_t perRow = rowNanos.load(std::memory_order_relaxed);
      if (perRow > 0 && int64_t(shared.rows) * perRow < minNanos) return false;
      // Where starts are cheap (natively, or the run's kept threads), the
      // pass's first start is made whatever the last one cost, and measures
      // it again: a start that met a busy machine must not keep every later
      // pass on one thread. A pass's own pool on Windows costs more than a
      // millisecond every time: there the last cost decides.
      if (cost <= 0 || perRow <= 0 || (kRetimeFirstStart[kept] && launched.load() == 1))
        return true;
      const int64_t share = int64_t(shared.rows - handedOut) / (shared.running.value.load() + 2);
      return cost < share * perRow;
    }
    // No thread starts another after this; work started but not yet begun
    // may then be dropped (RowThreads::Wait).
    void Close() {
      closed.store(true);
      while (starting.load() != 0) std::this_thread::yield();
    }
    void Finished() { shared.running.value.fetch_sub(1); }
    static void Body(void* self) {
      Crew& crew = *static_cast<Crew*>(self);
      if (const int64_t asked = crew.startedAt.load(std::memory_order_relaxed); asked > 0)
        gStartNanos[crew.kept].store(std::max<int64_t>(1, Nanos() - asked),
                                     std::memory_order_relaxed);
      try {
        crew.StartMore(2);
        crew.shared.Work(crew.rowsOf, crew.numbered.fetch_add(1), [] { return true; });
      } catch (...) {
        // Its rows stay unfinished; the calling thread sees the prefix stop
        // and leaves them to its caller.
      }
      crew.Finished();
    }
  };
  Crew crew{shared, rowsOf, threads, plan.failingStart, plan.forced};
  if (KeptRowThreads() > 0) {
    crew.kept = 1;
    crew.minNanos = kMinThreadedNanosKept;
  }
  RowThreads pool(&Crew::Body, &crew);
  crew.threads = &pool;
  // The calling thread renders the first rows alone, exactly as a single
  // thread would, and times those after the first (which pays for cold
  // caches) until it has timed kTimedRows of them or kTimedNanos have
  // passed, and takes their median: a single row's time is no measure (a
  // row that meets an interrupt or a slow host callback takes several times
  // the others).
  // Then it starts the first thread, if one is worth it; if none is, it
  // returns, and the caller goes on as on one thread (without the
  // bookkeeping of the bands).
  // A forced count starts after the second row (every thread is started).
  int32_t y = 0;
  int64_t firstDone = 0, last = 0;
  int64_t rowTimes[kTimedRows];
  while (y < rowCount) {
    if (!rowsOf.Reached(y)) {
      outcome.stopped = true;
      break;
    }
    rowsOf.Row(y, 0, y + 1 < rowCount);
    const int64_t now = Nanos();
    ++y;
    if (y == 1) {
      firstDone = now;
    } else {
      rowTimes[y - 2] = now - last;
      if (plan.forced || y > kTimedRows || now - firstDone >= kTimedNanos) {
        // The median row: a few rows that met an interrupt or a cold line
        // must not make the pass look longer than it is.
        const int32_t timed = y - 1;
        std::nth_element(rowTimes, rowTimes + timed / 2, rowTimes + timed);
        crew.rowNanos.store(std::max<int64_t>(1, rowTimes[timed / 2]), std::memory_order_relaxed);
        break;
      }
    }
    last = now;
  }
  outcome.reached = y;
  outcome.rendered = y;
  if (outcome.stopped || y >= rowCount) return outcome;
  shared.next.value.store(y);
  crew.StartMore(1);
  if (shared.running.value.load() == 0) {
    // No thread runs, and none will (only threads start others): the
    // caller renders the rest as on one thread, from row y on.
    crew.Close();
    return outcome;
  }
  try {
    shared.Work(rowsOf, 0, report);
  } catch (...) {
    shared.stop.value.store(1);
  }
  // The others' last rows, still reported as they finish. The calling
  // thread watches the prefix rather than waiting to be woken: a wake-up
  // per run of rows would cost every thread a system call (under Wine a
  // trip to its server), and the wait lasts about one run.
  for (int32_t idle = 0, seen = -1; report() && outcome.reached < rowCount;
       seen = outcome.reached) {
    if (shared.running.value.load() == 0) {
      report();
      break;  // what is left (a thread failed) goes to the caller
    }
    idle = outcome.reached == seen ? idle + 1 : 0;
    if (idle < 4096)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  crew.Close();
  pool.Wait();
  // A failed thread's `at` stays at the row it did not finish.
  outcome.rendered = std::min(shared.Prefix(), rowCount);
  if (outcome.stopped && outcome.rendered < outcome.reached) outcome.rendered = outcome.reached;
  return outcome;
}

int32_t RenderRows(BandedRows& rowsOf, int32_t rowCount, const BandPlan& plan, bool anyOrder) {
  int32_t y = 0;
  if (plan.threads > 1 && anyOrder) {
    const BandOutcome banded = RenderInBands(rowsOf, rowCount, plan);
    for (int32_t r = banded.rendered; r < banded.reached; ++r) rowsOf.Row(r, 0, false);
    if (banded.stopped) return banded.reached;
    y = banded.reached;
  }
  for (; y < rowCount; ++y) {
    if (!rowsOf.Reached(y)) return y;
    rowsOf.Row(y, 0, y + 1 < rowCount);
  }
  return rowCount;
}

}  // namespace qz_tone
