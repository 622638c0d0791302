#include "capture/call_gate.h"

bool CallGate::TryEnter(Call call, bool* asked) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  if (depth_ == 0 || owner_ == self) {
    owner_ = self;
    ++depth_;
    return true;
  }
  // The engine is alive: it is cleared only under this mutex, by the holder
  // of the turn, before it is deleted.
  if (call == Call::kEndsWaits && engine_) {
    engine_->RequestWaitEnd();
    *asked = true;
  }
  return false;
}

void CallGate::EnterBlocking(bool asked) {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [this] { return depth_ == 0; });
  owner_ = std::this_thread::get_id();
  depth_ = 1;
  // The engine is set once; cleared, it went with its request.
  if (asked && engine_) engine_->WithdrawWaitEnd();
}

void CallGate::Leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    freed_.notify_all();
  }
}

int CallGate::DepthOnThisThread() {
  std::lock_guard<std::mutex> lock(mutex_);
  return depth_ > 0 && owner_ == std::this_thread::get_id() ? depth_ : 0;
}

void CallGate::SetEngine(DShowVideoCapture* engine) {
  std::lock_guard<std::mutex> lock(mutex_);
  engine_ = engine;
}
