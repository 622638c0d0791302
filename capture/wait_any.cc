// One wait on the frames of several engines.
#include <algorithm>
#include <stdexcept>

#include "capture/dshow_video_capture.h"
#include "capture/engine_failure.h"

namespace {

// As in a wait on one engine: short enough for a prompt Ctrl-C.
constexpr DWORD kWaitSliceMs = 100;

constexpr const char* kStoppedWhileWaiting =
    "DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame";

}  // namespace

static_assert(IVideoCapture::kMaxWaitAnyEngines == static_cast<size_t>(MAXIMUM_WAIT_OBJECTS),
              "one frame event per engine in one WaitForMultipleObjects");

std::vector<size_t> IVideoCapture::WaitForAnyFrame(const std::vector<IVideoCapture*>& given,
                                                   const Clock::time_point* deadline, InterruptCheck check,
                                                   void* context) {
  std::vector<size_t> got;
  if (given.empty() || given.size() > MAXIMUM_WAIT_OBJECTS)
    Fail("DShowVideoCapture::WaitForAnyFrame - Wait for 1 to 64 captures at once");
  std::vector<DShowVideoCapture*> engines;
  std::vector<HANDLE> events;
  for (IVideoCapture* capture : given) {
    // Open makes no other engine.
    DShowVideoCapture* engine = dynamic_cast<DShowVideoCapture*>(capture);
    if (!engine) throw std::invalid_argument("WaitForAnyFrame takes only engines that IVideoCapture::Open made");
    engines.push_back(engine);
    if (!capture->IsCapturing())
      Fail("DShowVideoCapture::WaitForNextFrame - You did not call StartCapture");
    events.push_back(engine->callback->FrameEvent());
  }
  for (;;) {
    for (DShowVideoCapture* engine : engines)
      if (engine->waitEndRequests.load(std::memory_order_acquire) > 0) Fail(kStoppedWhileWaiting);
    // Frames that came while nobody waited count: each slot holds the newest
    // one its engine has not shown. A stale one (before the last start) is
    // dropped with the look.
    for (size_t i = 0; i < engines.size(); ++i) {
      DShowVideoCapture& engine = *engines[i];
      if (DeliveredFrame frame = engine.TakeFrameOfThisRun()) {
        engine.currentFrame = std::move(frame);
        engine.lastWaitTimedOut = false;
        got.push_back(i);
      }
    }
    if (!got.empty()) return got;
    for (DShowVideoCapture* engine : engines) engine->RaiseGraphEvents();

    DWORD slice = kWaitSliceMs;
    if (deadline) {
      const Clock::duration left = *deadline - Clock::now();
      if (left <= Clock::duration::zero()) return got;
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      slice = static_cast<DWORD>(std::min<long long>(ms, kWaitSliceMs));
    }
    const DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, slice);
    if (woken == WAIT_FAILED) Fail("DShowVideoCapture::WaitForAnyFrame - Could not wait for the frame events");
    if (woken == WAIT_TIMEOUT && check && check(context)) return got;
    // The check runs the script's signal handlers, which may have stopped or
    // reconfigured an engine: then no frame will come from it.
    for (DShowVideoCapture* engine : engines)
      if (!engine->capturing) Fail(kStoppedWhileWaiting);
  }
}
