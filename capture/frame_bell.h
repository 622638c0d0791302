// What a waiter watching several engines without blocking in any of them is
// told: that some engine kept a frame.
#pragma once

// Rung on the streaming thread after each frame is kept, so Ring must not
// block, take a lock a waiter holds, or allocate.
class FrameBell {
 public:
  virtual void Ring() = 0;

 protected:
  ~FrameBell() = default;
};
