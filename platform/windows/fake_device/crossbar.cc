// The fake device's crossbar: Video Tuner, Video Composite and S-Video in, one
// Video Decoder out, which feeds the capture filter's analog input.
#include <cstring>

#include "platform/windows/fake_device/device.h"

namespace fake {

void MakeAnalogType(AM_MEDIA_TYPE* type) {
  std::memset(type, 0, sizeof(*type));
  type->majortype = MEDIATYPE_AnalogVideo;
  type->subtype = MEDIASUBTYPE_AnalogVideo_NTSC_M;
  type->formattype = GUID_NULL;
}

// ---- The capture filter's analog input ----------------------------------------

HRESULT AnalogInputPin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPin) {
    *ppv = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT AnalogInputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (!pConnector || !pmt) return E_POINTER;
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (pmt->majortype != MEDIATYPE_AnalogVideo) return VFW_E_TYPE_NOT_ACCEPTED;
  connected_ = pConnector;
  connected_->AddRef();
  return S_OK;
}

HRESULT AnalogInputPin::Disconnect() {
  if (!connected_) return S_FALSE;
  connected_->Release();
  connected_ = nullptr;
  return S_OK;
}

HRESULT AnalogInputPin::ConnectedTo(IPin** pPin) {
  if (!pPin) return E_POINTER;
  *pPin = connected_;
  if (!connected_) return VFW_E_NOT_CONNECTED;
  connected_->AddRef();
  return S_OK;
}

HRESULT AnalogInputPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  MakeAnalogType(pmt);
  return connected_ ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT AnalogInputPin::QueryPinInfo(PIN_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  pInfo->pFilter = filter_;
  filter_->AddRef();
  pInfo->dir = PINDIR_INPUT;
  wcscpy(pInfo->achName, L"Analog Video In");
  return S_OK;
}

HRESULT AnalogInputPin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (!pPinDir) return E_POINTER;
  *pPinDir = PINDIR_INPUT;
  return S_OK;
}

HRESULT AnalogInputPin::QueryId(LPWSTR* Id) {
  if (!Id) return E_POINTER;
  *Id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(L"Analog Video In")));
  if (!*Id) return E_OUTOFMEMORY;
  wcscpy(*Id, L"Analog Video In");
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

namespace {

constexpr long kInputs[] = {PhysConn_Video_Tuner, PhysConn_Video_Composite, PhysConn_Video_SVideo};
constexpr long kInputCount = sizeof(kInputs) / sizeof(kInputs[0]);

}  // namespace

class CrossbarFilter final : public IBaseFilter, public IAMCrossbar {
 public:
  // The output pin, inside the filter.
  class OutputPin final : public IPin {
   public:
    explicit OutputPin(CrossbarFilter* filter) : filter_(filter) {}
    ~OutputPin() { Disconnect(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      if (riid == IID_IUnknown || riid == IID_IPin) {
        *ppv = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
      }
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return filter_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return filter_->Release(); }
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
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE Disconnect() override {
      if (!connected_) return S_FALSE;
      connected_->Release();
      connected_ = nullptr;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pPin) override {
      if (!pPin) return E_POINTER;
      *pPin = connected_;
      if (!connected_) return VFW_E_NOT_CONNECTED;
      connected_->AddRef();
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) override {
      if (!pmt) return E_POINTER;
      MakeAnalogType(pmt);
      return connected_ ? S_OK : VFW_E_NOT_CONNECTED;
    }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) override {
      if (!pInfo) return E_POINTER;
      pInfo->pFilter = filter_;
      filter_->AddRef();
      pInfo->dir = PINDIR_OUTPUT;
      wcscpy(pInfo->achName, L"Video Decoder Out");
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) override {
      if (!pPinDir) return E_POINTER;
      *pPinDir = PINDIR_OUTPUT;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* Id) override {
      if (!Id) return E_POINTER;
      *Id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(L"Video Decoder Out")));
      if (!*Id) return E_OUTOFMEMORY;
      wcscpy(*Id, L"Video Decoder Out");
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
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

