// fork() copies a process with only its calling thread: a lock another thread
// held stays locked in the child forever, and that thread's conditions and
// joinable std::threads are unusable there. The stand-in meets fork through one
// registration, made once: before fork every process-wide lock is taken (so
// the child's copy of what each guards is whole), after it each is released on
// both sides, and then, in the child only, the hooks run that let objects
// abandon what they inherited.
#pragma once

#include <mutex>
#include <vector>

namespace standin {

// The process-wide locks, in the order fork takes them. A lock may be taken
// while one listed before it is held, never the other way round.
enum class ProcessLockRank {
  kDeviceRegistry,
  kLiveGraphs,
  kForkOwners,
  kFaultTable,
  kDeviceNotifications,
  kPipeWire,
};

// A process-wide lock (BasicLockable, for std::lock_guard). Give it static
// storage that is never destroyed: a child's exit must not wait on it.
class ProcessLock {
 public:
  ProcessLock(ProcessLockRank rank, const char* name);
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  ProcessLockRank rank() const { return rank_; }
  const char* name() const { return name_; }

 private:
  std::mutex mutex_;
  ProcessLockRank rank_;
  const char* name_;
};

// Runs `hook` in every child forked from now on, once the locks are released.
void RunInChildAfterFork(void (*hook)());

// The locks made so far, in the order fork takes them (for tests).
std::vector<ProcessLock*> ProcessLocks();

}  // namespace standin
