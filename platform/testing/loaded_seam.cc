// Loaded beside a module (liborvel_testing.so): the seam is the one the module
// exports, handed over once by orvel_testing_attach.
#include "platform/testing/faults.h"
#include "platform/testing/seam.h"

namespace standin {
namespace {

std::atomic<const TestSeam*> attached{nullptr};

}  // namespace

const TestSeam& Seam() { return *attached.load(std::memory_order_acquire); }

}  // namespace standin

int orvel_testing_attach(const void* seam) {
  auto* given = static_cast<const standin::TestSeam*>(seam);
  if (!given || given->size != sizeof(standin::TestSeam)) return -1;
  const standin::TestSeam* before = nullptr;
  if (!standin::attached.compare_exchange_strong(before, given) && before != given) return -1;
  given->faultCheck->store(&standin::TestFaultCheck, std::memory_order_release);
  return 0;
}