   private:
    CrossbarFilter* filter_;
    IPin* connected_ = nullptr;
  };

  CrossbarFilter() : output_(this) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter) {
      *ppv = static_cast<IBaseFilter*>(this);
    } else if (riid == IID_IAMCrossbar) {
      *ppv = static_cast<IAMCrossbar*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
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
    std::memcpy(pInfo->achName, name_, sizeof(name_));
    pInfo->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override {
    std::lock_guard<std::mutex> hold(lock_);
    graph_ = pGraph;
    std::memset(name_, 0, sizeof(name_));
    if (pGraph && pName) wcsncpy(name_, pName, MAX_FILTER_NAME - 1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  // IAMCrossbar
  HRESULT STDMETHODCALLTYPE get_PinCounts(LONG* output, LONG* input) override {
    if (!output || !input) return E_POINTER;
    *output = 1;
    *input = kInputCount;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CanRoute(LONG output, LONG input) override {
    return output == 0 && input >= 0 && input < kInputCount ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Route(LONG output, LONG input) override {
    if (CanRoute(output, input) != S_OK) return E_INVALIDARG;
    routed_ = input;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRoutedTo(LONG output, LONG* input) override {
    if (!input) return E_POINTER;
    if (output != 0) return E_INVALIDARG;
    *input = routed_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CrossbarPinInfo(BOOL is_input, LONG index, LONG* related, LONG* type) override {
    if (!related || !type) return E_POINTER;
    if (is_input) {
      if (index < 0 || index >= kInputCount) return E_INVALIDARG;
      *related = 0;
      *type = kInputs[index];
    } else {
      if (index != 0) return E_INVALIDARG;
      *related = 0;
      *type = PhysConn_Video_VideoDecoder;
    }
    return S_OK;
  }

  IPin* output() { return &output_; }
  bool inGraph() {
    std::lock_guard<std::mutex> hold(lock_);
    return graph_ != nullptr;
  }
  long routed() const { return routed_; }

 private:
  ~CrossbarFilter() = default;

  Counted counted_;
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  IFilterGraph* graph_ = nullptr;
  WCHAR name_[MAX_FILTER_NAME] = {};
  std::atomic<long> routed_{1};  // Video Composite
  OutputPin output_;
};

namespace {

class OnePinEnum final : public IEnumPins {
 public:
  OnePinEnum(IPin* pin, bool done) : pin_(pin), done_(done) { pin_->AddRef(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumPins) {
      *ppv = static_cast<IEnumPins*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
    if (!pins) return E_POINTER;
    ULONG n = 0;
    if (count > 0 && !done_) {
      pins[0] = pin_;
      pin_->AddRef();
      done_ = true;
      n = 1;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    bool whole = count == 0 || (!done_ && count == 1);
    if (count > 0) done_ = true;
    return whole ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    done_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override {
    if (!out) return E_POINTER;
    *out = new OnePinEnum(pin_, done_);
    return S_OK;
  }

 private:
  ~OnePinEnum() { pin_->Release(); }
  Counted counted_;
  std::atomic<ULONG> refs_{1};
  IPin* pin_;
  bool done_;
};

}  // namespace

HRESULT CrossbarFilter::EnumPins(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new OnePinEnum(&output_, false);
  return S_OK;
}

CrossbarFilter* NewCrossbar() { return new CrossbarFilter(); }
IBaseFilter* AsFilter(CrossbarFilter* crossbar) { return crossbar; }
IPin* OutputPin(CrossbarFilter* crossbar) { return crossbar->output(); }
bool InGraph(CrossbarFilter* crossbar) { return crossbar->inGraph(); }
long RoutedInput(CrossbarFilter* crossbar) { return crossbar->routed(); }

}  // namespace fake
