#include "render/row_threads.h"

#include <mutex>
#include <thread>
#include <vector>

namespace qz_tone {

struct RowThreads::State {
  Work work;
  void* context;
  std::mutex mutex;
  std::vector<std::thread> threads;  // under mutex
};

RowThreads::RowThreads(Work work, void* context) : state_(nullptr) {
  try {
    state_ = new State{work, context, {}, {}};
  } catch (...) {
    state_ = nullptr;  // no thread can be had
  }
}

RowThreads::~RowThreads() {
  Wait();
  delete state_;
}

bool RowThreads::Start() {
  if (!state_) return false;
  try {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    State* s = state_;
    s->threads.emplace_back([s] { s->work(s->context); });
    return true;
  } catch (...) {
    return false;
  }
}

void RowThreads::Wait() {
  if (!state_) return;
  // Work may still start threads while the first are joined.
  while (true) {
    std::vector<std::thread> started;
    {
      const std::lock_guard<std::mutex> lock(state_->mutex);
      started.swap(state_->threads);
    }
    if (started.empty()) return;
    for (std::thread& t : started) t.join();
  }
}

}  // namespace qz_tone

namespace qz_tone {

// Natively a thread starts in tens of microseconds: none is kept.
void KeepRowThreads(int32_t) {}
void EndRowThreads() {}
int32_t KeptRowThreads() { return 0; }

}  // namespace qz_tone
