// The stand-in's one pthread_atfork registration.
#include "platform/emulation/com/fork_safety.h"

#include <pthread.h>

#include <algorithm>

namespace standin {
namespace {

// Guards its own lists; taken first before fork and released last after it,
// so no lock or hook is added half-way through.
struct ForkState {
  std::mutex mutex;
  std::vector<ProcessLock*> locks;  // by rank, then by age
  std::vector<void (*)()> childHooks;
};

void BeforeFork();
void AfterForkInParent();
void AfterForkInChild();

// Never destroyed, like the locks it lists.
ForkState& State() {
  static ForkState* state = [] {
    auto* created = new ForkState;
    pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    return created;
  }();
  return *state;
}

void BeforeFork() {
  ForkState& state = State();
  state.mutex.lock();
  for (ProcessLock* lock : state.locks) lock->lock();
}

void ReleaseAll(ForkState& state) {
  for (auto it = state.locks.rbegin(); it != state.locks.rend(); ++it) (*it)->unlock();
  state.mutex.unlock();
}

void AfterForkInParent() { ReleaseAll(State()); }

void AfterForkInChild() {
  ForkState& state = State();
  std::vector<void (*)()> hooks = state.childHooks;
  ReleaseAll(state);
  for (void (*hook)() : hooks) hook();
}

}  // namespace

ProcessLock::ProcessLock(ProcessLockRank rank, const char* name) : rank_(rank), name_(name) {
  ForkState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  auto at = std::upper_bound(state.locks.begin(), state.locks.end(), rank,
                             [](ProcessLockRank r, const ProcessLock* lock) { return r < lock->rank(); });
  state.locks.insert(at, this);
}

void RunInChildAfterFork(void (*hook)()) {
  ForkState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.childHooks.push_back(hook);
}

std::vector<ProcessLock*> ProcessLocks() {
  ForkState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.locks;
}

}  // namespace standin
