// Sample memory on Windows: the grabber's BufferCB lends the sample's own buffer
// for the length of the call, so each frame is copied once into a block of ours.
//
// A block is written only on the streaming thread, and only while its pool holds
// the one reference to it; a frame the engine keeps or a buffer a script exported
// holds its own reference, so the device never waits for a reader and a reader
// never sees its bytes change.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/sample_memory.h"

namespace orvel_windows {

// Created with one reference; the final Release frees it, on any thread.
class SampleBlock final : public ISampleMemory {
 public:
  // Null when out of memory.
  static SampleBlock* Create(long capacity);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  const BYTE* STDMETHODCALLTYPE Data() override { return data_; }
  long STDMETHODCALLTYPE Length() override { return length_; }

  BYTE* MutableData() { return data_; }
  long Capacity() const { return capacity_; }
  // Acquire: writes after it follow every former reader's release.
  bool IsExclusive() const { return refs_.load(std::memory_order_acquire) == 1; }
  void SetLength(long length) { length_ = length; }
  uint64_t lastUse = 0;

 private:
  SampleBlock(BYTE* data, long capacity) : capacity_(capacity), data_(data) {}
  ~SampleBlock();

  std::atomic<ULONG> refs_{1};
  long capacity_;
  long length_ = 0;
  BYTE* data_;
};

// The blocks of one streaming thread. Not shared: only its thread uses it.
class SamplePool {
 public:
  explicit SamplePool(size_t maxBlocks = 8) : maxBlocks_(maxBlocks) {}
  ~SamplePool();
  SamplePool(const SamplePool&) = delete;
  SamplePool& operator=(const SamplePool&) = delete;

  // A block of `length` bytes nobody else references: the idle one used most
  // recently (likeliest still in the cache), else a new one, which replaces a
  // held one when the pool is full. Null when out of memory.
  SampleBlock* Take(long length);
  size_t Size() const { return count_; }

 private:
  SampleBlock* Fresh(long length);

  static constexpr size_t kSlots = 16;
  size_t maxBlocks_;
  SampleBlock* blocks_[kSlots] = {};  // each holds the pool's reference
  size_t count_ = 0;
  size_t nextVictim_ = 0;
  uint64_t uses_ = 0;
};

// Blocks alive in the process, and frames dropped for want of one (any time).
int64_t LiveSampleBlocks();
int64_t DroppedFrames();

}  // namespace orvel_windows
