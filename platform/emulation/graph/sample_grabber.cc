// CLSID_SampleGrabber: passes each sample through unchanged and shows it to the
// application's callback on the way.
#include "platform/com_ptr.h"
#include "platform/emulation/com/factories.h"
#include "platform/emulation/graph/base_pin.h"
#include "platform/emulation/graph/qedit.h"
#include "platform/emulation/graph/sample_pool.h"
#include "platform/emulation/fault_points.h"

namespace standin {
namespace {

class SampleGrabber;

class GrabberInputPin : public BaseInputPin {
 public:
  explicit GrabberInputPin(SampleGrabber& grabber);
  bool CheckMediaType(const AM_MEDIA_TYPE& mt) override;

 protected:
  HRESULT OnReceive(IMediaSample* sample) override;

 private:
  SampleGrabber& grabber_;
};

class GrabberOutputPin : public BaseOutputPin {
 public:
  explicit GrabberOutputPin(SampleGrabber& grabber);
  bool CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  bool GetMediaType(int index, MediaType* mt) override;

 private:
  SampleGrabber& grabber_;
};

// The settings (media type, buffering, callback) change only while the graph is
// stopped; the streaming thread reads them through atomics. The buffered sample
// is the one thing both threads touch while running: it moves through one
// atomic slot that owns a reference.
class SampleGrabber : public WithInterfaces<BaseFilter, ISampleGrabber> {
 public:
  SampleGrabber() : WithInterfaces(CLSID_SampleGrabber), input_(*this), output_(*this) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_ISampleGrabber) {
      HRESULT hr = CheckFault(FaultPoint::QueryInterface_ISampleGrabber);
      if (FAILED(hr)) {
        if (ppv) *ppv = nullptr;
        return hr;
      }
    }
    return WithInterfaces::QueryInterface(riid, ppv);
  }

  int PinCount() const override { return 2; }
  BasePin* Pin(int index) const override {
    if (index == 0) return const_cast<GrabberInputPin*>(&input_);
    if (index == 1) return const_cast<GrabberOutputPin*>(&output_);
    return nullptr;
  }

