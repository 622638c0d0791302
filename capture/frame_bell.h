// What a waiter watching several engines without blocking in any of them is
// told: that some engine kept a frame.
#pragma once

#include <chrono>

// An auto-reset signal: Ring on the streaming thread after each frame is kept
// (it never blocks and allocates nothing), Wait on the waiter's own thread.
class FrameBell {
 public:
  // Throws IVideoCapture::Exception when the platform has no event for it.
  FrameBell();
  virtual ~FrameBell();
  FrameBell(const FrameBell&) = delete;
  FrameBell& operator=(const FrameBell&) = delete;

  virtual void Ring();
  // True when rung since the last Wait (which the wait then clears), false
  // when `limit` passed first.
  bool Wait(std::chrono::milliseconds limit);

 private:
  void* event_;  // the platform's HANDLE
};
