// A stand-in object that owns threads, locks or conditions registers itself
// here for its life; in a child of fork(), each registered object's
// AbandonAfterFork() runs before the child goes on, so it can leave what it
// inherited untouched and start afresh. (One fork registration serves the
// whole stand-in: fork_safety.h.)
#pragma once

namespace standin {

// The untyped list behind ForkAbandonment.
class ForkOwners {
 public:
  using Abandon = void (*)(void* owner);
  static void Add(void* owner, Abandon abandon);
  static void Remove(void* owner);
};

// Registers `owner` (a T with AbandonAfterFork()) from construction to
// destruction. Declare it as the owner's last member: it is then registered
// only once the owner is whole, and gone before any other member is
// destroyed.
template <class T>
class ForkAbandonment {
 public:
  explicit ForkAbandonment(T* owner) : owner_(owner) {
    ForkOwners::Add(owner_, [](void* o) { static_cast<T*>(o)->AbandonAfterFork(); });
  }
  ~ForkAbandonment() { ForkOwners::Remove(owner_); }
  ForkAbandonment(const ForkAbandonment&) = delete;
  ForkAbandonment& operator=(const ForkAbandonment&) = delete;

 private:
  T* owner_;
};

}  // namespace standin
