// What the scenario interface needs of the COM runtime beyond COM's own calls.
#pragma once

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

}  // namespace standin
