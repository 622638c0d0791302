#include <new>

#include "platform/standin/sample_pool.h"

namespace standin {
namespace {

// The sample the calling thread is handing to a grabber callback, if any.
thread_local const SampleDeliveryScope* tDelivery = nullptr;

}  // namespace

// ---- SampleBlock -------------------------------------------------------------

SampleBlock::SampleBlock(long capacity)
    : capacity_(capacity),
      // At least one byte, so an empty frame still has an address of its own.
      data_(new (std::nothrow) BYTE[capacity > 0 ? capacity : 1]) {}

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
  // Release order publishes this holder's reads before the pool (acquire in
  // IsExclusive) writes the block again.
  ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

// ---- SamplePool --------------------------------------------------------------

ComPtr<SampleBlock> SamplePool::Take(long length) {
  SampleBlock** best = nullptr;
  for (SampleBlock*& block : blocks_) {
    if (block->IsExclusive() && (!best || block->lastUse > (*best)->lastUse)) best = &block;
  }
  if (best && (*best)->Capacity() < length) {
    // An idle block too small for the new format: replace it.
    auto* bigger = new (std::nothrow) SampleBlock(length);
    if (bigger && !bigger->MutableData()) {
      bigger->Release();
      bigger = nullptr;
    }
    if (!bigger) return nullptr;
    (*best)->Release();
    *best = bigger;
  }
  if (best) {
    (*best)->SetLength(length);
    (*best)->lastUse = ++uses_;
    return ComPtr<SampleBlock>(*best);
  }

  auto* fresh = new (std::nothrow) SampleBlock(length);
  if (!fresh) return nullptr;
  if (!fresh->MutableData()) {
    fresh->Release();
    return nullptr;
  }
  fresh->SetLength(length);
  fresh->lastUse = ++uses_;
  ComPtr<SampleBlock> result(fresh);  // the caller's reference
  if (blocks_.size() < maxBlocks_) {
    blocks_.push_back(fresh);  // the creation reference becomes the pool's
  } else {
    // Every block is held elsewhere: let one go (it lives on while held) and
    // keep the new one.
    size_t victim = nextVictim_++ % blocks_.size();
    blocks_[victim]->Release();
    blocks_[victim] = fresh;
  }
  return result;
}

void SamplePool::Clear() {
  for (SampleBlock* block : blocks_) block->Release();
  blocks_.clear();
}

// ---- MediaSample -------------------------------------------------------------

MediaSample::MediaSample(ComPtr<SampleBlock> block)
    : block_(std::move(block)), actualLength_(block_->Length()) {}

HRESULT MediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMediaSample) {
    *ppv = static_cast<IMediaSample*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT MediaSample::GetPointer(BYTE** ppBuffer) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = block_->MutableData();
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
  end_ = pTimeEnd ? *pTimeEnd : *pTimeStart + 1;
  return S_OK;
}

long MediaSample::GetActualDataLength() { return actualLength_; }

HRESULT MediaSample::SetActualDataLength(long lLen) {
  if (lLen < 0 || lLen > block_->Length()) return VFW_E_BUFFER_OVERFLOW;
  actualLength_ = lLen;
  return S_OK;
}

// ---- Delivery ------------------------------------------------------------------

SampleDeliveryScope::SampleDeliveryScope(IMediaSample* sample, const BYTE* data, long length)
    : block_(nullptr), data_(data), length_(length), outer_(tDelivery) {
  if (auto* ours = dynamic_cast<MediaSample*>(sample)) block_ = ours->Block();
  tDelivery = this;
}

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
  delivery->block()->AddRef();
  *memory = delivery->block();
  return S_OK;
}
