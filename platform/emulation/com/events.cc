// Kernel events. A handle is an Event; SetEvent and WaitForSingleObject hold a
// reference while they work, so a waiter that closes the handle as soon as it
// wakes cannot free the event under a SetEvent that is still notifying. A
// single wait on an event with a helper (wait_help.h) helps, one waiter at a
// time; others, and waits on several events, sleep on the event.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <new>
#include <vector>

#include "platform/emulation/com/com_runtime.h"
#include "platform/emulation/com/live_objects.h"
#include "platform/emulation/com/synchapi.h"
#include "platform/emulation/com/wait_help.h"
#include "platform/emulation/fault_points.h"

namespace standin {
namespace {

thread_local const std::weak_ptr<WaitHelper>* currentHelper = nullptr;

bool SameHelper(const std::weak_ptr<WaitHelper>& a, const std::weak_ptr<WaitHelper>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// A thread in WaitForMultipleObjects, woken by a signal to any of its events.
class MultipleWaiter {
 public:
  void Wake() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      woken_ = true;
    }
    wake_.notify_one();
  }
  // False when the deadline came first (INFINITE: none); clears the wake.
  bool WaitForWake(DWORD milliseconds, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto woken = [this] { return woken_; };
    if (milliseconds == INFINITE) {
      wake_.wait(lock, woken);
    } else if (!wake_.wait_until(lock, deadline, woken)) {
      return false;
    }
    woken_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

class Event {
 public:
  Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  void Set() {
    std::shared_ptr<WaitHelper> helping;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
      // The latest source to set it from its delivery is the one to help.
      const std::weak_ptr<WaitHelper>* current = currentHelper;
      if (current && !SameHelper(helper_, *current)) helper_ = *current;
      if (helping_) helping = inUse_;
      // Under the lock, so a waiter cannot leave (and go) meanwhile.
      for (MultipleWaiter* waiter : waiters_) waiter->Wake();
    }
    // Outside the lock, so the woken thread does not wait for it at once.
    if (manualReset_) {
      wake_.notify_all();
    } else {
      wake_.notify_one();
    }
    if (helping) helping->Poke();
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }

  // Takes the signal if there is one (and resets it if auto-reset).
  bool TryTake() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!signalled_) return false;
    if (!manualReset_) signalled_ = false;
    return true;
  }

  void AddWaiter(MultipleWaiter* waiter) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiters_.push_back(waiter);
  }
  void RemoveWaiter(MultipleWaiter* waiter) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter));
  }

  bool Wait(DWORD milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        milliseconds == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      std::shared_ptr<WaitHelper> helper;
      uint32_t ticket = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (signalled_) {
          if (!manualReset_) signalled_ = false;
          return true;
        }
        if (!helping_ && milliseconds != 0) helper = helper_.lock();
        if (!helper) break;
        helping_ = true;
        inUse_ = helper;
        ticket = helper->Ticket();
      }
      const bool helped = helper->Help(ticket, deadline);
      std::shared_ptr<WaitHelper> done;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        helping_ = false;
        done = std::move(inUse_);
      }
      // (The references go here, outside the lock: the last one may end the
      // helper, which may wait for a thread that sets this event.)
      if (!helped) break;
      if (Clock::now() >= deadline) return TryTake();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    auto signalled = [this] { return signalled_; };
    if (milliseconds == INFINITE) {
      wake_.wait(lock, signalled);
    } else if (milliseconds == 0) {
      // A look: a timed wait on the condition would enter the kernel, and
      // may give up the processor, even when its time is already up.
      if (!signalled_) return false;
    } else if (!wake_.wait_until(lock, deadline, signalled)) {
      return false;
    }
    if (!manualReset_) signalled_ = false;
    return true;
  }

 private:
  ~Event() = default;

  std::atomic<int> refs_{1};  // the handle's
  const bool manualReset_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool signalled_;
  std::vector<MultipleWaiter*> waiters_;
  std::weak_ptr<WaitHelper> helper_;
  bool helping_ = false;                // a waiter is in inUse_'s Help
  std::shared_ptr<WaitHelper> inUse_;
  LiveObject live_;
};

// A reference for the length of one call on a handle.
class EventCall {
 public:
  explicit EventCall(HANDLE handle) : event_(static_cast<Event*>(handle)) {
    if (event_) event_->AddRef();
  }
  ~EventCall() {
    if (event_) event_->Release();
  }
  EventCall(const EventCall&) = delete;
  EventCall& operator=(const EventCall&) = delete;
  Event* operator->() const { return event_; }
  explicit operator bool() const { return event_ != nullptr; }

 private:
  Event* event_;
};

}  // namespace

HelpingScope::HelpingScope(const std::weak_ptr<WaitHelper>& helper) : previous_(currentHelper) {
  currentHelper = &helper;
}

HelpingScope::~HelpingScope() { currentHelper = previous_; }

}  // namespace standin

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR) {
  if (standin::FaultFires(standin::FaultPoint::CreateEventA, nullptr)) return nullptr;
  return standin::CreatePlatformEvent(bManualReset != FALSE, bInitialState != FALSE);
}

HANDLE standin::CreatePlatformEvent(bool manualReset, bool signalled) {
  return new (std::nothrow) standin::Event(manualReset, signalled);
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
  standin::EventCall event(hEvent);
  if (!event) return FALSE;
  event->Set();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
  standin::EventCall event(hEvent);
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  standin::EventCall event(hHandle);
  if (!event) return WAIT_FAILED;
  return event->Wait(dwMilliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  using standin::Event;
  if (bWaitAll || nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) return WAIT_FAILED;
  for (DWORD i = 0; i < nCount; ++i)
    if (!lpHandles[i]) return WAIT_FAILED;
  // A reference on each for the length of the call, held in place.
  Event* events[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < nCount; ++i) {
    events[i] = static_cast<Event*>(lpHandles[i]);
    events[i]->AddRef();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
  standin::MultipleWaiter waiter;
  // Listening before the first look, so no signal falls between the two.
  for (DWORD i = 0; i < nCount; ++i) events[i]->AddWaiter(&waiter);
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    bool taken = false;
    for (DWORD i = 0; i < nCount && !taken; ++i) {
      if (events[i]->TryTake()) {
        result = WAIT_OBJECT_0 + i;
        taken = true;
      }
    }
    if (taken || !waiter.WaitForWake(dwMilliseconds, deadline)) break;
  }
  for (DWORD i = 0; i < nCount; ++i) {
    events[i]->RemoveWaiter(&waiter);
    events[i]->Release();
  }
  return result;
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (!hObject) return FALSE;
  static_cast<standin::Event*>(hObject)->Release();
  return TRUE;
}
