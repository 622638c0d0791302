// The live owners of threads and locks, abandoned in a forked child.
#include "platform/emulation/com/fork_abandonment.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/emulation/com/fork_safety.h"

namespace standin {
namespace {

struct Owners {
  // Held across fork, so the child's copy of the list is whole.
  ProcessLock lock{ProcessLockRank::kForkOwners, "fork owners"};
  std::vector<std::pair<void*, ForkOwners::Abandon>> owners;
};

void AbandonAll();

// Never destroyed: a child's exit must not wait on anything.
Owners& TheOwners() {
  static Owners* owners = [] {
    auto* created = new Owners;
    RunInChildAfterFork(AbandonAll);
    return created;
  }();
  return *owners;
}

void AbandonAll() {
  Owners& owners = TheOwners();
  std::lock_guard<ProcessLock> guard(owners.lock);
  for (const auto& owner : owners.owners) owner.second(owner.first);
}

}  // namespace

void ForkOwners::Add(void* owner, Abandon abandon) {
  Owners& owners = TheOwners();
  std::lock_guard<ProcessLock> guard(owners.lock);
  owners.owners.emplace_back(owner, abandon);
}

void ForkOwners::Remove(void* owner) {
  Owners& owners = TheOwners();
  std::lock_guard<ProcessLock> guard(owners.lock);
  owners.owners.erase(std::find_if(owners.owners.begin(), owners.owners.end(),
                                   [owner](const std::pair<void*, Abandon>& o) { return o.first == owner; }));
}

}  // namespace standin
