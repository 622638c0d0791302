#include "capture/sample_grabber_callback.h"

#include <new>
#include <thread>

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
  for (Record& record : records)
    if (record.memory) record.memory->Release();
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
  return E_NOINTERFACE;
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

HRESULT STDMETHODCALLTYPE SampleGrabberCallback::BufferCB(double SampleTime, BYTE* pBuffer, long BufferLen) {
  // First, so the stamp says when the sample arrived, not when it was kept.
  const double hostTime = orvel::HostTimeSeconds();
  const uint64_t sequence = received.fetch_add(1, std::memory_order_acq_rel) + 1;
  ISampleMemory* memory = nullptr;
  // Without a reference the bytes could be reused under the reader: drop the
  // frame rather than publish memory nobody keeps alive.
  if (FAILED(AcquireSampleMemory(pBuffer, BufferLen, &memory)) || !memory) return S_OK;
  Record& record = records[filling];
  record.memory = memory;
  record.sampleTime = SampleTime;
  record.hostTime = hostTime;
  record.sequence = sequence;
  // Sequentially consistent with WakeAlso: a set's waiter that registered
  // and then found no fresh frame is signalled below.
  filling = shared.exchange(filling | kFresh, std::memory_order_seq_cst) & ~kFresh;
  // Back comes either the script's emptied record or a frame it never took,
  // now superseded: give that one back to the source at once.
  Record& superseded = records[filling];
  if (superseded.memory) {
    superseded.memory->Release();
    superseded.memory = nullptr;
  }
  SetEvent(frameEvent);
  signallingOther.store(true, std::memory_order_seq_cst);
  if (HANDLE other = alsoWake.load(std::memory_order_seq_cst)) SetEvent(other);
  signallingOther.store(false, std::memory_order_release);
  return S_OK;
}

void SampleGrabberCallback::WakeAlso(HANDLE event) {
  alsoWake.store(event, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void SampleGrabberCallback::StopWakingOther() {
  alsoWake.store(nullptr, std::memory_order_seq_cst);
  // A BufferCB that read the event before the store is between the two
  // stores of signallingOther: a SetEvent long at most.
  while (signallingOther.load(std::memory_order_seq_cst)) std::this_thread::yield();
}

DeliveredFrame SampleGrabberCallback::TakeLatestFrame() {
  DeliveredFrame frame;
  // Only this thread clears kFresh, so a fresh record seen here stays fresh
  // until the exchange below takes it.
  if (!(shared.load(std::memory_order_acquire) & kFresh)) return frame;
  reading = shared.exchange(reading, std::memory_order_acq_rel) & ~kFresh;
  Record& record = records[reading];
  frame.memory = ComPtr<ISampleMemory>::Attach(record.memory);
  frame.sampleTime = record.sampleTime;
  frame.hostTime = record.hostTime;
  frame.sequence = record.sequence;
  record.memory = nullptr;
  return frame;
}
