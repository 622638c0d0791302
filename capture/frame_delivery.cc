// Running and stopping the graph and handing frames to the script thread.
#include "capture/dshow_video_capture.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {

// Short enough for a prompt Ctrl-C, long enough to cost nothing.
constexpr DWORD kWaitSliceMs = 100;

constexpr const char* kStoppedWhileWaiting =
    "DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame";
constexpr const char* kNoFrameAfterInterrupt =
    "DShowVideoCapture::GetCurrentFrame - There is no current frame: the wait for it was interrupted";
constexpr const char* kNoFrameSizeAfterInterrupt =
    "DShowVideoCapture::GetCurrentFrameSize - There is no current frame: the wait for it was interrupted";
constexpr const char* kNoFrameAfterTimeout =
    "DShowVideoCapture::GetCurrentFrame - There is no current frame: the wait for it timed out";
constexpr const char* kNoFrameSizeAfterTimeout =
    "DShowVideoCapture::GetCurrentFrameSize - There is no current frame: the wait for it timed out";

}  // namespace

double IVideoCapture::HostTimeSeconds() { return orvel::HostTimeSeconds(); }

void DShowVideoCapture::StartCapture() {
  numberBase = 0;
  Start(nullptr);
}

bool DShowVideoCapture::StartCapture(Clock::time_point deadline) {
  numberBase = 0;
  return Start(&deadline);
}

bool DShowVideoCapture::Start(const Clock::time_point* deadline) {
  ComCall call;
  // A graph left apart would run without ever delivering a sample, and one
  // whose format could not be read would deliver frames its attributes do not
  // describe.
  if (!readyToRun)
    throw Exception("DShowVideoCapture::StartCapture - The graph is not ready to capture: the last reconfiguration failed");
  // Trouble queued while the graph ran belongs to this run and ends the call
  // (a lost device would never deliver the frame it waits for); what a run
  // that was stopped left behind cannot end the next one.
  if (capturing)
    RaiseGraphEvents();
  else
    DiscardGraphEvents();
  ResetEvent(callback->FrameEvent());
  // Counted before the slot is emptied: a sample that slips in between is
  // numbered at or below the start and never shown.
  startSequence = callback->SamplesReceived();
  startDropped = callback->FramesDropped();
  callback->ForgetFrames();
  lostWhileCapturing = false;
  if (FAILED(mediaControl->Run())) throw Exception("DShowVideoCapture::StartCapture - Failed to start the filter graph");
  capturing = true;
  bool gotFrame = false;
  try {
    if (deadline)
      gotFrame = Wait(deadline);
    else
      static_cast<IVideoCapture*>(this)->WaitForNextFrame();
  } catch (...) {
    StopCapture();
    throw;
  }
  if (deadline) {
    // Out of time is not a failure: the graph runs on, as asked.
    if (gotFrame || lastWaitTimedOut) return gotFrame;
  } else if (currentFrame) {
    return true;
  }
  // Interrupted before a first frame: nothing to show, so not capturing.
  StopCapture();
  return false;
}

void DShowVideoCapture::StopCapture() {
  ComCall call;
  mediaControl->Stop();
  capturing = false;
  ForgetFrames();
}

bool DShowVideoCapture::IsCapturing() { return capturing; }

void DShowVideoCapture::WaitForNextFrame() { Wait(nullptr); }

bool DShowVideoCapture::WaitForNextFrame(Clock::time_point deadline) { return Wait(&deadline); }

bool DShowVideoCapture::Wait(const Clock::time_point* deadline) {
  ComCall call;
  if (!static_cast<IVideoCapture*>(this)->IsCapturing())
    throw Exception("DShowVideoCapture::WaitForNextFrame - You did not call StartCapture");
  // The script is done with the current frame once it asks for the next one:
  // buffers it exported hold references of their own, and nothing can read the
  // current frame during the wait. Giving it back now lets the source refill
  // it, instead of cycling through one more frame's worth of memory (which
  // costs a third of the throughput at 1080p).
  currentFrame = DeliveredFrame();
  lastWaitTimedOut = false;
  for (;;) {
    if (waitEndRequests.load(std::memory_order_acquire) > 0) throw Exception(kStoppedWhileWaiting);
    // A queue may hold several frames behind one signal: look before blocking.
    if (DeliveredFrame frame = TakeFrameOfThisRun()) {
      currentFrame = std::move(frame);
      return true;
    }
    DWORD slice = kWaitSliceMs;
    bool lastLook = false;
    if (deadline) {
      const Clock::duration left = *deadline - Clock::now();
      // Out of time, a frame already there still counts: one look without
      // blocking, as for a timeout of 0.
      lastLook = left <= Clock::duration::zero();
      // Rounded up, so the wait never ends before its deadline.
      const auto ms = lastLook ? 0 : std::chrono::ceil<std::chrono::milliseconds>(left).count();
      slice = static_cast<DWORD>(std::min<long long>(ms, kWaitSliceMs));
    }
    const bool woken = WaitForSingleObject(callback->FrameEvent(), slice) == WAIT_OBJECT_0;
    if (woken) {
      // A signal can outlive its frame (taken by an earlier wait, dropped by
      // StartCapture, or sent only to wake this wait); such a wake finds the
      // slot empty and waits on.
      if (DeliveredFrame frame = TakeFrameOfThisRun()) {
        currentFrame = std::move(frame);
        return true;
      }
    }
    RaiseGraphEvents();
    if (waitEndRequests.load(std::memory_order_acquire) > 0) throw Exception(kStoppedWhileWaiting);
    if (lastLook) {
      lastWaitTimedOut = true;
      return false;
    }
    if (!woken && interruptCheck && interruptCheck(interruptContext)) return false;
    // The check runs the script's signal handlers, which may have stopped or
    // reconfigured this engine: then no frame will come.
    if (!capturing) throw Exception(kStoppedWhileWaiting);
  }
}

