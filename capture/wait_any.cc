// One wait on the frames of several engines.
//
// The set shares one event, the first engine's frame event: every other
// engine's callback signals it too while the wait lasts, so a wait over N
// engines blocks on one object, and a frame costs the streaming thread one
// more SetEvent, not a turn through N waiters. Which engines have a frame is
// read from their callbacks' slots, each one atomic load.
#include <algorithm>
#include <stdexcept>

#include "capture/dshow_video_capture.h"
#include "capture/engine_failure.h"

namespace {

// As in a wait on one engine: short enough for a prompt Ctrl-C. Also how
// often a wait reads each graph's events: a failed engine is told within it
// even while the others deliver.
constexpr DWORD kWaitSliceMs = 100;
constexpr std::chrono::milliseconds kGraphEventsEvery{kWaitSliceMs};

constexpr const char* kStoppedWhileWaiting =
    "DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame";

// The other engines' callbacks signal the shared event for as long as this
// lives, exceptions included. The references keep each callback (and the
// first one's event) alive to the end, whatever a signal handler does to an
// engine meanwhile.
class SharedWake {
 public:
  SharedWake(const ComPtr<SampleGrabberCallback>* callbacks, size_t count) : callbacks_(callbacks), count_(count) {
    for (size_t i = 1; i < count_; ++i) callbacks_[i]->WakeAlso(callbacks_[0]->FrameEvent());
  }
  ~SharedWake() {
    for (size_t i = 1; i < count_; ++i) callbacks_[i]->StopWakingOther();
  }
  SharedWake(const SharedWake&) = delete;
  SharedWake& operator=(const SharedWake&) = delete;

 private:
  const ComPtr<SampleGrabberCallback>* callbacks_;
  size_t count_;
};

}  // namespace

static_assert(IVideoCapture::kMaxWaitAnyEngines == static_cast<size_t>(MAXIMUM_WAIT_OBJECTS),
              "as many engines as one WaitForMultipleObjects would take");

size_t IVideoCapture::WaitForAnyFrame(IVideoCapture* const* given, size_t count, const Clock::time_point* deadline,
                                      InterruptCheck check, void* context, size_t* got) {
  ComCall call;
  if (count == 0 || count > kMaxWaitAnyEngines)
    Fail("DShowVideoCapture::WaitForAnyFrame - Wait for 1 to 64 captures at once");
  DShowVideoCapture* engines[kMaxWaitAnyEngines];
  ComPtr<SampleGrabberCallback> callbacks[kMaxWaitAnyEngines];
  for (size_t i = 0; i < count; ++i) {
    // Open makes no other engine.
    DShowVideoCapture* engine = dynamic_cast<DShowVideoCapture*>(given[i]);
    if (!engine) throw std::invalid_argument("WaitForAnyFrame takes only engines that IVideoCapture::Open made");
    engines[i] = engine;
    if (!given[i]->IsCapturing()) Fail("DShowVideoCapture::WaitForNextFrame - You did not call StartCapture");
    callbacks[i] = engine->callback;
  }
  // Before the first look, so no frame falls between the look and the wait.
  const SharedWake wake(callbacks, count);
  const HANDLE event = callbacks[0]->FrameEvent();
  bool sliceRanOut = false;
  for (;;) {
    for (size_t i = 0; i < count; ++i)
      if (engines[i]->waitEndRequests.load(std::memory_order_acquire) > 0) Fail(kStoppedWhileWaiting);
    // Frames that came while nobody waited count: each slot holds the newest
    // one its engine has not shown. A stale one (before the last start) is
    // dropped with the look.
    size_t ready = 0;
    for (size_t i = 0; i < count; ++i) {
      DShowVideoCapture& engine = *engines[i];
      if (DeliveredFrame frame = engine.TakeFrameOfThisRun()) {
        engine.currentFrame = std::move(frame);
        engine.lastWaitTimedOut = false;
        got[ready++] = i;
      }
    }
    if (ready > 0) return ready;
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < count; ++i) {
      DShowVideoCapture& engine = *engines[i];
      if (sliceRanOut || now - engine.graphEventsReadAt >= kGraphEventsEvery) {
        engine.graphEventsReadAt = now;
        engine.RaiseGraphEvents();
      }
    }

    DWORD slice = kWaitSliceMs;
    if (deadline) {
      const Clock::duration left = *deadline - now;
      if (left <= Clock::duration::zero()) return 0;
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      slice = static_cast<DWORD>(std::min<long long>(ms, kWaitSliceMs));
    }
    const DWORD woken = WaitForSingleObject(event, slice);
    if (woken == WAIT_FAILED) Fail("DShowVideoCapture::WaitForAnyFrame - Could not wait for the frame events");
    sliceRanOut = woken == WAIT_TIMEOUT;
    if (sliceRanOut && check && check(context)) return 0;
    // The check runs the script's signal handlers, which may have stopped or
    // reconfigured an engine: then no frame will come from it.
    for (size_t i = 0; i < count; ++i)
      if (!engines[i]->capturing) Fail(kStoppedWhileWaiting);
  }
}
