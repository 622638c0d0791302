// Turns on one engine for several threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "capture/video_capture.h"

// One thread at a time calls into an engine; the others wait their turn. A
// wait for a frame keeps its turn while it blocks, so a call that must end
// that wait (stopping, reconfiguring, closing) asks the engine to end it at
// once instead of queueing behind a frame that may never come. The thread
// that holds the turn may take it again: a signal handler that runs inside a
// wait and stops the same engine. A second wait on another thread simply
// waits its turn.
//
// How to block is the caller's choice (an interpreter releases its own lock
// around it): Enter runs `block(enter)` only when the turn is not free. A call
// may bound its wait for the turn: by its own deadline, so that a timeout
// counts from the call, and by an interrupt check asked every 100 ms, so that
// a signal reaches a call queued behind another thread's wait. A wait for a
// frame may give up at its deadline only behind another wait: that one gave
// the current frame back as it began, so the object is left as a timed-out
// wait leaves it. Any other call returns on its own, and is waited for.
class CallGate {
 public:
  enum class Call {
    kOrdinary,
    kEndsWaits,  // ends a wait in progress on another thread first
  };

  using Clock = std::chrono::steady_clock;
  // How long a call waits for its turn; by default until it has it.
  struct Patience {
    const Clock::time_point* deadline = nullptr;
    // Past the deadline, give up only while the holder waits for a frame
    // (see SetHolderWaits); until then, wait for the turn as if none were set.
    bool deadlineOnlyBehindWaits = false;
    // Asked while the turn is not free, without the gate's lock; true ends
    // the wait.
    bool (*interrupted)(void* context) = nullptr;
    void* context = nullptr;
  };
  enum class Entry { kEntered, kTimedOut, kInterrupted };

  CallGate() = default;
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  // Takes this thread's turn, unless the patience runs out first. `block`
  // receives a callable that blocks until the turn is free and takes it, or
  // gives up. With `waitsBefore`, the turn taken is marked at once as a wait
  // for a frame (as SetHolderWaits(true) would, in the same look at the gate),
  // and the mark it had is kept there for Leave to put back.
  template <class Block>
  Entry Enter(Call call, const Patience& patience, Block&& block, bool* waitsBefore = nullptr) {
    bool asked = false;
    if (TryEnter(call, &asked, waitsBefore)) return Entry::kEntered;
    Entry entry = Entry::kInterrupted;
    block([this, asked, &patience, &entry, waitsBefore] { entry = EnterBlocking(asked, patience, waitsBefore); });
    return entry;
  }
  template <class Block>
  void Enter(Call call, Block&& block) {
    Enter(call, Patience(), std::forward<Block>(block));
  }
  void Enter(Call call) {
    Enter(call, [](auto enter) { enter(); });
  }
  // With `waitsBefore`, what Enter kept there is the mark again for the turn
  // still held (a nested call's), in the same look at the gate.
  void Leave(const bool* waitsBefore = nullptr);

  // Marks the turn this thread holds as blocked in a wait for a frame, or no
  // longer; returns the mark it had, for a nested wait to put back.
  bool SetHolderWaits(bool waits);

  // How many turns this thread holds (0 when another thread, or none, has it).
  int DepthOnThisThread();

  // How many calls wait for their turn now.
  int QueuedCalls();

  // The engine whose waits a kEndsWaits call ends. Set and cleared only while
  // holding the turn, so a cleared engine can be deleted.
  void SetEngine(IVideoCapture* engine);
  // The same for an engine that takes over from the one set (a reopen): the
  // requests to end waits that the old one has outstanding move to it.
  void ReplaceEngine(IVideoCapture* engine);

  // A turn held for a scope.
  class Turn {
   public:
    template <class Block>
    Turn(CallGate& gate, Call call, Block&& block) : gate_(gate) {
      gate_.Enter(call, std::forward<Block>(block));
    }
    Turn(CallGate& gate, Call call) : gate_(gate) { gate_.Enter(call); }
    ~Turn() { gate_.Leave(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    CallGate& gate_;
  };

 private:
  // True when the turn is now this thread's; otherwise EnterBlocking must
  // follow, told whether this call asked the engine to end its wait.
  bool TryEnter(Call call, bool* asked, bool* waitsBefore);
  Entry EnterBlocking(bool asked, const Patience& patience, bool* waitsBefore);
  // Marks the turn just taken as a wait, keeping the mark it had; the lock held.
  void MarkEntered(bool* waitsBefore);

  std::mutex mutex_;
  std::condition_variable freed_;
  std::thread::id owner_;
  int depth_ = 0;
  // The calls waiting for the turn, oldest first.
  struct Queued {
    const void* call;
    std::thread::id thread;
  };
  std::deque<Queued> queue_;
  // Whether the call queued at `call` is next: only its own thread's calls
  // ahead of it, whose thread is busy here (a signal handler run by a queued
  // call's interrupt check, queueing again).
  bool IsNext(const void* call) const;
  bool holderWaits_ = false;
  IVideoCapture* engine_ = nullptr;
};
