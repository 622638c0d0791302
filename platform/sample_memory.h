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

#include "platform/com_interface_ids.h"

// One reference-counted block of sample memory. AddRef and Release are
// thread-safe and never block; the final Release frees the block, whether or not
// the graph, the filter or COM that produced it are still alive.
struct ISampleMemory : IUnknown {
  // The sample's bytes and their count, fixed for the life of the reference.
  virtual const BYTE* STDMETHODCALLTYPE Data() = 0;
  virtual long STDMETHODCALLTYPE Length() = 0;
};

extern "C" const IID IID_ISampleMemory;
ORVEL_INTERFACE_IDS(ISampleMemory, IID_ISampleMemory)

// A holder of sample memory is an orvel::ComObject<ISampleMemory>
// (platform/com_object.h): the final Release deletes it, and its destructor
// gives the memory back. Release orders each holder's reads before the writes
// of whoever next finds itself the only holder (References(), acquire).

// Called inside BufferCB on the streaming thread: a new reference to the memory
// of the sample being delivered, whose bytes are [buffer, buffer + length).
// Takes no lock and, once warm, allocates nothing. Fails with E_INVALIDARG when
// the range cannot be kept (on the stand-in: is not that of the sample in
// delivery on the calling thread), E_OUTOFMEMORY when no block can be had.
HRESULT AcquireSampleMemory(const BYTE* buffer, long length, ISampleMemory** memory);
