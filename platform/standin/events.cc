// Kernel events. A handle is an Event; SetEvent and WaitForSingleObject hold a
// reference while they work, so a waiter that closes the handle as soon as it
// wakes cannot free the event under a SetEvent that is still notifying.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "com_runtime.h"
#include "faults.h"
#include "live_objects.h"
#include "synchapi.h"

namespace standin {
namespace {

class Event {
 public:
  Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    // Outside the lock, so the woken thread does not wait for it at once.
    if (manualReset_) {
      wake_.notify_all();
    } else {
      wake_.notify_one();
    }
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }

  bool Wait(DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto signalled = [this] { return signalled_; };
    if (milliseconds == INFINITE) {
      wake_.wait(lock, signalled);
    } else if (!wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), signalled)) {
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

BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (!hObject) return FALSE;
  static_cast<standin::Event*>(hObject)->Release();
  return TRUE;
}
