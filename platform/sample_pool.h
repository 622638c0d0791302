// Reference-counted sample blocks and the pool a streaming thread draws them
// from, on both platforms: the stand-in's sources deliver in them, Windows
// copies each grabbed frame into one.
//
// A block is written only by its pool's thread, and only while the pool holds
// the one reference to it; any other reference (a sample in flight, a frame the
// engine keeps, a buffer a script exported) keeps it untouched until released,
// so the source never waits for a reader and a reader never sees its bytes
// change.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/sample_memory.h"

namespace orvel {

// Created with one reference. Its final Release frees it, on whatever thread
// and whenever that happens.
class SampleBlock final : public ComObject<ISampleMemory> {
 public:
  // Null when out of memory.
  static SampleBlock* Create(long capacity) {
    // At least one byte, so an empty frame still has an address of its own.
    void* data = ::operator new[](capacity > 0 ? static_cast<size_t>(capacity) : 1, kAlignment, std::nothrow);
    if (!data) return nullptr;
    SampleBlock* block = new (std::nothrow) SampleBlock(static_cast<BYTE*>(data), capacity);
    if (!block) ::operator delete[](data, kAlignment);
    return block;
  }

  const BYTE* STDMETHODCALLTYPE Data() override { return data_; }
  long STDMETHODCALLTYPE Length() override { return length_; }

  BYTE* MutableData() { return data_; }
  long Capacity() const { return capacity_; }
  // True when the caller's reference is the only one; acquire, so that writes
  // after it follow every reader's release.
  bool IsExclusive() const { return References() == 1; }
  // Only while exclusive.
  void SetLength(long length) { length_ = length; }
  // When the pool last handed the block out (the pool's own bookkeeping).
  uint64_t lastUse = 0;

  // Blocks alive in the process; any thread, any time.
  static int64_t Live() { return LiveCount().load(std::memory_order_relaxed); }

 private:
  // Cache-line aligned, so a copy into the block runs at memcpy's best.
  static constexpr std::align_val_t kAlignment{64};

  SampleBlock(BYTE* data, long capacity) : capacity_(capacity), data_(data) {
    LiveCount().fetch_add(1, std::memory_order_relaxed);
  }
  ~SampleBlock() {
    ::operator delete[](data_, kAlignment);
    LiveCount().fetch_sub(1, std::memory_order_relaxed);
  }
  static std::atomic<int64_t>& LiveCount() {
    static std::atomic<int64_t> live{0};
    return live;
  }

  long capacity_;
  long length_ = 0;
  BYTE* data_;
};

// The blocks of one streaming thread. Used only by that thread and, while it
// does not run, by its owner.
class SamplePool {
 public:
  explicit SamplePool(size_t maxBlocks = 8) : maxBlocks_(maxBlocks) { blocks_.reserve(maxBlocks); }
  ~SamplePool() { Clear(); }
  SamplePool(const SamplePool&) = delete;
  SamplePool& operator=(const SamplePool&) = delete;

  // A block of `length` bytes that nobody else references: the idle block of
  // the pool's used most recently (its bytes are likeliest still in the cache)
  // when there is one, else a new one (which the pool keeps in place of one
  // that someone still holds, so the pool stays bounded). Null when out of
  // memory.
  ComPtr<SampleBlock> Take(long length) {
    SampleBlock** best = nullptr;
    for (SampleBlock*& block : blocks_) {
      if (block->IsExclusive() && (!best || block->lastUse > (*best)->lastUse)) best = &block;
    }
    if (best && (*best)->Capacity() < length) {
      // An idle block too small for the new format: replace it.
      SampleBlock* bigger = SampleBlock::Create(length);
      if (!bigger) return nullptr;
      (*best)->Release();
      *best = bigger;
    }
    if (best) {
      (*best)->SetLength(length);
      (*best)->lastUse = ++uses_;
      return ComPtr<SampleBlock>(*best);
    }

    SampleBlock* fresh = SampleBlock::Create(length);
    if (!fresh) return nullptr;
    fresh->SetLength(length);
    fresh->lastUse = ++uses_;
    ComPtr<SampleBlock> result(fresh);  // the caller's reference
    if (blocks_.size() < maxBlocks_) {
      blocks_.push_back(fresh);  // the creation reference becomes the pool's
    } else {
      // Every block is held elsewhere: let one go (it lives on while held)
      // and keep the new one.
      size_t victim = nextVictim_++ % blocks_.size();
      blocks_[victim]->Release();
      blocks_[victim] = fresh;
    }
    return result;
  }

  // Drops the pool's references; blocks held elsewhere live on until released.
  void Clear() {
    for (SampleBlock* block : blocks_) block->Release();
    blocks_.clear();
  }
  size_t Size() const { return blocks_.size(); }

 private:
  size_t maxBlocks_;
  std::vector<SampleBlock*> blocks_;  // each holds the pool's reference
  size_t nextVictim_ = 0;
  uint64_t uses_ = 0;
};

}  // namespace orvel
