#include "module/call_gate.h"

#include <algorithm>

void CallGate::MarkEntered(bool* waitsBefore) {
  if (!waitsBefore) return;
  *waitsBefore = holderWaits_;
  holderWaits_ = true;
  // A timed call queued behind may now give up.
  if (!queue_.empty()) freed_.notify_all();
}

bool CallGate::TryEnter(Call call, bool* asked, bool* waitsBefore) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  const bool othersQueued = std::any_of(queue_.begin(), queue_.end(), [self](const Queued& q) { return q.thread != self; });
  if ((depth_ == 0 && !othersQueued) || owner_ == self) {
    owner_ = self;
    ++depth_;
    MarkEntered(waitsBefore);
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

CallGate::Entry CallGate::EnterBlocking(bool asked, const Patience& patience, bool* waitsBefore) {
  // As often as the engine's own waits look at their interrupt check.
  constexpr std::chrono::milliseconds kCheckSlice(100);
  std::unique_lock<std::mutex> lock(mutex_);
  const int place = 0;  // its address names this call in the queue
  queue_.push_back(Queued{&place, std::this_thread::get_id()});
  const auto free = [this, &place] { return depth_ == 0 && IsNext(&place); };
  Entry entry = Entry::kEntered;
  Clock::time_point nextCheck = Clock::now() + kCheckSlice;
  bool pastDeadline = false;
  const auto givesUp = [&] { return pastDeadline && (!patience.deadlineOnlyBehindWaits || holderWaits_); };
  const auto done = [&] { return free() || givesUp(); };
  while (!free()) {
    if (patience.deadline && !pastDeadline && Clock::now() >= *patience.deadline) pastDeadline = true;
    if (givesUp()) {
      entry = Entry::kTimedOut;
      break;
    }
    Clock::time_point until = Clock::time_point::max();
    if (patience.interrupted) until = nextCheck;
    if (patience.deadline && !pastDeadline) until = std::min(until, *patience.deadline);
    if (until == Clock::time_point::max()) {
      freed_.wait(lock, done);
      continue;
    }
    if (freed_.wait_until(lock, until, done)) continue;
    if (patience.interrupted && Clock::now() >= nextCheck) {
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
  queue_.erase(std::find_if(queue_.begin(), queue_.end(), [&place](const Queued& q) { return q.call == &place; }));
  if (entry == Entry::kEntered) {
    owner_ = std::this_thread::get_id();
    depth_ = 1;
    MarkEntered(waitsBefore);
  } else if (depth_ == 0 && !queue_.empty()) {
    // It gave up at the front: the next call in line may have the free turn.
    freed_.notify_all();
  }
  // The engine is set once; cleared, it went with its request.
  if (asked && engine_) engine_->WithdrawWaitEnd();
  return entry;
}

bool CallGate::IsNext(const void* call) const {
  const std::thread::id self = std::this_thread::get_id();
  for (const Queued& queued : queue_) {
    if (queued.call == call) return true;
    if (queued.thread != self) return false;
  }
  return false;
}

void CallGate::Leave(const bool* waitsBefore) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (waitsBefore) holderWaits_ = *waitsBefore;
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    holderWaits_ = false;
    freed_.notify_all();
  }
}

bool CallGate::SetHolderWaits(bool waits) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool previous = holderWaits_;
  holderWaits_ = waits;
  if (waits) freed_.notify_all();
  return previous;
}

int CallGate::QueuedCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(queue_.size());
}

int CallGate::DepthOnThisThread() {
  std::lock_guard<std::mutex> lock(mutex_);
  return depth_ > 0 && owner_ == std::this_thread::get_id() ? depth_ : 0;
}

void CallGate::SetEngine(IVideoCapture* engine) {
  std::lock_guard<std::mutex> lock(mutex_);
  engine_ = engine;
}

void CallGate::ReplaceEngine(IVideoCapture* engine) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The calls that asked the old engine will withdraw from the new one.
  const int asked = engine_ ? engine_->PendingWaitEnds() : 0;
  for (int i = 0; i < asked; ++i) engine->RequestWaitEnd();
  engine_ = engine;
}
