// Which thread the interpreter runs signal handlers on.
#pragma once

#include "module/compat.h"

// Records the interpreter's main thread; at import, with the interpreter lock.
void OrvelRecordMainThread();

// Whether signal handlers can run on the calling thread. A wait on any other
// thread never takes the interpreter lock back until it ends: there is nothing
// for it to check, and a finalizing Python 3 ends a thread that takes the lock
// back by unwinding it, which a wait should not go through.
bool OrvelSignalsReachThisThread();

// An interrupt check for a wait that runs with the interpreter lock released:
// `savedThreadState` points at the PyThreadState* the wait saved. It takes the
// lock back, runs the signal handlers and releases it again; true when one
// raised (the error is then set).
bool OrvelSignalsInterrupt(void* savedThreadState);
