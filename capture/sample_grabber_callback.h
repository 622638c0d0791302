// The sample grabber's callback: carries each frame from the streaming thread to
// the script thread.
#pragma once

#include <atomic>

#include "platform/com_ptr.h"
#include "platform/directshow.h"

// Reference-counted COM object. Created with one reference, which its creator
// owns. BufferCB runs on the streaming thread; TakeLatestFrame and the rest on
// the script thread.
//
// The hand-off is one atomic slot holding a reference to the newest frame's
// memory that nobody has taken yet: BufferCB swaps the new frame in (dropping an
// untaken older one), the script thread swaps it out. Each reference has exactly
// one owner at any moment, so there is no lock and nothing to allocate, and a
// frame that was taken can never be written by the source again.
class SampleGrabberCallback final : public ISampleGrabberCB {
 public:
  // Throws IVideoCapture::Exception when the event cannot be created; the
  // object is then freed.
  static SampleGrabberCallback* Create();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE SampleCB(double SampleTime, IMediaSample* pSample) override;
  HRESULT STDMETHODCALLTYPE BufferCB(double SampleTime, BYTE* pBuffer, long BufferLen) override;

  // The auto-reset event that BufferCB signals once per frame.
  HANDLE FrameEvent() const { return frameEvent; }

  // The newest frame not yet taken, or empty when none arrived since the last
  // take. Script thread.
  ComPtr<ISampleMemory> TakeLatestFrame();

 private:
  SampleGrabberCallback();
  ~SampleGrabberCallback();

  std::atomic<ISampleMemory*> latestFrame{nullptr};
  std::atomic<ULONG> refCount{1};
  HANDLE frameEvent = nullptr;
};
