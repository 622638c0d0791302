// fork() copies a process with only its calling thread: in the child, another
// thread's locks, conditions and joinable std::threads are unusable, and
// joining or destroying them blocks or aborts. A stand-in object that owns such
// things registers itself here for its life; in a child, each registered
// object's AbandonAfterFork() runs before the child goes on, so it can leave
// what it inherited untouched and start afresh.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace standin {

// Registers `owner` (a T with AbandonAfterFork()) from construction to
// destruction. Declare it as the owner's last member: it is then registered
// only once the owner is whole, and gone before any other member is
// destroyed.
template <class T>
class ForkAbandonment {
 public:
  explicit ForkAbandonment(T* owner) : owner_(owner) {
    Registry& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.owners.push_back(owner_);
  }
  ~ForkAbandonment() {
    Registry& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.owners.erase(std::find(live.owners.begin(), live.owners.end(), owner_));
  }
  ForkAbandonment(const ForkAbandonment&) = delete;
  ForkAbandonment& operator=(const ForkAbandonment&) = delete;

 private:
  struct Registry {
    std::mutex mutex;
    std::vector<T*> owners;
  };

  // Never destroyed: a child's exit must not wait on anything.
  static Registry& Live() {
    static Registry* live = [] {
      auto* created = new Registry;
      pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
      return created;
    }();
    return *live;
  }
  // The list is held across fork, so the child's copy is whole and unlocked.
  static void BeforeFork() { Live().mutex.lock(); }
  static void AfterForkInParent() { Live().mutex.unlock(); }
  static void AfterForkInChild() {
    Registry& live = Live();
    for (T* owner : live.owners) owner->AbandonAfterFork();
    live.mutex.unlock();
  }

  T* owner_;
};

}  // namespace standin
