// The threads that help render one pass. On Windows they are the system
// thread pool's, so that a run's later passes (and the host's later runs)
// find them started; elsewhere each is started for the pass. Either way
// every piece of work given to them has returned when Wait returns, inside
// the call that started it: nothing of the renderer runs between calls or
// when the host unloads the module.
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
  // where it had not yet begun (a pool's queued work); the caller must
  // start no more while it waits.
  void Wait();

  struct State;  // the back end's

 private:
  State* state_;
};

}  // namespace qz_tone
