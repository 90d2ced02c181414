#include <windows.h>

#include <new>

#include "render/row_threads.h"

namespace qz_tone {

// A pass's threads: the run's kept threads where there are some (its work
// queued for them), otherwise a thread pool of the pass's own, closed with
// it. The pool's callback environment names this module, so that the system
// keeps it loaded until every callback has returned into the pool; each kept
// thread holds a reference to the module of its own, dropped as it exits.
struct RowThreads::State {
  Work work;
  void* context;
  int32_t taken = 0;  // queued work a kept thread has taken and not finished (under gKept.lock)
  bool kept = false;  // the work goes to the kept threads (decided by the first start)
  TP_CALLBACK_ENVIRON environment;
  PTP_POOL pool = nullptr;
  PTP_WORK item = nullptr;
};

namespace {

constexpr int32_t kMaxKept = 63;
constexpr int32_t kMaxQueued = 256;
// A kept thread with nothing to do for this long ends on its own.
constexpr DWORD kIdleMillis = 10000;

struct Kept {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;     // for the kept threads: work, or the end
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;  // a work returned, a thread ended
  int32_t alive = 0;   // threads made or being made, not yet ended
  int32_t toMake = 0;  // threads the made ones are still to make
  bool ending = false;
  int32_t queued = 0;
  RowThreads::State* queue[kMaxQueued] = {};
};
Kept gKept;

class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&gKept.lock); }
  ~Locked() { ReleaseSRWLockExclusive(&gKept.lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

void CALLBACK RunWork(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) {
  auto* s = static_cast<RowThreads::State*>(context);
  s->work(s->context);
}

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&RunWork), &module);
  return module;
}

DWORD WINAPI KeptMain(void* module);

// Makes one kept thread, already counted in gKept.alive (the count is taken
// back when it cannot be made). The thread holds a reference to the module.
void MakeKept() {
  HMODULE module = nullptr;
  HANDLE thread = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(&KeptMain), &module))
    thread = CreateThread(nullptr, 0, &KeptMain, module, 0, nullptr);
  if (thread) {
    CloseHandle(thread);
    return;
  }
  if (module) FreeLibrary(module);
  const Locked lock;
  --gKept.alive;
  WakeAllConditionVariable(&gKept.changed);
}

// A kept thread: makes up to two more, then takes queued work until the end
// or until it has been idle for kIdleMillis.
DWORD WINAPI KeptMain(void* module) {
  for (int32_t i = 0; i < 2; ++i) {
    {
      const Locked lock;
      if (gKept.ending || gKept.toMake <= 0) break;
      --gKept.toMake;
      ++gKept.alive;
    }
    MakeKept();
  }
  AcquireSRWLockExclusive(&gKept.lock);
  while (true) {
    while (!gKept.ending && gKept.queued == 0) {
      if (!SleepConditionVariableSRW(&gKept.wake, &gKept.lock, kIdleMillis, 0) &&
          GetLastError() == ERROR_TIMEOUT && gKept.queued == 0)
        break;
    }
    if (gKept.ending || gKept.queued == 0) break;
    RowThreads::State* s = gKept.queue[0];
    --gKept.queued;
    for (int32_t i = 0; i < gKept.queued; ++i) gKept.queue[i] = gKept.queue[i + 1];
    ++s->taken;
    ReleaseSRWLockExclusive(&gKept.lock);
    s->work(s->context);
    AcquireSRWLockExclusive(&gKept.lock);
    --s->taken;  // the pass may be gone once the lock is released
    WakeAllConditionVariable(&gKept.changed);
  }
  --gKept.alive;
  WakeAllConditionVariable(&gKept.changed);
  ReleaseSRWLockExclusive(&gKept.lock);
  // The module's code runs no further: its reference goes with the thread.
  FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

}  // namespace

void KeepRowThreads(int32_t count) {
  if (count > kMaxKept) count = kMaxKept;
  {
    const Locked lock;
    const int32_t missing = count - gKept.alive - gKept.toMake;
    if (gKept.ending || missing <= 0) return;
    gKept.toMake += missing - 1;
    ++gKept.alive;
  }
  MakeKept();
}

void EndRowThreads() {
  const Locked lock;
  if (gKept.alive == 0) return;
  gKept.ending = true;
  gKept.toMake = 0;
  WakeAllConditionVariable(&gKept.wake);
  while (gKept.alive > 0) SleepConditionVariableSRW(&gKept.changed, &gKept.lock, INFINITE, 0);
  gKept.ending = false;
}

int32_t KeptRowThreads() {
  const Locked lock;
  return gKept.alive + gKept.toMake;
}

RowThreads::RowThreads(Work work, void* context) : state_(new (std::nothrow) State) {
  if (!state_) return;
  state_->work = work;
  state_->context = context;
  InitializeThreadpoolEnvironment(&state_->environment);
}

RowThreads::~RowThreads() {
  if (!state_) return;
  Wait();
  if (state_->item) CloseThreadpoolWork(state_->item);
  if (state_->pool) CloseThreadpool(state_->pool);
  DestroyThreadpoolEnvironment(&state_->environment);
  delete state_;
}

bool RowThreads::Start() {
  if (!state_) return false;
  if (!state_->item) {
    // The run's kept threads, where there are some (or some on the way).
    {
      const Locked lock;
      if (state_->kept || (gKept.alive > 0 && !gKept.ending)) {
        state_->kept = true;
        if (gKept.ending || gKept.alive == 0 || gKept.queued == kMaxQueued) return false;
        gKept.queue[gKept.queued++] = state_;
      }
    }
    if (state_->kept) {
      WakeConditionVariable(&gKept.wake);
      return true;
    }
    // Otherwise a pool, made by the first start, which the calling thread
    // makes before any thread of the pool runs: a pass that starts none
    // (most passes that gain nothing from threads) pays for no pool.
    if (!state_->pool) {
      state_->pool = CreateThreadpool(nullptr);
      if (!state_->pool) return false;
      SetThreadpoolCallbackPool(&state_->environment, state_->pool);
      if (HMODULE module = ThisModule()) SetThreadpoolCallbackLibrary(&state_->environment, module);
    }
    state_->item = CreateThreadpoolWork(&RunWork, state_, &state_->environment);
    if (!state_->item) return false;
  }
  SubmitThreadpoolWork(state_->item);
  return true;
}

void RowThreads::Wait() {
  if (!state_) return;
  // Queued work that no thread has taken yet is dropped: the rows are
  // done, and a thread still to be made or woken costs more.
  if (state_->kept) {
    const Locked lock;
    int32_t left = 0;
    for (int32_t i = 0; i < gKept.queued; ++i)
      if (gKept.queue[i] != state_) gKept.queue[left++] = gKept.queue[i];
    gKept.queued = left;
    while (state_->taken > 0) SleepConditionVariableSRW(&gKept.changed, &gKept.lock, INFINITE, 0);
    return;
  }
  if (state_->item) WaitForThreadpoolWorkCallbacks(state_->item, TRUE);
}

}  // namespace qz_tone