void DShowVideoCapture::RequestWaitEnd() {
  waitEndRequests.fetch_add(1, std::memory_order_acq_rel);
  // Wakes a wait in progress now rather than at the end of its slice.
  SetEvent(callback->FrameEvent());
}

void DShowVideoCapture::WithdrawWaitEnd() { waitEndRequests.fetch_sub(1, std::memory_order_acq_rel); }

DeliveredFrame DShowVideoCapture::TakeFrameOfThisRun() {
  for (;;) {
    DeliveredFrame frame = callback->TakeLatestFrame();
    if (!frame || frame.sequence > startSequence) return frame;
  }
}

void DShowVideoCapture::ForgetFrames() {
  currentFrame = DeliveredFrame();
  lastWaitTimedOut = false;
  if (callback) callback->ForgetFrames();
}

void DShowVideoCapture::SetQueueLength(int32_t length) {
  if (length < 0) throw std::invalid_argument("a queue length is 0 or more");
  if (capturing) throw Exception("DShowVideoCapture::SetQueueLength - Stop capturing before changing the queue length");
  if (!callback->SetQueueLength(static_cast<size_t>(length))) throw std::bad_alloc();
}

int32_t DShowVideoCapture::GetQueueLength() const { return static_cast<int32_t>(callback->QueueLength()); }

int64_t DShowVideoCapture::GetDroppedFrames() {
  return static_cast<int64_t>(callback->FramesDropped() - startDropped);
}

bool DShowVideoCapture::FrameWaiting() {
  if (!static_cast<IVideoCapture*>(this)->IsCapturing())
    throw Exception("DShowVideoCapture::WaitForNextFrame - You did not call StartCapture");
  if (waitEndRequests.load(std::memory_order_acquire) > 0) throw Exception(kStoppedWhileWaiting);
  if (callback->HasFrame()) return true;
  RaiseGraphEvents();
  return false;
}

void DShowVideoCapture::SetFrameBell(FrameBell* bell) { callback->SetBell(bell); }

void DShowVideoCapture::RequireCurrentFrame(bool sizeMessages) {
  if (!static_cast<IVideoCapture*>(this)->IsCapturing())
    throw Exception(sizeMessages ? "DShowVideoCapture::GetCurrentFrameSize - You did not call StartCapture"
                                 : "DShowVideoCapture::GetCurrentFrame - You did not call StartCapture");
  if (currentFrame) return;
  if (lastWaitTimedOut) throw Exception(sizeMessages ? kNoFrameSizeAfterTimeout : kNoFrameAfterTimeout);
  throw Exception(sizeMessages ? kNoFrameSizeAfterInterrupt : kNoFrameAfterInterrupt);
}

const unsigned char* DShowVideoCapture::GetCurrentFrame() {
  RequireCurrentFrame(false);
  return currentFrame.memory->Data();
}

int64_t DShowVideoCapture::GetCurrentFrameSize() {
  RequireCurrentFrame(true);
  return currentFrame.memory->Length();
}

FrameMemory DShowVideoCapture::GetCurrentFrameMemory() {
  RequireCurrentFrame(false);
  return FrameMemory(currentFrame.memory.Get());
}

DShowVideoCapture::FrameStamp DShowVideoCapture::GetCurrentFrameStamp() {
  RequireCurrentFrame(true);
  return FrameStamp{currentFrame.sampleTime, numberBase + static_cast<int64_t>(currentFrame.sequence - startSequence),
                    currentFrame.hostTime};
}

void DShowVideoCapture::SetInterruptCheck(InterruptCheck check, void* context) {
  interruptCheck = check;
  interruptContext = context;
}
