// Running and stopping the graph and handing frames to the script thread.
#include "capture/dshow_video_capture.h"

namespace {

// Short enough for a prompt Ctrl-C, long enough to cost nothing.
constexpr DWORD kWaitSliceMs = 100;

constexpr const char* kNoFrameAfterInterrupt =
    "DShowVideoCapture::GetCurrentFrame - There is no current frame: the wait for it was interrupted";
constexpr const char* kNoFrameSizeAfterInterrupt =
    "DShowVideoCapture::GetCurrentFrameSize - There is no current frame: the wait for it was interrupted";

}  // namespace

void DShowVideoCapture::StartCapture() {
  // A graph left apart would run without ever delivering a sample, and one
  // whose format could not be read would deliver frames its attributes do not
  // describe.
  if (!readyToRun)
    throw Exception("DShowVideoCapture::StartCapture - The graph is not ready to capture: the last reconfiguration failed");
  ResetEvent(callback->FrameEvent());
  callback->TakeLatestFrame();
  DiscardGraphEvents();
  if (FAILED(mediaControl->Run())) throw Exception("DShowVideoCapture::StartCapture - Failed to start the filter graph");
  capturing = true;
  static_cast<IVideoCapture*>(this)->WaitForNextFrame();
  // Interrupted before a first frame: nothing to show, so not capturing.
  if (!currentFrame) StopCapture();
}

void DShowVideoCapture::StopCapture() {
  mediaControl->Stop();
  capturing = false;
  ForgetFrames();
}

bool DShowVideoCapture::IsCapturing() { return capturing; }

void DShowVideoCapture::WaitForNextFrame() {
  if (!static_cast<IVideoCapture*>(this)->IsCapturing())
    throw Exception("DShowVideoCapture::WaitForNextFrame - You did not call StartCapture");
  // The script is done with the current frame once it asks for the next one:
  // buffers it exported hold references of their own, and nothing can read the
  // current frame during the wait. Giving it back now lets the source refill
  // it, instead of cycling through one more frame's worth of memory (which
  // costs a third of the throughput at 1080p).
  currentFrame.Reset();
  // A signal can outlive its frame (taken by an earlier wait, or dropped by
  // StartCapture); such a wake finds the slot empty and waits on.
  while (WaitForFrameEvent()) {
    ComPtr<ISampleMemory> frame = callback->TakeLatestFrame();
    if (frame) {
      currentFrame = std::move(frame);
      return;
    }
  }
}

bool DShowVideoCapture::WaitForFrameEvent() {
  for (;;) {
    if (WaitForSingleObject(callback->FrameEvent(), kWaitSliceMs) == WAIT_OBJECT_0) return true;
    RaiseGraphEvents();
    if (interruptCheck && interruptCheck(interruptContext)) return false;
    // The check runs the script's signal handlers, which may have stopped or
    // reconfigured this engine: then no frame will come.
    if (!capturing)
      throw Exception("DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame");
  }
}

void DShowVideoCapture::ForgetFrames() {
  currentFrame.Reset();
  if (callback) callback->TakeLatestFrame();
}

const unsigned char* DShowVideoCapture::GetCurrentFrame() {
  if (!static_cast<IVideoCapture*>(this)->IsCapturing())
    throw Exception("DShowVideoCapture::GetCurrentFrame - You did not call StartCapture");
  if (!currentFrame) throw Exception(kNoFrameAfterInterrupt);
  return currentFrame->Data();
}

int32_t DShowVideoCapture::GetCurrentFrameSize() {
  if (!static_cast<IVideoCapture*>(this)->IsCapturing())
    throw Exception("DShowVideoCapture::GetCurrentFrameSize - You did not call StartCapture");
  if (!currentFrame) throw Exception(kNoFrameSizeAfterInterrupt);
  return static_cast<int32_t>(currentFrame->Length());
}

ComPtr<ISampleMemory> DShowVideoCapture::GetCurrentFrameMemory() {
  if (!static_cast<IVideoCapture*>(this)->IsCapturing())
    throw Exception("DShowVideoCapture::GetCurrentFrame - You did not call StartCapture");
  if (!currentFrame) throw Exception(kNoFrameAfterInterrupt);
  return currentFrame;
}

void DShowVideoCapture::SetInterruptCheck(InterruptCheck check, void* context) {
  interruptCheck = check;
  interruptContext = context;
}