  HRESULT STDMETHODCALLTYPE SetOneShot(BOOL OneShot) override {
    oneShot_.store(OneShot != FALSE, std::memory_order_relaxed);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetMediaType(const AM_MEDIA_TYPE* pType) override {
    HRESULT hr = CheckFault(FaultPoint::SampleGrabber_SetMediaType);
    if (FAILED(hr)) return hr;
    if (!pType) return E_POINTER;
    accepted_ = MediaType(*pType);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetConnectedMediaType(AM_MEDIA_TYPE* pType) override {
    HRESULT hr = CheckFault(FaultPoint::SampleGrabber_GetConnectedMediaType);
    if (FAILED(hr)) return hr;
    if (!pType) return E_POINTER;
    if (!input_.IsConnected()) return VFW_E_NOT_CONNECTED;
    return input_.ConnectedType().CopyTo(pType);
  }

  HRESULT STDMETHODCALLTYPE SetBufferSamples(BOOL BufferThem) override {
    HRESULT hr = CheckFault(FaultPoint::SampleGrabber_SetBufferSamples);
    if (FAILED(hr)) return hr;
    bufferSamples_.store(BufferThem != FALSE, std::memory_order_relaxed);
    if (!BufferThem) DropBufferedSample();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCurrentBuffer(long* pBufferSize, long* pBuffer) override {
    if (!pBufferSize) return E_POINTER;
    ComPtr<IMediaSample> sample;
    HRESULT hr = GetCurrentSample(sample.Receive());
    if (FAILED(hr)) return hr;
    long length = sample->GetActualDataLength();
    if (!pBuffer) {
      *pBufferSize = length;
      return S_OK;
    }
    if (*pBufferSize < length) return E_OUTOFMEMORY;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The application asked for a copy; the sample stays referenced meanwhile.
    std::memcpy(pBuffer, data, static_cast<size_t>(length));
    *pBufferSize = length;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCurrentSample(IMediaSample** ppSample) override {
    if (!ppSample) return E_POINTER;
    *ppSample = nullptr;
    if (!bufferSamples_.load(std::memory_order_relaxed)) return E_INVALIDARG;
    // Take the slot's reference, add one for the caller, and put the sample back
    // unless a newer one arrived meanwhile.
    IMediaSample* sample = latest_.exchange(nullptr, std::memory_order_acq_rel);
    if (!sample) return VFW_E_WRONG_STATE;
    sample->AddRef();
    IMediaSample* expected = nullptr;
    if (!latest_.compare_exchange_strong(expected, sample, std::memory_order_acq_rel)) sample->Release();
    *ppSample = sample;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetCallback(ISampleGrabberCB* pCallback, long WhichMethodToCallback) override {
    HRESULT hr = CheckFault(FaultPoint::SampleGrabber_SetCallback);
    if (FAILED(hr)) return hr;
    if (pCallback && WhichMethodToCallback != 0 && WhichMethodToCallback != 1) return E_INVALIDARG;
    // Samples call the callback without a reference of their own, so it may
    // only change while none can arrive.
    if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
    if (pCallback) pCallback->AddRef();
    which_.store(WhichMethodToCallback, std::memory_order_relaxed);
    ISampleGrabberCB* old = callback_.exchange(pCallback, std::memory_order_acq_rel);
    if (old) old->Release();
    return S_OK;
  }

  // The connection rule set by SetMediaType: each GUID it names must match, and
  // a VideoInfo type must carry a full VIDEOINFOHEADER.
  bool Accepts(const AM_MEDIA_TYPE& mt) const {
    if (!MatchesPartialType(accepted_.Get(), mt)) return false;
    if (mt.formattype == FORMAT_VideoInfo && (mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat)) {
      return false;
    }
    return true;
  }

  const GrabberInputPin& Input() const { return input_; }

  // Streaming thread.
  HRESULT Grab(IMediaSample* sample) {
    if (bufferSamples_.load(std::memory_order_relaxed)) {
      sample->AddRef();
      IMediaSample* old = latest_.exchange(sample, std::memory_order_acq_rel);
      if (old) old->Release();
    }
    if (ISampleGrabberCB* callback = callback_.load(std::memory_order_acquire)) {
      REFERENCE_TIME start = 0, end = 0;
      double time = SUCCEEDED(sample->GetTime(&start, &end)) ? start / 10000000.0 : 0.0;
      if (which_.load(std::memory_order_relaxed) == 1) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        long length = sample->GetActualDataLength();
        SampleDeliveryScope delivery(sample, data, length);
        callback->BufferCB(time, data, length);
      } else {
        callback->SampleCB(time, sample);
      }
    }
    if (!output_.IsConnected()) return S_OK;
    return output_.Deliver(sample);
  }

 protected:
  void OnStop() override {
    // Like the real one: the buffered sample stays readable after a stop, so
    // nothing is dropped here.
  }

 private:
  ~SampleGrabber() override {
    DropBufferedSample();
    if (ISampleGrabberCB* callback = callback_.exchange(nullptr)) callback->Release();
  }

  void DropBufferedSample() {
    if (IMediaSample* old = latest_.exchange(nullptr, std::memory_order_acq_rel)) old->Release();
  }

  GrabberInputPin input_;
  GrabberOutputPin output_;
  MediaType accepted_;
  std::atomic<bool> bufferSamples_{false};
  std::atomic<bool> oneShot_{false};
  std::atomic<ISampleGrabberCB*> callback_{nullptr};  // owns a reference
  std::atomic<long> which_{0};
  std::atomic<IMediaSample*> latest_{nullptr};  // owns a reference
};

GrabberInputPin::GrabberInputPin(SampleGrabber& grabber) : BaseInputPin(grabber, L"Input"), grabber_(grabber) {}

bool GrabberInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) { return grabber_.Accepts(mt); }

HRESULT GrabberInputPin::OnReceive(IMediaSample* sample) { return grabber_.Grab(sample); }

GrabberOutputPin::GrabberOutputPin(SampleGrabber& grabber) : BaseOutputPin(grabber, L"Output"), grabber_(grabber) {}

// Downstream sees exactly what came in.
bool GrabberOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  const GrabberInputPin& input = grabber_.Input();
  return input.IsConnected() && MatchesPartialType(mt, input.ConnectedType().Get());
}

bool GrabberOutputPin::GetMediaType(int index, MediaType* mt) {
  const GrabberInputPin& input = grabber_.Input();
  if (index != 0 || !input.IsConnected()) return false;
  *mt = input.ConnectedType();
  return true;
}

}  // namespace

HRESULT CreateSampleGrabber(REFIID riid, void** ppv) { return CreateCom<SampleGrabber>(riid, ppv); }

}  // namespace standin
