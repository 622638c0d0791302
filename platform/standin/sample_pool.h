// Sample memory of the stand-in: reference-counted blocks (ISampleMemory), the
// pool a source draws them from, and the IMediaSample that carries one block
// downstream.
//
// A block is written only by the source, and only while the pool holds the one
// reference to it; any other reference (a media sample in flight, a frame the
// engine keeps, a buffer a script exported) keeps it untouched until released.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/sample_memory.h"
#include "platform/standin/com_object.h"
#include "platform/standin/live_objects.h"
#include "platform/standin/strmif.h"

namespace standin {

// Created with one reference. Its final Release frees it, on whatever thread
// and whenever that happens.
class SampleBlock : public ISampleMemory {
 public:
  explicit SampleBlock(long capacity);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  const BYTE* STDMETHODCALLTYPE Data() override { return data_.get(); }
  long STDMETHODCALLTYPE Length() override { return length_; }

  BYTE* MutableData() { return data_.get(); }
  long Capacity() const { return capacity_; }
  // True when the caller's reference is the only one; acquire, so that writes
  // after it follow every reader's release.
  bool IsExclusive() const { return refs_.load(std::memory_order_acquire) == 1; }
  // Only while exclusive.
  void SetLength(long length) { length_ = length; }
  // When the pool last handed the block out (the pool's own bookkeeping).
  uint64_t lastUse = 0;

 private:
  virtual ~SampleBlock() = default;

  std::atomic<ULONG> refs_{1};
  long capacity_;
  long length_ = 0;
  std::unique_ptr<BYTE[]> data_;
  LiveSampleMemory live_;
};

// The blocks of one source. Used only by the source's streaming thread and, while
// it is not running, by its owner.
class SamplePool {
 public:
  explicit SamplePool(size_t maxBlocks = 8) : maxBlocks_(maxBlocks) {}
  ~SamplePool() { Clear(); }
  SamplePool(const SamplePool&) = delete;
  SamplePool& operator=(const SamplePool&) = delete;

  // A block of `length` bytes that nobody else references: the idle block of the
  // pool's used most recently (its bytes are likeliest still in the cache) when
  // there is one, else a new one (which the pool keeps in place of
  // one that someone still holds, so the pool stays bounded). Null when out of
  // memory.
  ComPtr<SampleBlock> Take(long length);
  // Drops the pool's references; blocks held elsewhere live on until released.
  void Clear();
  size_t Size() const { return blocks_.size(); }

 private:
  size_t maxBlocks_;
  std::vector<SampleBlock*> blocks_;  // each holds the pool's reference
  size_t nextVictim_ = 0;
  uint64_t uses_ = 0;
};

// An IMediaSample over one block; holds a reference to it.
class MediaSample : public ComObject<IMediaSample> {
 public:
  explicit MediaSample(ComPtr<SampleBlock> block);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** ppBuffer) override;
  long STDMETHODCALLTYPE GetSize() override;
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  long STDMETHODCALLTYPE GetActualDataLength() override;
  HRESULT STDMETHODCALLTYPE SetActualDataLength(long lLen) override;

  SampleBlock* Block() const { return block_.Get(); }

 private:
  ComPtr<SampleBlock> block_;
  long actualLength_;
  bool timeSet_ = false;
  REFERENCE_TIME start_ = 0, end_ = 0;
};

// Marks, for AcquireSampleMemory, the sample whose bytes [data, data + length)
// the calling thread is handing to a callback. Lives on the stack around the
// callback; nests.
class SampleDeliveryScope {
 public:
  SampleDeliveryScope(IMediaSample* sample, const BYTE* data, long length);
  ~SampleDeliveryScope();
  SampleDeliveryScope(const SampleDeliveryScope&) = delete;
  SampleDeliveryScope& operator=(const SampleDeliveryScope&) = delete;

  SampleBlock* block() const { return block_; }
  const BYTE* data() const { return data_; }
  long length() const { return length_; }

 private:
  SampleBlock* block_;
  const BYTE* data_;
  long length_;
  const SampleDeliveryScope* outer_;
};

}  // namespace standin
