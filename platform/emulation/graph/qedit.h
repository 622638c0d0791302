// The sample grabber's interfaces, as the Windows SDK declares them.
#pragma once

#include "platform/emulation/graph/strmif.h"

// BufferCB gets bare bytes without a reference; to keep them past the call, use
// AcquireSampleMemory inside it.
struct ISampleGrabberCB : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SampleCB(double SampleTime, IMediaSample* pSample) = 0;
  virtual HRESULT STDMETHODCALLTYPE BufferCB(double SampleTime, BYTE* pBuffer, long BufferLen) = 0;
};

struct ISampleGrabber : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetOneShot(BOOL OneShot) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMediaType(const AM_MEDIA_TYPE* pType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectedMediaType(AM_MEDIA_TYPE* pType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBufferSamples(BOOL BufferThem) = 0;
  // With a null pBuffer only the size is returned. Sizes are in bytes although pBuffer is a long
  // pointer.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentBuffer(long* pBufferSize, long* pBuffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentSample(IMediaSample** ppSample) = 0;
  // 0 selects SampleCB and 1 BufferCB. The grabber holds a reference to the callback until it is
  // replaced or the grabber is destroyed.
  virtual HRESULT STDMETHODCALLTYPE SetCallback(ISampleGrabberCB* pCallback, long WhichMethodToCallback) = 0;
};

extern "C" {
extern const IID IID_ISampleGrabber;
extern const IID IID_ISampleGrabberCB;
}

ORVEL_INTERFACE_IDS(ISampleGrabberCB, IID_ISampleGrabberCB)
ORVEL_INTERFACE_IDS(ISampleGrabber, IID_ISampleGrabber)
