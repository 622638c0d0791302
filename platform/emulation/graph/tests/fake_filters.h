// Minimal filters for testing the graph manager and the capture graph builder
// on their own: pins that connect to any pin, filters that record their states.
#pragma once

#include <atomic>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "platform/emulation/com/com_object.h"
#include "platform/emulation/com/factories.h"

namespace fakes {

using standin::Hand;

class FakeFilter;

// A pin has no lifetime of its own: its reference count is that of the filter that owns it. It
// connects to whatever pin it is given, unless one end is already connected or the receiver is
// told to refuse.
class FakePin : public standin::ComInterfaces<IPin> {
 public:
  FakePin(IBaseFilter& owner, PIN_DIRECTION dir, std::wstring name)
      : owner_(owner), dir_(dir), name_(std::move(name)) {}

  // The extra interface is tried before the pin's own, so a test can attach one without deriving a
  // new pin class.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (extra && riid == extraIid) return Hand(extra, ppv);
    return ComInterfaces::QueryInterface(riid, ppv);
  }
  // Counting on the owner means that holding a pin holds its filter. Two connected filters
  // therefore keep each other alive through their peers until both ends are disconnected.
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }

  HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) override {
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    // The receiver is asked first and this end is recorded after it agrees, so a refused
    // connection leaves both ends as they were.
    HRESULT hr = receiver->ReceiveConnection(this, mt);
    if (FAILED(hr)) return hr;
    peer_ = ComPtr<IPin>(receiver);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE*) override {
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    if (refuse) return VFW_E_NO_ACCEPTABLE_TYPES;
    peer_ = ComPtr<IPin>(connector);
    return S_OK;
  }
  // Clears this end and leaves the peer's pointer alone; whoever takes a link apart must call it
  // on both pins. An unconnected pin answers S_FALSE, which still counts as success.
  HRESULT STDMETHODCALLTYPE Disconnect() override {
    if (!peer_) return S_FALSE;
    peer_.Reset();
    return S_OK;
  }
  // Detaching a temporary copy gives the caller a reference of its own, or null when there is no
  // peer.
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
    *pin = ComPtr<IPin>(peer_).Detach();
    return peer_ ? S_OK : VFW_E_NOT_CONNECTED;
  }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override {
    info->pFilter = &owner_;
    // The filter pointer goes out with a reference that the caller has to release.
    owner_.AddRef();
    info->dir = dir_;
    std::wcsncpy(info->achName, name_.c_str(), 127);
    // wcsncpy writes no terminator when the name has 127 characters or more, so the last element
    // is set by hand.
    info->achName[127] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* dir) override {
    *dir = dir_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }

  // Borrowed pointer, without a reference; null while unconnected.
  IPin* Peer() const { return peer_.Get(); }

  bool refuse = false;            // ReceiveConnection fails
  // Not counted: the capture filter points its own pin back at itself, and a counted reference
  // would keep it alive forever. Set it together with extraIid.
  IUnknown* extra = nullptr;      // one more interface the pin hands out
  IID extraIid = GUID_NULL;

 private:
  // A plain reference, because the filter owns the pin and a counted one would be a cycle.
  IBaseFilter& owner_;
  PIN_DIRECTION dir_;
  std::wstring name_;
  ComPtr<IPin> peer_;
};

// Walks a list of pins copied when the enumerator was made; its position is its own, so two
// enumerators do not disturb each other.
class FakePinEnum : public standin::ComObject<IEnumPins> {
 public:
  FakePinEnum(IBaseFilter* owner, std::vector<IPin*> pins) : owner_(owner), pins_(std::move(pins)) {}
  // Gives out up to n pins, each with a reference for the caller. With two pins and n = 3 it fills
  // two slots, reports 2 and returns S_FALSE; S_OK means the full number was delivered. The count
  // pointer may be null.
  HRESULT STDMETHODCALLTYPE Next(ULONG n, IPin** out, ULONG* fetched) override {
    ULONG got = 0;
    while (got < n && next_ < pins_.size()) {
      out[got] = pins_[next_++];
      out[got++]->AddRef();
    }
    if (fetched) *fetched = got;
    return got == n ? S_OK : S_FALSE;
  }
  // The position may pass the end: with two pins, Skip(2) gives S_OK and Skip(3) gives S_FALSE.
  // Next then delivers nothing, since it compares the position with the size.
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override {
    next_ += n;
    return next_ <= pins_.size() ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins**) override { return E_NOTIMPL; }

