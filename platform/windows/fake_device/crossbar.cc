// The fake device's crossbar: Video Tuner, Video Composite and S-Video in, one
// Video Decoder out, which feeds the capture filter's analog input.
#include <cstring>

#include "platform/card/crossbar_routes.h"
#include "platform/windows/fake_device/apartment_check.h"
#include "platform/windows/fake_device/device.h"

namespace fake {

// Zeroing first leaves the format block and pUnk null, so a type made here owns nothing and a
// local one can be dropped without FreeType.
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
  // Only the major type decides. The subtype MakeAnalogType sets, NTSC_M, is not compared, so a
  // pin offering another analog standard connects as well.
  if (pmt->majortype != MEDIATYPE_AnalogVideo) return VFW_E_TYPE_NOT_ACCEPTED;
  connected_ = pConnector;
  // The pointer outlives this call, so the pin takes a reference of its own.
  connected_->AddRef();
  return S_OK;
}

HRESULT AnalogInputPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  // S_FALSE is a success code: callers must compare with S_OK, since SUCCEEDED would take a
  // refusal for a yes.
  return pmt->majortype == MEDIATYPE_AnalogVideo ? S_OK : S_FALSE;
}

// Proposes no types: the enumerator is empty, so asking it for one yields S_FALSE and a count of
// 0. The connecting output pin brings the type instead.
HRESULT AnalogInputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = NewTypeEnum({});
  return S_OK;
}

// ---- The crossbar filter -----------------------------------------------------

namespace {

// The device's pins, which always describe themselves; tuner, composite and
// S-Video in and video decoder out when none are given.
std::vector<orvel::CrossbarPin> PinsOf(const std::vector<long>& given, bool input, bool noneGiven) {
  std::vector<long> types = given;
  // The defaults need both lists empty, as the constructor computes noneGiven once for the two.
  // With inputs given and outputs empty, the crossbar has those inputs and no output.
  if (noneGiven)
    types = input ? std::vector<long>{PhysConn_Video_Tuner, PhysConn_Video_Composite, PhysConn_Video_SVideo}
                  : std::vector<long>{PhysConn_Video_VideoDecoder};
  std::vector<orvel::CrossbarPin> pins;
  for (long type : types) pins.push_back({static_cast<int32_t>(type), false});
  return pins;
}

}  // namespace

// Keeps two things apart: routes_ answers the IAMCrossbar calls, while output_ is the pin the
// graph connects. No samples pass through, so a route shows only when the capture pin's thread
// asks for the routed input and shifts its frame level by it.
class CrossbarFilter final : public ComObject<IBaseFilter, IAMCrossbar> {
 public:
  // The output pin, inside the filter.
  class OutputPin final : public AnalogPin {
   public:
    explicit OutputPin(CrossbarFilter* filter) : AnalogPin(filter, L"Video Decoder Out", PINDIR_OUTPUT) {}
    // Ignores the caller's media type and offers the one fixed analog type. The receiver records
    // this pin first; connected_ is set only once it has accepted, so a refusal leaves this end
    // unconnected. There is no allocator to agree on, unlike on the capture pin.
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

  // Every route is allowed; output 0 starts on Composite, as the card's does.
  CrossbarFilter(const std::vector<long>& inputs, const std::vector<long>& outputs)
      : routes_(PinsOf(inputs, true, inputs.empty() && outputs.empty()),
                PinsOf(outputs, false, inputs.empty() && outputs.empty()), {}),
        output_(this) {}

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = GUID_NULL;
    return S_OK;
  }
  // With nothing to stream, state changes succeed without being recorded, and GetState answers
  // Stopped whichever was called last.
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
    // Must stay the same text as the name output_ is constructed with. The crossbar's inputs can't
    // be found here: they exist only as indices in IAMCrossbar.
    if (wcscmp(Id, L"Video Decoder Out") != 0) {
      *ppPin = nullptr;
      return VFW_E_NOT_FOUND;
    }
    *ppPin = &output_;
    // The caller receives a reference it must release, unlike from output(), which lends the
    // pointer.
    output_.AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) override {
    if (!pInfo) return E_POINTER;
    // lock_ guards place_, which JoinFilterGraph writes and inGraph reads.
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
    return routes_.PinCounts(output, input);
  }
  HRESULT STDMETHODCALLTYPE CanRoute(LONG output, LONG input) override { return routes_.CanRoute(output, input); }
  HRESULT STDMETHODCALLTYPE Route(LONG output, LONG input) override {
    CheckCallerApartment();
    // Counted before routing, so refused routes count too.
    gRouteCalls.fetch_add(1);
    return routes_.Route(output, input);
  }
  HRESULT STDMETHODCALLTYPE get_IsRoutedTo(LONG output, LONG* input) override {
    return routes_.IsRoutedTo(output, input);
  }
  HRESULT STDMETHODCALLTYPE get_CrossbarPinInfo(BOOL is_input, LONG index, LONG* related, LONG* type) override {
    return routes_.PinInfo(is_input != FALSE, index, related, type);
  }

  IPin* output() { return &output_; }
  bool inGraph() {
    std::lock_guard<std::mutex> hold(lock_);
    return place_.graph != nullptr;
  }
  // Read for each frame by CapturePin::Stream, which treats a negative result as 0. With the
  // default pins and Brightness 0, frame 1 gets level 1 on the tuner (input 0), 65 on Composite
  // (1) and 129 on S-Video (2).
  long routed() const { return routes_.RoutedInput(0); }

 private:
  ~CrossbarFilter() = default;

  Counted counted_;
  std::mutex lock_;
  GraphPlace place_;
  orvel::CrossbarRoutes routes_;  // output 0 feeds the capture filter
  OutputPin output_;
};

HRESULT CrossbarFilter::EnumPins(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = NewPinEnum(this, {&output_});
  return S_OK;
}

// Detach passes the creating reference to the caller, who must release it.
CrossbarFilter* NewCrossbar(const std::vector<long>& inputs, const std::vector<long>& outputs) {
  return MakeCom<CrossbarFilter>(inputs, outputs).Detach();
}
// The class is defined only in this file, so code elsewhere holds a bare pointer and goes through
// these functions. Neither this one nor OutputPin adds a reference.
IBaseFilter* AsFilter(CrossbarFilter* crossbar) { return crossbar; }
IPin* OutputPin(CrossbarFilter* crossbar) { return crossbar->output(); }
bool InGraph(CrossbarFilter* crossbar) { return crossbar->inGraph(); }
long RoutedInput(CrossbarFilter* crossbar) { return crossbar->routed(); }

}  // namespace fake
