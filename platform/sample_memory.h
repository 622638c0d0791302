// Keeping a sample's bytes alive past the callback that delivered them.
//
// A BufferCB receives only a byte pointer, valid until the next sample. To hand
// frames to a script without copying and without ever exposing memory that has
// been given back, the engine takes a reference to the sample's memory while the
// callback runs. The source never writes into memory that is still referenced.
//
// What each platform does behind that one contract:
// - Stand-in: the sample's own memory is a reference-counted block of the
//   source's pool, so acquiring it only adds a reference; a pointer that is not
//   the sample in delivery is refused.
// - Windows: the grabber lends BufferCB the sample's buffer for the call only,
//   so the bytes are copied once, there, into a block of our own pool (one per
//   streaming thread, idle blocks reused most recent first, no lock, no
//   allocation once warm). Any range is accepted. When no block can be had the
//   call fails and the frame is dropped and counted, never published.
// Either way the script side stays zero copy from then on, and a held frame
// never stalls the device.
#pragma once

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/standin/com/com.h"
#endif

// One reference-counted block of sample memory. AddRef and Release are
// thread-safe and never block; the final Release frees the block, whether or not
// the graph, the filter or COM that produced it are still alive.
struct ISampleMemory : IUnknown {
  // The sample's bytes and their count, fixed for the life of the reference.
  virtual const BYTE* STDMETHODCALLTYPE Data() = 0;
  virtual long STDMETHODCALLTYPE Length() = 0;
};

extern "C" const IID IID_ISampleMemory;

// ISampleMemory's IUnknown for a holder of sample memory, created with one
// reference: the final Release deletes the Holder, whose destructor gives the
// memory back. Release order publishes the holder's reads before whoever
// writes that memory next (acquire in References).
template <class Holder>
class CountedSampleMemory : public ISampleMemory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISampleMemory) {
      *ppv = static_cast<ISampleMemory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete static_cast<Holder*>(this);
    return left;
  }

 protected:
  CountedSampleMemory() = default;
  ~CountedSampleMemory() = default;
  ULONG References() const { return refs_.load(std::memory_order_acquire); }

 private:
  std::atomic<ULONG> refs_{1};
};

// Called inside BufferCB on the streaming thread: a new reference to the memory
// of the sample being delivered, whose bytes are [buffer, buffer + length).
// Takes no lock and, once warm, allocates nothing. Fails with E_INVALIDARG when
// the range cannot be kept (on the stand-in: is not that of the sample in
// delivery on the calling thread), E_OUTOFMEMORY when no block can be had.
HRESULT AcquireSampleMemory(const BYTE* buffer, long length, ISampleMemory** memory);