 private:
  ComPtr<IBaseFilter> owner_;  // keeps the pins alive
  // Uncounted pointers, valid because the owner reference above holds the filter and with it the
  // pins.
  std::vector<IPin*> pins_;
  size_t next_ = 0;
};

// A filter with the given pins that records what the graph does to it. `log`,
// when given, collects "name:Run"-style entries across filters.
class FakeFilter : public standin::ComObject<IBaseFilter> {
 public:
  // The order of these descriptions fixes the index that Pin takes.
  struct PinDescription {
    PIN_DIRECTION dir;
    const wchar_t* name;
  };

  // The log is borrowed and must outlive the filter, which writes to it on each change of state.
  FakeFilter(const CLSID& clsid, std::vector<PinDescription> pins, std::vector<std::string>* log = nullptr)
      : clsid_(clsid), log_(log) {
    // Pins are held by pointer so that their addresses stay fixed while the vector grows; peers
    // and tests refer to them by address.
    for (const PinDescription& pin : pins) pins_.push_back(std::make_unique<FakePin>(*this, pin.dir, pin.name));
  }

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    *clsid = clsid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return Enter(State_Stopped, "Stop"); }
  HRESULT STDMETHODCALLTYPE Pause() override { return Enter(State_Paused, "Pause"); }
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return Enter(State_Running, "Run"); }
  HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* state) override {
    *state = state_.load();
    return S_OK;
  }
  // The enumerator receives the filter itself as owner, so the pins stay valid even if the caller
  // drops the filter first.
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** e) override {
    std::vector<IPin*> pins;
    for (auto& pin : pins_) pins.push_back(pin.get());
    return standin::CreateCom<FakePinEnum>(IID_IEnumPins, reinterpret_cast<void**>(e), this, pins);
  }
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  // Cuts the name to 127 characters, and passes the graph with a reference for the caller, or null
  // when the filter has not joined one.
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override {
    std::wcsncpy(info->achName, name_.c_str(), 127);
    info->achName[127] = 0;
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
  }
  // Leaving a graph comes through here as well, with a null graph; a null name becomes an empty
  // one.
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
    graph_ = graph;
    name_ = name ? name : L"";
    return S_OK;
  }

  // An index out of range throws, through at().
  FakePin& Pin(size_t i) { return *pins_.at(i); }
  IFilterGraph* Graph() const { return graph_; }
  const std::wstring& JoinedName() const { return name_; }
  FILTER_STATE State() const { return state_.load(); }
  // Affects Run alone: Pause and Stop still succeed when it holds a failure.
  HRESULT failRun = S_OK;  // what Run returns

 protected:
  // Called on the thread that changes the state, after the new state is stored and not at all when
  // Run fails.
  virtual void OnState(FILTER_STATE) {}

 private:
  // Stop, Pause and Run share this path. The entry is logged before the failure check, so a Run
  // that fails shows in the log while the state stays what it was.
  HRESULT Enter(FILTER_STATE state, const char* what) {
    if (log_) log_->push_back(Narrow(name_) + ":" + what);
    if (state == State_Running && FAILED(failRun)) return failRun;
    state_.store(state);
    OnState(state);
    return S_OK;
  }
  // Converts character by character, which holds for plain ASCII names such as those the tests
  // use.
  static std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

  CLSID clsid_;
  std::vector<std::string>* log_;
  std::vector<std::unique_ptr<FakePin>> pins_;
  IFilterGraph* graph_ = nullptr;  // not a reference, as in DirectShow
  std::wstring name_;
  // Atomic so that the state can be read on one thread while another changes it.
  std::atomic<FILTER_STATE> state_{State_Stopped};
};

