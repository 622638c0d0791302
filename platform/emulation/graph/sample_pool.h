// Sample memory of the stand-in: the IMediaSample that carries one block of
// sample memory downstream (a block of a source's pool, platform/sample_pool.h,
// or a camera's own buffer), and the delivery scope through which
// AcquireSampleMemory finds that block.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/sample_memory.h"
#include "platform/sample_pool.h"
#include "platform/emulation/com/com_object.h"
#include "platform/emulation/graph/strmif.h"

namespace standin {

using orvel::SampleBlock;
using orvel::SamplePool;

// An IMediaSample over one block; holds a reference to it.
class MediaSample : public ComObject<IMediaSample> {
 public:
  explicit MediaSample(ComPtr<SampleBlock> block);
  // Over memory that is not the pool's: `data` is memory->Data(), writable by
  // the sample's source only.
  MediaSample(ComPtr<ISampleMemory> memory, BYTE* data);

  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** ppBuffer) override;
  long STDMETHODCALLTYPE GetSize() override;
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  long STDMETHODCALLTYPE GetActualDataLength() override;
  HRESULT STDMETHODCALLTYPE SetActualDataLength(long lLen) override;

  ISampleMemory* Block() const { return block_.Get(); }

 private:
  ComPtr<ISampleMemory> block_;
  BYTE* data_;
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

  ISampleMemory* block() const { return block_; }
  const BYTE* data() const { return data_; }
  long length() const { return length_; }

 private:
  ISampleMemory* block_;
  const BYTE* data_;
  long length_;
  const SampleDeliveryScope* outer_;
};

}  // namespace standin
