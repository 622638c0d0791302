#include <atomic>
#include <cstring>

#include "platform/windows/sample_pool.h"

namespace orvel_windows {
namespace {

std::atomic<int64_t> gDroppedFrames{0};

}  // namespace

int64_t DroppedFrames() { return gDroppedFrames.load(std::memory_order_relaxed); }

}  // namespace orvel_windows

HRESULT AcquireSampleMemory(const BYTE* buffer, long length, ISampleMemory** memory) {
  if (!memory) return E_POINTER;
  *memory = nullptr;
  if (!buffer || length < 0) return E_INVALIDARG;
  // One pool per streaming thread: only that thread writes its blocks, so
  // taking one needs no lock, and the pool lives as long as the thread.
  thread_local orvel::SamplePool pool;
  ComPtr<orvel::SampleBlock> block = pool.Take(length);
  if (!block) {
    orvel_windows::gDroppedFrames.fetch_add(1, std::memory_order_relaxed);
    return E_OUTOFMEMORY;
  }
  std::memcpy(block->MutableData(), buffer, static_cast<size_t>(length));
  *memory = block.Detach();
  return S_OK;
}
