// The device's reference clock, which the graph takes as its sync source (a
// filter's clock comes before the system clock), so that its renderer waits
// for a sample's time on this clock's timers.
#include <map>

#include "platform/windows/fake_device/device.h"

namespace fake {
namespace {

// Turns the performance counter into 100 ns units and uses timers of the default timer queue to
// signal callers at times on that scale. Advise allocates an Advice, starts its timer and files it
// under a new cookie; Fire then signals from the timer thread. An advice stays in the map after it
// fires, until Unadvise or the destructor cancels it. The lock guards the map and the cookie
// counter, and Fire takes no lock.
REFERENCE_TIME Now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return static_cast<REFERENCE_TIME>(static_cast<double>(counter.QuadPart) * 1e7 /
                                     static_cast<double>(frequency.QuadPart));
}

// One advice: an event set once, or a semaphore released each period.
struct Advice {
  HANDLE signal;
  bool periodic;
  HANDLE timer = nullptr;
};

void CALLBACK Fire(void* context, BOOLEAN) {
  Advice* advice = static_cast<Advice*>(context);
  if (advice->periodic) ReleaseSemaphore(advice->signal, 1, nullptr);
  else SetEvent(advice->signal);
}

// Rounds up to whole milliseconds: 10,000 units left give 1, 10,001 give 2. A time already past
// gives 0, so the timer fires at once.
DWORD MillisecondsUntil(REFERENCE_TIME due) {
  const REFERENCE_TIME left = due - Now();
  return left <= 0 ? 0 : static_cast<DWORD>((left + 9999) / 10000);  // never early
}

}  // namespace

class DeviceClock final : public ComObject<IReferenceClock> {
 public:
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTime) override {
    if (!pTime) return E_POINTER;
    *pTime = Now();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                       DWORD_PTR* pdwAdviseCookie) override {
    if (!pdwAdviseCookie || !hEvent) return E_POINTER;
    return Advise(reinterpret_cast<HANDLE>(hEvent), false, baseTime + streamTime, 0, pdwAdviseCookie);
  }
  HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                           HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) override {
    if (!pdwAdviseCookie || !hSemaphore) return E_POINTER;
    // A timer with period 0 fires just once, so such a period cannot be served.
    if (periodTime <= 0) return E_INVALIDARG;
    return Advise(reinterpret_cast<HANDLE>(hSemaphore), true, startTime, periodTime, pdwAdviseCookie);
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR dwAdviseCookie) override {
    Advice* advice = nullptr;
    {
      // Erasing under the lock lets one caller alone take the advice; a repeated cookie gets
      // S_FALSE. Cancel may block on a callback, so it runs after the lock is released.
      std::lock_guard<std::mutex> hold(lock_);
      auto found = advices_.find(dwAdviseCookie);
      if (found == advices_.end()) return S_FALSE;
      advice = found->second;
      advices_.erase(found);
    }
    Cancel(advice);
    return S_OK;
  }

 private:
  ~DeviceClock() {
    for (auto& entry : advices_) Cancel(entry.second);
  }

  HRESULT Advise(HANDLE signal, bool periodic, REFERENCE_TIME due, REFERENCE_TIME period, DWORD_PTR* cookie) {
    Advice* advice = new Advice{signal, periodic};
    // Whole milliseconds, rounded up: a period of 333,333 units becomes 34 ms.
    const DWORD periodMs = periodic ? static_cast<DWORD>((period + 9999) / 10000) : 0;
    if (!CreateTimerQueueTimer(&advice->timer, nullptr, Fire, advice, MillisecondsUntil(due), periodMs,
                               WT_EXECUTEINTIMERTHREAD | (periodic ? 0 : WT_EXECUTEONLYONCE))) {
      delete advice;
      return E_OUTOFMEMORY;
    }
    // The timer may already have fired here, which does no harm: Fire uses the advice itself, not
    // the map.
    std::lock_guard<std::mutex> hold(lock_);
    *cookie = ++lastCookie_;
    advices_[*cookie] = advice;
    return S_OK;
  }
  static void Cancel(Advice* advice) {
    // Waits for a callback under way, so the advice is not freed under it.
    DeleteTimerQueueTimer(nullptr, advice->timer, INVALID_HANDLE_VALUE);
    delete advice;
  }

  Counted counted_;
  std::mutex lock_;
  DWORD_PTR lastCookie_ = 0;
  std::map<DWORD_PTR, Advice*> advices_;
};

IReferenceClock* NewDeviceClock() { return MakeCom<DeviceClock>().Detach(); }

}  // namespace fake
