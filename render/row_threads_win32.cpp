#include <windows.h>

#include <new>

#include "render/row_threads.h"

namespace qz_tone {

// The process's default thread pool. The callback environment names this
// module, so that the system keeps it loaded until every callback has
// returned into the pool.
struct RowThreads::State {
  Work work;
  void* context;
  TP_CALLBACK_ENVIRON environment;
  PTP_WORK pool = nullptr;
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
  if (HMODULE module = ThisModule()) SetThreadpoolCallbackLibrary(&state_->environment, module);
  state_->pool = CreateThreadpoolWork(&RunWork, state_, &state_->environment);
}

RowThreads::~RowThreads() {
  if (!state_) return;
  Wait();
  if (state_->pool) CloseThreadpoolWork(state_->pool);
  DestroyThreadpoolEnvironment(&state_->environment);
  delete state_;
}

bool RowThreads::Start() {
  if (!state_ || !state_->pool) return false;
  SubmitThreadpoolWork(state_->pool);
  return true;
}

void RowThreads::Wait() {
  // Queued work that no pool thread has taken yet is dropped: the rows are
  // done, and a thread the pool would first have to create costs more.
  if (state_ && state_->pool) WaitForThreadpoolWorkCallbacks(state_->pool, TRUE);
}

}  // namespace qz_tone
