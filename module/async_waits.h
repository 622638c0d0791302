// Waits for frames that an asyncio event loop awaits (async_waits.cc).
#pragma once

// Tells the waiter thread to look at every pending wait now: after a call
// that may end them (stopping, closing). Any thread, with the interpreter lock.
void OrvelAsyncWaitsPoke();
