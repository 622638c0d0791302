/*
 * Presents one block of sample memory as an IMediaSample and lets a callback keep that memory
 * after it returns. A SampleDeliveryScope around the callback records the sample's block in a
 * thread-local pointer. AcquireSampleMemory, called inside the callback on the same thread, checks
 * its arguments against that record and hands out a counted reference. With no scope on the
 * calling thread it returns E_INVALIDARG.
 */
#include <new>

#include "platform/emulation/graph/sample_pool.h"

namespace standin {
namespace {

// The sample the calling thread is handing to a grabber callback, if any.
thread_local const SampleDeliveryScope* tDelivery = nullptr;

}  // namespace

// ---- MediaSample -------------------------------------------------------------

MediaSample::MediaSample(ComPtr<SampleBlock> block)
    : block_(block.Get()), data_(block->MutableData()), actualLength_(block->Length()) {}

// The length is read through block_, since `memory` is empty after the move; this relies on block_
// being declared first.
MediaSample::MediaSample(ComPtr<ISampleMemory> memory, BYTE* data)
    : block_(std::move(memory)), data_(data), actualLength_(block_->Length()) {}

HRESULT MediaSample::GetPointer(BYTE** ppBuffer) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = data_;
  return S_OK;
}

long MediaSample::GetSize() { return block_->Length(); }

HRESULT MediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (!pTimeStart || !pTimeEnd) return E_POINTER;
  if (!timeSet_) return VFW_E_SAMPLE_TIME_NOT_SET;
  *pTimeStart = start_;
  *pTimeEnd = end_;
  return S_OK;
}

HRESULT MediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (!pTimeStart) {
    timeSet_ = false;
    return S_OK;
  }
  timeSet_ = true;
  start_ = *pTimeStart;
  // Without an end time the sample lasts one 100 ns unit.
  end_ = pTimeEnd ? *pTimeEnd : *pTimeStart + 1;
  return S_OK;
}

long MediaSample::GetActualDataLength() { return actualLength_; }

HRESULT MediaSample::SetActualDataLength(long lLen) {
  // Zero and the full block length are both allowed; a rejected length leaves the old one in
  // place.
  if (lLen < 0 || lLen > block_->Length()) return VFW_E_BUFFER_OVERFLOW;
  actualLength_ = lLen;
  return S_OK;
}

// ---- Delivery ------------------------------------------------------------------

SampleDeliveryScope::SampleDeliveryScope(IMediaSample* sample, const BYTE* data, long length)
    : block_(nullptr), data_(data), length_(length), outer_(tDelivery) {
  // A sample of another class leaves block_ null, which makes AcquireSampleMemory refuse it.
  if (auto* ours = dynamic_cast<MediaSample*>(sample)) block_ = ours->Block();
  tDelivery = this;
}

// Scopes must end in reverse order of creation, as stack objects do, for the outer delivery to
// become current again.
SampleDeliveryScope::~SampleDeliveryScope() { tDelivery = outer_; }

}  // namespace standin

HRESULT AcquireSampleMemory(const BYTE* buffer, long length, ISampleMemory** memory) {
  if (!memory) return E_POINTER;
  *memory = nullptr;
  const standin::SampleDeliveryScope* delivery = standin::tDelivery;
  // The reference reports the block's length, so it must be exactly the bytes
  // delivered: a shorter sample would show stale bytes past its end.
  if (!delivery || !delivery->block() || !buffer || buffer != delivery->data() ||
      length != delivery->block()->Length() || delivery->data() != delivery->block()->Data()) {
    return E_INVALIDARG;
  }
  // The caller owns this reference, so the memory outlives both the scope and the sample.
  delivery->block()->AddRef();
  *memory = delivery->block();
  return S_OK;
}
