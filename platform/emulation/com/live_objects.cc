// The count of live stand-in objects.
#include "platform/emulation/com/live_objects.h"

#include <atomic>
#include <cstdint>

namespace standin {
namespace {

std::atomic<int64_t> liveObjects{0};

}  // namespace

LiveObject::LiveObject() { liveObjects.fetch_add(1, std::memory_order_relaxed); }
// A copy gets its own destructor call, so it must add one as well, or the count would fall too far
// as copies die.
LiveObject::LiveObject(const LiveObject&) { liveObjects.fetch_add(1, std::memory_order_relaxed); }
LiveObject::~LiveObject() { liveObjects.fetch_sub(1, std::memory_order_relaxed); }

int64_t LiveObjects() { return liveObjects.load(std::memory_order_relaxed); }

}  // namespace standin