// A crossbar: one input, one output, and IAMCrossbar on the filter.
class FakeCrossbar : public standin::WithInterfaces<FakeFilter, IAMCrossbar> {
 public:
  // Input at pin 0 and output at pin 1, the reverse of the capture filter's order.
  FakeCrossbar()
      : WithInterfaces(GUID_NULL,
                       std::vector<PinDescription>{{PINDIR_INPUT, L"Video Tuner In"}, {PINDIR_OUTPUT, L"Video Decoder Out"}}) {}
  HRESULT STDMETHODCALLTYPE get_PinCounts(long* outputs, long* inputs) override {
    *outputs = *inputs = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CanRoute(long, long) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Route(long, long) override { return S_OK; }
  // The answer is fixed at input 0; Route accepts any pair and stores nothing.
  HRESULT STDMETHODCALLTYPE get_IsRoutedTo(long, long* input) override {
    *input = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CrossbarPinInfo(BOOL, long, long*, long*) override { return E_NOTIMPL; }
};

// A capture device: output pin 0 "Capture" (with IAMStreamConfig), input pin 1
// "Analog Video In" fed by its own crossbar when it has one. The pin, not the
// filter, hands out the IAMStreamConfig.
class FakeCaptureFilter : public standin::WithInterfaces<FakeFilter, standin::IStandinCaptureDevice>,
                          public IAMStreamConfig {
 public:
  // Pin 0 must exist before its extra interface is set, which holds because the base constructor
  // builds the pins first.
  explicit FakeCaptureFilter(bool withCrossbar, std::vector<std::string>* log = nullptr)
      : WithInterfaces(GUID_NULL, std::vector<PinDescription>{{PINDIR_OUTPUT, L"Capture"}, {PINDIR_INPUT, L"Analog Video In"}},
                       log) {
    if (withCrossbar) crossbar_ = standin::MakeCom<FakeCrossbar>();
    // The cast picks the IAMStreamConfig base of this object, the address a caller will use the
    // pointer through.
    Pin(0).extra = static_cast<IAMStreamConfig*>(this);
    Pin(0).extraIid = IID_IAMStreamConfig;
  }
  // IAMStreamConfig brings in a second set of IUnknown methods. These three overrides send both
  // sets to the same base, so the object has one identity and one count.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return WithInterfaces::QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return WithInterfaces::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return WithInterfaces::Release(); }

  HRESULT STDMETHODCALLTYPE GetCapturePin(IPin** pin) override {
    *pin = ComPtr<IPin>(&Pin(0)).Detach();
    return S_OK;
  }
  // Without a crossbar both outputs are null and the result is S_FALSE. That is a success code, so
  // a caller has to compare with S_OK or look at the pointers.
  HRESULT STDMETHODCALLTYPE GetCrossbar(IBaseFilter** crossbar, IPin** analogInput) override {
    *crossbar = ComPtr<IBaseFilter>(crossbar_.Get()).Detach();
    *analogInput = crossbar_ ? ComPtr<IPin>(&Pin(1)).Detach() : nullptr;
    return crossbar_ ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE**) override { return E_NOTIMPL; }
  // Reports no capabilities, so there is no valid index to ask GetStreamCaps for.
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override {
    *count = 0;
    *size = 128;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int, AM_MEDIA_TYPE**, BYTE*) override { return E_NOTIMPL; }

  // Borrowed pointer, null when the filter was made without a crossbar.
  FakeCrossbar* Crossbar() const { return crossbar_.Get(); }

 private:
  // Owned here, so the crossbar survives removal from the graph. Once connected, its pin also
  // holds this filter, and the two ends must be disconnected before either can be freed.
  ComPtr<FakeCrossbar> crossbar_;
};

// Input at pin 0 and output at pin 1, so it can stand in the middle of a chain.
inline ComPtr<FakeFilter> MakeGrabber(std::vector<std::string>* log = nullptr) {
  return standin::MakeCom<FakeFilter>(
      CLSID_SampleGrabber, std::vector<FakeFilter::PinDescription>{{PINDIR_INPUT, L"Input"}, {PINDIR_OUTPUT, L"Output"}}, log);
}

// A single input at pin 0, which ends a chain.
inline ComPtr<FakeFilter> MakeRenderer(std::vector<std::string>* log = nullptr) {
  return standin::MakeCom<FakeFilter>(CLSID_NullRenderer, std::vector<FakeFilter::PinDescription>{{PINDIR_INPUT, L"In"}},
                                      log);
}

}  // namespace fakes
