#include <malloc.h>

#include <new>

#include <cstring>

#include "platform/windows/sample_pool.h"

namespace orvel_windows {
namespace {

std::atomic<int64_t> gLiveBlocks{0};
std::atomic<int64_t> gDroppedFrames{0};

// Cache-line aligned, so the copy runs at memcpy's best.
constexpr size_t kAlignment = 64;

}  // namespace

SampleBlock* SampleBlock::Create(long capacity) {
  // At least one byte, so an empty frame still has an address of its own.
  void* data = _aligned_malloc(capacity > 0 ? static_cast<size_t>(capacity) : 1, kAlignment);
  if (!data) return nullptr;
  SampleBlock* block = new (std::nothrow) SampleBlock(static_cast<BYTE*>(data), capacity);
  if (!block) {
    _aligned_free(data);
    return nullptr;
  }
  gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

SampleBlock::~SampleBlock() {
  _aligned_free(data_);
  gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

HRESULT SampleBlock::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ISampleMemory) {
    *ppv = static_cast<ISampleMemory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG SampleBlock::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG SampleBlock::Release() {
  // Release order publishes this holder's reads before the pool writes again.
  ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

SamplePool::~SamplePool() {
  for (size_t i = 0; i < count_; ++i) blocks_[i]->Release();
}

SampleBlock* SamplePool::Fresh(long length) {
  SampleBlock* block = SampleBlock::Create(length);
  if (block) block->SetLength(length);
  return block;
}

SampleBlock* SamplePool::Take(long length) {
  SampleBlock** best = nullptr;
  for (size_t i = 0; i < count_; ++i) {
    if (blocks_[i]->IsExclusive() && (!best || blocks_[i]->lastUse > (*best)->lastUse)) best = &blocks_[i];
  }
  if (best && (*best)->Capacity() < length) {
    // Idle but too small for the new format: replace it.
    SampleBlock* bigger = Fresh(length);
    if (!bigger) return nullptr;
    (*best)->Release();
    *best = bigger;
  }
  if (best) {
    (*best)->SetLength(length);
    (*best)->lastUse = ++uses_;
    (*best)->AddRef();
    return *best;
  }

  SampleBlock* fresh = Fresh(length);
  if (!fresh) return nullptr;
  fresh->lastUse = ++uses_;
  fresh->AddRef();  // the caller's; the creation reference is the pool's
  size_t limit = maxBlocks_ < kSlots ? maxBlocks_ : kSlots;
  if (count_ < limit) {
    blocks_[count_++] = fresh;
  } else {
    // Every block is held elsewhere: let one go (it lives on while held).
    size_t victim = nextVictim_++ % count_;
    blocks_[victim]->Release();
    blocks_[victim] = fresh;
  }
  return fresh;
}

int64_t LiveSampleBlocks() { return gLiveBlocks.load(std::memory_order_relaxed); }
int64_t DroppedFrames() { return gDroppedFrames.load(std::memory_order_relaxed); }

}  // namespace orvel_windows

HRESULT AcquireSampleMemory(const BYTE* buffer, long length, ISampleMemory** memory) {
  if (!memory) return E_POINTER;
  *memory = nullptr;
  if (!buffer || length < 0) return E_INVALIDARG;
  // One pool per streaming thread: only that thread writes its blocks, so
  // taking one needs no lock, and the pool lives as long as the thread.
  thread_local orvel_windows::SamplePool pool;
  orvel_windows::SampleBlock* block = pool.Take(length);
  if (!block) {
    orvel_windows::gDroppedFrames.fetch_add(1, std::memory_order_relaxed);
    return E_OUTOFMEMORY;
  }
  std::memcpy(block->MutableData(), buffer, static_cast<size_t>(length));
  *memory = block;
  return S_OK;
}
