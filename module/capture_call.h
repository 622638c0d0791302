// A method's turn on its Capture object.
#pragma once

#include <mutex>

#include "module/capture_object.h"
#include "module/engine_call.h"

// Runs `enter` (which may block on another thread's turn) with the interpreter
// lock released, so that thread can finish.
struct ReleaseInterpreterLock {
  template <class Enter>
  void operator()(Enter&& enter) const {
    Py_BEGIN_ALLOW_THREADS
    enter();
    Py_END_ALLOW_THREADS
  }
};

// Takes the object's turn for one method call; false (with Orvel.error set)
// when the object cannot be used: inherited through fork, or closed (unless
// `closedIsFine`). The wait for the turn releases the interpreter lock; on the
// thread that runs signal handlers it runs them every 100 ms, and one that
// raises ends the call (false, its error set). With a `deadline` the wait ends
// there too: false with no error set, and timedOut(); for a wait for a frame
// (`aWait`) only behind another wait, as CallGate's Patience says. With
// `marksWait` the turn is marked, from its taking to its leaving, as blocked in
// a wait for a frame (CallGate::SetHolderWaits) in the same looks at the gate.
// Leaving the outermost turn finishes a close() that a signal handler made
// inside a wait.
class CaptureCall {
 public:
  explicit CaptureCall(CaptureObject* self, CallGate::Call call = CallGate::Call::kOrdinary,
                       bool closedIsFine = false, const CallGate::Clock::time_point* deadline = nullptr,
                       bool aWait = false, bool marksWait = false);
  ~CaptureCall();
  CaptureCall(const CaptureCall&) = delete;
  CaptureCall& operator=(const CaptureCall&) = delete;

  explicit operator bool() const { return usable_; }
  bool closed() const { return self_->capture == NULL || self_->session->closePending; }
  bool timedOut() const { return timedOut_; }

 private:
  CaptureObject* self_;
  bool entered_ = false;
  bool usable_ = false;
  bool timedOut_ = false;
  bool marksWait_ = false;
  bool waitsBefore_ = false;  // the turn's mark before this call's
};

// For what the object knows without asking its engine (the cached format, the
// device name, whether it captures), read at once, without the turn, while
// another thread waits: false (with Orvel.error set) when the object cannot be
// used, else reader->... is the engine. It stays alive while the reader lives:
// Capture_deleteEngine clears self->capture under the session's engineLock,
// which the reader holds, before it deletes the engine (no interpreter lock
// is relied on: a free-threaded Python has none).
class CaptureReader {
 public:
  explicit CaptureReader(CaptureObject* self);
  CaptureReader(const CaptureReader&) = delete;
  CaptureReader& operator=(const CaptureReader&) = delete;

  explicit operator bool() const { return engine_ != NULL; }
  IVideoCapture* operator->() const { return engine_; }

 private:
  std::unique_lock<std::mutex> hold_;
  IVideoCapture* engine_ = NULL;
};

// Reads what `read(IVideoCapture&)` copies out through the engine, under a
// CaptureReader; false with Orvel.error set when the object cannot be used.
// `read` calls no Python: a collection or a finaliser it set off could wait on
// the reader's lock, or take it again.
template <typename Read>
bool CaptureRead(CaptureObject* self, Read read) {
  CaptureReader engine(self);
  if (!engine) return false;
  read(*engine.operator->());
  return true;
}

// Clears self->capture, then deletes the engine with the interpreter lock
// released; the caller holds the turn and the interpreter lock.
void Capture_deleteEngine(CaptureObject* self);
// Deletes the engines a reopen() inside a wait replaced, the same way.
void Capture_deleteRetiredEngines(CaptureObject* self);
