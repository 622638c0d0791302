#include "capture/sample_grabber_callback.h"

#include <new>

#include "capture/video_capture.h"

SampleGrabberCallback* SampleGrabberCallback::Create() {
  SampleGrabberCallback* callback = new SampleGrabberCallback();
  if (!callback->frameEvent) {
    delete callback;
    throw IVideoCapture::Exception("SampleGrabberCallback::ctor - Could not create an event for synchronization");
  }
  return callback;
}

SampleGrabberCallback::SampleGrabberCallback() : frameEvent(CreateEventA(nullptr, FALSE, FALSE, "")) {}

SampleGrabberCallback::~SampleGrabberCallback() {
  ISampleMemory* untaken = latestFrame.exchange(nullptr, std::memory_order_acq_rel);
  if (untaken) untaken->Release();
  if (frameEvent) CloseHandle(frameEvent);
}

HRESULT STDMETHODCALLTYPE SampleGrabberCallback::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
    *ppvObject = static_cast<ISampleGrabberCB*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOTIMPL;
}

ULONG STDMETHODCALLTYPE SampleGrabberCallback::AddRef() {
  return refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG STDMETHODCALLTYPE SampleGrabberCallback::Release() {
  ULONG left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE SampleGrabberCallback::SampleCB(double, IMediaSample*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE SampleGrabberCallback::BufferCB(double, BYTE* pBuffer, long BufferLen) {
  ISampleMemory* memory = nullptr;
  // Without a reference the bytes could be reused under the reader: drop the
  // frame rather than publish memory nobody keeps alive.
  if (FAILED(AcquireSampleMemory(pBuffer, BufferLen, &memory)) || !memory) return S_OK;
  ISampleMemory* older = latestFrame.exchange(memory, std::memory_order_acq_rel);
  if (older) older->Release();
  SetEvent(frameEvent);
  return S_OK;
}

ComPtr<ISampleMemory> SampleGrabberCallback::TakeLatestFrame() {
  return ComPtr<ISampleMemory>::Attach(latestFrame.exchange(nullptr, std::memory_order_acq_rel));
}
