#include "module/fork_guard.h"

#include <atomic>
#include <mutex>

#if !defined(_WIN32)
#include <pthread.h>
#endif

// The process's own fork count: the one piece of process state the module
// keeps, because a child must know it is one without asking the kernel.
static std::atomic<unsigned> forkGeneration{0};

unsigned OrvelForkGeneration() { return forkGeneration.load(std::memory_order_relaxed); }

void OrvelWatchForks() {
#if !defined(_WIN32)
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_atfork(NULL, NULL, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); });
  });
#endif
}
