// Waits for frames that an asyncio event loop awaits (async_waits.cc).
#pragma once

// What the waits share, made once at import: false with an error set.
bool OrvelAsyncWaits_Ready();

// Tells the waiter thread to look at every pending wait now: after a call
// that may end them (stopping, closing). Any thread.
void OrvelAsyncWaitsPoke();
