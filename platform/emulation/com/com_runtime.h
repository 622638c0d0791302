// What the stand-in and its tests need of the COM runtime beyond COM's own calls.
#pragma once

#include <cstdint>

#include "platform/emulation/com/synchapi.h"

namespace standin {

// A kernel event for the stand-in's own use, outside fault injection (which
// is for the engine's CreateEventA calls). Null when out of memory.
HANDLE CreatePlatformEvent(bool manualReset, bool signalled);

// Forgets the calling thread's CoUninitialize calls that had nothing to balance.
void ResetUnbalancedUninitializations();

// Counts a call into a filter from a thread that has not initialised COM itself
// (one only in the implicit multithreaded apartment counts too).
void NoteApartmentUse();
void ResetApartmentChecks();

// What tests observe of the runtime. The calling thread's CoInitialize depth:
// its successful CoInitialize calls not yet balanced, less the CoUninitialize
// calls that had none to balance.
int ComDepth();
// Calls NoteApartmentUse counted since the last ResetApartmentChecks.
int64_t CallsOutsideApartment();
// Usages taken with CoIncrementMTAUsage and not yet given back.
int MtaUsages();
// CoTaskMemAlloc blocks not yet given to CoTaskMemFree.
int64_t LiveTaskAllocations();

}  // namespace standin
