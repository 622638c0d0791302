#include "module/call_gate.h"

#include <algorithm>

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

CallGate::Entry CallGate::EnterBlocking(bool asked, const Patience& patience) {
  // As often as the engine's own waits look at their interrupt check.
  constexpr std::chrono::milliseconds kCheckSlice(100);
  const auto free = [this] { return depth_ == 0; };
  std::unique_lock<std::mutex> lock(mutex_);
  Entry entry = Entry::kEntered;
  Clock::time_point nextCheck = Clock::now() + kCheckSlice;
  while (!free()) {
    if (!patience.deadline && !patience.interrupted) {
      freed_.wait(lock, free);
      break;
    }
    Clock::time_point until = Clock::time_point::max();
    if (patience.interrupted) until = nextCheck;
    if (patience.deadline) until = std::min(until, *patience.deadline);
    if (freed_.wait_until(lock, until, free)) break;
    const Clock::time_point now = Clock::now();
    if (patience.deadline && now >= *patience.deadline) {
      entry = Entry::kTimedOut;
      break;
    }
    if (patience.interrupted && now >= nextCheck) {
      // The check may run code that calls this gate (a signal handler).
      lock.unlock();
      const bool interrupted = patience.interrupted(patience.context);
      lock.lock();
      if (interrupted) {
        entry = Entry::kInterrupted;
        break;
      }
      nextCheck = Clock::now() + kCheckSlice;
    }
  }
  if (entry == Entry::kEntered) {
    owner_ = std::this_thread::get_id();
    depth_ = 1;
  }
  // The engine is set once; cleared, it went with its request.
  if (asked && engine_) engine_->WithdrawWaitEnd();
  return entry;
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

void CallGate::SetEngine(IVideoCapture* engine) {
  std::lock_guard<std::mutex> lock(mutex_);
  engine_ = engine;
}
