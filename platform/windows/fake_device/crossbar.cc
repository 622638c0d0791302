// The fake device's crossbar: Video Tuner, Video Composite and S-Video in, one
// Video Decoder out, which feeds the capture filter's analog input.
#include <cstring>

#include "platform/windows/fake_device/apartment_check.h"
#include "platform/windows/fake_device/device.h"

namespace fake {

void MakeAnalogType(AM_MEDIA_TYPE* type) {
  std::memset(type, 0, sizeof(*type));
  type->majortype = MEDIATYPE_AnalogVideo;
  type->subtype = MEDIASUBTYPE_AnalogVideo_NTSC_M;
  type->formattype = GUID_NULL;
}

// ---- The capture filter's analog input ----------------------------------------

HRESULT AnalogInputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (!pConnector || !pmt) return E_POINTER;
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (pmt->majortype != MEDIATYPE_AnalogVideo) return VFW_E_TYPE_NOT_ACCEPTED;
  connected_ = pConnector;
  connected_->AddRef();
  return S_OK;
}

HRESULT AnalogInputPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  return pmt->majortype == MEDIATYPE_AnalogVideo ? S_OK : S_FALSE;
}

HRESULT AnalogInputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = NewTypeEnum({});
  return S_OK;
}

// ---- The crossbar filter -----------------------------------------------------


class CrossbarFilter final : public ComObject<IBaseFilter, IAMCrossbar> {
 public:
  // The output pin, inside the filter.
  class OutputPin final : public AnalogPin {
   public:
    explicit OutputPin(CrossbarFilter* filter) : AnalogPin(filter, L"Video Decoder Out", PINDIR_OUTPUT) {}
    HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE*) override {
      if (!pReceivePin) return E_POINTER;
      if (connected_) return VFW_E_ALREADY_CONNECTED;
      AM_MEDIA_TYPE type;
      MakeAnalogType(&type);
      HRESULT hr = pReceivePin->ReceiveConnection(this, &type);
      if (FAILED(hr)) return hr;
      connected_ = pReceivePin;
      connected_->AddRef();
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) override {
      return pmt && pmt->majortype == MEDIATYPE_AnalogVideo ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) override {
      if (!ppEnum) return E_POINTER;
      std::vector<AM_MEDIA_TYPE> types(1);
      MakeAnalogType(&types[0]);
      *ppEnum = NewTypeEnum(std::move(types));
      return S_OK;
    }
  };

  // No pins given: tuner, composite (routed) and S-Video in, video decoder out.
  CrossbarFilter(const std::vector<long>& inputs, const std::vector<long>& outputs)
      : inputs_(inputs), outputs_(outputs), output_(this) {
    if (inputs_.empty() && outputs_.empty()) {
      inputs_ = {PhysConn_Video_Tuner, PhysConn_Video_Composite, PhysConn_Video_SVideo};
      outputs_ = {PhysConn_Video_VideoDecoder};
      routed_ = 1;
    }
    routes_.assign(outputs_.size(), 0);
  }

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = GUID_NULL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* State) override {
    if (!State) return E_POINTER;
    *State = State_Stopped;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) override {
    if (!pClock) return E_POINTER;
    *pClock = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) override {
    if (!Id || !ppPin) return E_POINTER;
    if (wcscmp(Id, L"Video Decoder Out") != 0) {
      *ppPin = nullptr;
      return VFW_E_NOT_FOUND;
    }
    *ppPin = &output_;
    output_.AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) override {
    if (!pInfo) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    place_.Fill(pInfo);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override {
    std::lock_guard<std::mutex> hold(lock_);
    place_.Join(pGraph, pName);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  // IAMCrossbar
  HRESULT STDMETHODCALLTYPE get_PinCounts(LONG* output, LONG* input) override {
    if (!output || !input) return E_POINTER;
    *output = static_cast<LONG>(outputs_.size());
    *input = static_cast<LONG>(inputs_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CanRoute(LONG output, LONG input) override {
    return output >= 0 && output < Count(outputs_) && input >= 0 && input < Count(inputs_) ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Route(LONG output, LONG input) override {
    CheckCallerApartment();
    gRouteCalls.fetch_add(1);
    if (CanRoute(output, input) != S_OK) return E_INVALIDARG;
    if (output == 0) routed_ = input;
    else routes_[output] = input;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRoutedTo(LONG output, LONG* input) override {
    if (!input) return E_POINTER;
    if (output < 0 || output >= Count(outputs_)) return E_INVALIDARG;
    *input = output == 0 ? routed_.load() : routes_[output];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CrossbarPinInfo(BOOL is_input, LONG index, LONG* related, LONG* type) override {
    if (!related || !type) return E_POINTER;
    const std::vector<long>& pins = is_input ? inputs_ : outputs_;
    if (index < 0 || index >= Count(pins)) return E_INVALIDARG;
    *related = 0;
    *type = pins[index];
    return S_OK;
  }

  IPin* output() { return &output_; }
  bool inGraph() {
    std::lock_guard<std::mutex> hold(lock_);
    return place_.graph != nullptr;
  }
  long routed() const { return routed_; }

 private:
  ~CrossbarFilter() = default;
  static LONG Count(const std::vector<long>& pins) { return static_cast<LONG>(pins.size()); }

  Counted counted_;
  std::mutex lock_;
  GraphPlace place_;
  std::vector<long> inputs_, outputs_;
  std::atomic<long> routed_{0};  // of output 0, which feeds the capture filter
  std::vector<long> routes_;     // of the others
  OutputPin output_;
};

HRESULT CrossbarFilter::EnumPins(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = NewPinEnum(this, {&output_});
  return S_OK;
}

CrossbarFilter* NewCrossbar(const std::vector<long>& inputs, const std::vector<long>& outputs) {
  return MakeCom<CrossbarFilter>(inputs, outputs).Detach();
}
IBaseFilter* AsFilter(CrossbarFilter* crossbar) { return crossbar; }
IPin* OutputPin(CrossbarFilter* crossbar) { return crossbar->output(); }
bool InGraph(CrossbarFilter* crossbar) { return crossbar->inGraph(); }
long RoutedInput(CrossbarFilter* crossbar) { return crossbar->routed(); }

}  // namespace fake
