// A method's turn on its Capture object.
#pragma once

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
// `closedIsFine`). Leaving the outermost turn finishes a close() that a
// signal handler made inside a wait.
class CaptureCall {
 public:
  explicit CaptureCall(CaptureObject* self, CallGate::Call call = CallGate::Call::kOrdinary,
                       bool closedIsFine = false);
  ~CaptureCall();
  CaptureCall(const CaptureCall&) = delete;
  CaptureCall& operator=(const CaptureCall&) = delete;

  explicit operator bool() const { return usable_; }
  bool closed() const { return self_->capture == NULL || self_->session->closePending; }

 private:
  CaptureObject* self_;
  bool entered_ = false;
  bool usable_ = false;
};

// Deletes the engine; the caller holds the turn.
void Capture_deleteEngine(CaptureObject* self);
