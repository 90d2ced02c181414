#include <windows.h>

#include <new>

#include "render/row_threads.h"

namespace qz_tone {

// A thread pool of the pass's own, closed with it. The callback environment
// names this module, so that the system keeps it loaded until every callback
// has returned into the pool.
struct RowThreads::State {
  Work work;
  void* context;
  TP_CALLBACK_ENVIRON environment;
  PTP_POOL pool = nullptr;
  PTP_WORK item = nullptr;
};

namespace {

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

}  // namespace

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
  // The pool is made by the first start, which the calling thread makes
  // before any thread of the pool runs: a pass that starts none (most
  // passes that gain nothing from threads) pays for no pool.
  if (!state_->item) {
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
  // Queued work that no pool thread has taken yet is dropped: the rows are
  // done, and a thread the pool would first have to create costs more.
  if (state_ && state_->item) WaitForThreadpoolWorkCallbacks(state_->item, TRUE);
}

}  // namespace qz_tone
