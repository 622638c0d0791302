// What a waiter watching several engines without blocking in any of them is
// told: that some engine kept a frame.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// An auto-reset signal: Ring on the streaming thread after each frame is kept,
// Wait on the waiter's own thread. Ring holds the lock only to set the flag
// (the waiter never holds it while it sleeps) and allocates nothing; it is
// attached to an engine only while a wait on that engine is pending.
class FrameBell {
 public:
  FrameBell() = default;
  virtual ~FrameBell() = default;
  FrameBell(const FrameBell&) = delete;
  FrameBell& operator=(const FrameBell&) = delete;

  virtual void Ring() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      rung_ = true;
    }
    rung_changed_.notify_one();
  }
  // True when rung since the last Wait (which the wait then clears), false
  // when `limit` passed first.
  bool Wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool rung = rung_changed_.wait_for(lock, limit, [this] { return rung_; });
    rung_ = false;
    return rung;
  }

 private:
  std::mutex mutex_;
  std::condition_variable rung_changed_;
  bool rung_ = false;
};
