// The threads that help render one pass. Every piece of work given to them
// has returned when Wait returns, inside the call that started it: nothing
// of the renderer runs between calls or when the host unloads the module.
//
// Where making a thread is slow (under Wine a millisecond and more from the
// request until it runs, longer than a large pass takes on all cores), the
// filter keeps threads for one run: KeepRowThreads at the run's start makes
// them in the background, every pass of the run hands its work to them, and
// EndRowThreads at the run's end (or an error exit) ends them. A pass with
// none kept makes its own (on Windows a thread pool of the pass, closed with
// it, so that no thread outlives the call with the state its runtime gave
// it; elsewhere each thread is started for the pass). Natively making a
// thread costs tens of microseconds: no thread is kept there.
#pragma once

#include <cstdint>

namespace qz_tone {

class RowThreads {
 public:
  using Work = void (*)(void* context);

  RowThreads(Work work, void* context);
  ~RowThreads();  // Waits
  RowThreads(const RowThreads&) = delete;
  RowThreads& operator=(const RowThreads&) = delete;

  // Runs work(context) once more on another thread; false when no thread
  // could be had (nothing runs then). Safe from any thread, also from the
  // work itself, until Wait.
  bool Start();
  // Returns once every work started has returned, or has been dropped
  // where it had not yet begun (queued work); the caller must start no
  // more while it waits.
  void Wait();

  struct State;  // the back end's

 private:
  State* state_;
};

// Makes up to `count` threads (at most 63) kept waiting for the passes of
// one run, in the background: the calling thread makes one, each made thread
// the next ones. With some kept already, only the missing ones are made.
// Does nothing where threads are not kept (natively) or when count < 1.
void KeepRowThreads(int32_t count);
// Ends the kept threads and returns once none of them runs the renderer's
// code any more. Called where the run ends; harmless with none kept. Kept
// threads idle for long end on their own (a host that never ends the run
// does not keep them, nor the module, for ever).
void EndRowThreads();
// Kept threads now waiting, at work or still to be made.
int32_t KeptRowThreads();

}  // namespace qz_tone
