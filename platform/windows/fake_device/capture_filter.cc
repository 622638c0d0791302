// The fake device's filter: a live source with one capture pin.
#include <algorithm>
#include <cstring>

#include "platform/windows/fake_device/apartment_check.h"
#include "platform/windows/fake_device/device.h"

namespace fake {
namespace {

// Enumerates the filter's pins; holds a reference to the filter.
class PinEnum final : public ComObject<IEnumPins> {
 public:
  // The pins are kept as plain pointers. CaptureFilter's pins are its members, so the reference to
  // the filter keeps them alive as long as the enumerator.
  PinEnum(IBaseFilter* filter, std::vector<IPin*> pins, ULONG position)
      : filter_(filter), pins_(std::move(pins)), position_(position) {
    filter_->AddRef();
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override {
    // Each pin handed out carries a reference for the caller. If fewer are left than asked for,
    // the rest is still delivered with S_FALSE: 3 asked of 2 pins gives 2.
    if (!ppPins) return E_POINTER;
    ULONG fetched = 0;
    while (fetched < cPins && position_ < pins_.size()) {
      ppPins[fetched] = pins_[position_++];
      ppPins[fetched++]->AddRef();
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG cPins) override {
    ULONG size = static_cast<ULONG>(pins_.size());
    // With 2 pins and the position at 1, Skip(1) reaches the end and returns S_OK, while Skip(3)
    // stops at the end with S_FALSE.
    bool whole = position_ + cPins <= size;
    position_ = whole ? position_ + cPins : size;
    return whole ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** ppEnum) override {
    if (!ppEnum) return E_POINTER;
    *ppEnum = MakeCom<PinEnum>(filter_, pins_, position_).Detach();
    // The copy goes on from the current position and holds its own reference to the filter, so the
    // two can be released in either order.
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~PinEnum() { filter_->Release(); }
  Counted counted_;
  IBaseFilter* filter_;
  std::vector<IPin*> pins_;
  ULONG position_;
};

}  // namespace

IEnumPins* NewPinEnum(IBaseFilter* filter, std::vector<IPin*> pins) {
  return MakeCom<PinEnum>(filter, std::move(pins), 0).Detach();
}

// The graph is stored without a reference: it holds its filters, and a reference back would keep
// both alive for good. A null graph clears the name as well.
void GraphPlace::Join(IFilterGraph* joined, LPCWSTR joinedAs) {
  graph = joined;
  std::memset(name, 0, sizeof(name));
  // Copies at most one character less than the field holds; the zeroes written before it then end
  // a long name.
  if (joined && joinedAs) wcsncpy(name, joinedAs, MAX_FILTER_NAME - 1);
}

void GraphPlace::Fill(FILTER_INFO* info) const {
  std::memcpy(info->achName, name, sizeof(name));
  info->pGraph = graph;
  // The reference belongs to whoever asked, who must release pGraph when it is not null.
  if (graph) graph->AddRef();
}

CaptureFilter::CaptureFilter(int device, const DeviceConfig& config)
    : device_(device), config_(config), pin_(this), analogIn_(this) {
  if (config_.crossbar) crossbar_ = NewCrossbar(config_.crossbarInputs, config_.crossbarOutputs);
  ownClock_ = NewDeviceClock();
  Devices& devices = TheDevices();
  // The list of live filters is shared by all devices, so it is changed under their common lock
  // and not under the filter's own.
  std::lock_guard<std::mutex> hold(devices.lock);
  devices.live[device_].push_back(this);
}

CaptureFilter::~CaptureFilter() {
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Streaming ends before the clock and the crossbar are released, since the pin was given that
    // clock when it started.
    pin_.Deactivate();
  }
  if (clock_) clock_->Release();
  ownClock_->Release();
  if (crossbar_) AsFilter(crossbar_)->Release();
  Devices& devices = TheDevices();
  std::lock_guard<std::mutex> hold(devices.lock);
  auto& live = devices.live[device_];
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

HRESULT CaptureFilter::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The device clock is an object of its own that lives as long as the filter holds it, separate
  // from the clock chosen with SetSyncSource.
  if (riid == IID_IReferenceClock) {
    *ppv = ownClock_;
    ownClock_->AddRef();
    return S_OK;
  }
  if (config_.controls && controls_.Query(riid, ppv) == S_OK) return S_OK;
  return ComObject::QueryInterface(riid, ppv);
}

HRESULT CaptureFilter::GetClassID(CLSID* pClassID) {
  if (!pClassID) return E_POINTER;
  *pClassID = kDeviceClass[device_];
  return S_OK;
}

HRESULT CaptureFilter::Stop() {
  CheckCallerApartment();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  pin_.Deactivate();
  state_ = State_Stopped;
  return S_OK;
}

HRESULT CaptureFilter::Pause() {
  CheckCallerApartment();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Coming from stopped the pin is activated, coming from running its streaming is paused, and a
  // second Pause does neither. If activation fails, the state stays stopped.
  if (state_ == State_Stopped) {
    HRESULT hr = pin_.Activate();
    if (FAILED(hr)) return hr;
  } else if (state_ == State_Running) {
    pin_.PauseStreaming();
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT CaptureFilter::Run(REFERENCE_TIME tStart) {
  CheckCallerApartment();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // A second Run returns here and does not start the pin again. From stopped, the pin is activated
  // first, as Pause would have done.
  if (state_ == State_Running) return S_OK;
  if (state_ == State_Stopped) {
    HRESULT hr = pin_.Activate();
    if (FAILED(hr)) return hr;
  }
  // The configuration of now, not of the filter's creation: tests change the
  // pacing between runs.
  DeviceConfig current;
  {
    Devices& devices = TheDevices();
    // Held just long enough to copy the configuration, so the pin starts without the lock that all
    // devices share.
    std::lock_guard<std::mutex> hold2(devices.lock);
    current = devices.config[device_];
  }
  pin_.StartStreaming(current, clock_, tStart);
  state_ = State_Running;
  return S_OK;
}

HRESULT CaptureFilter::GetState(DWORD, FILTER_STATE* State) {
  CheckCallerApartment();
  if (!State) return E_POINTER;
  // The timeout has no name because there is nothing to wait for: each change of state is complete
  // when its call returns.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *State = state_;
  // A live source has nothing to show while paused.
  return state_ == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

HRESULT CaptureFilter::SetSyncSource(IReferenceClock* pClock) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The new clock gets its reference before the old one loses its own. If both are the same
  // object, the reverse order could destroy it in between.
  if (pClock) pClock->AddRef();
  if (clock_) clock_->Release();
  clock_ = pClock;
  return S_OK;
}

HRESULT CaptureFilter::GetSyncSource(IReferenceClock** pClock) {
  if (!pClock) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *pClock = clock_;
  if (clock_) clock_->AddRef();
  return S_OK;
}

HRESULT CaptureFilter::EnumPins(IEnumPins** ppEnum) {
  CheckCallerApartment();
  if (!ppEnum) return E_POINTER;
  std::vector<IPin*> pins = {&pin_};
  // The analog input is listed only on a device with a crossbar, the same condition FindPin uses.
  if (crossbar_) pins.push_back(&analogIn_);
  *ppEnum = NewPinEnum(this, std::move(pins));
  return S_OK;
}

HRESULT CaptureFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  CheckCallerApartment();
  if (!Id || !ppPin) return E_POINTER;
  if (wcscmp(Id, L"Capture") == 0) {
    *ppPin = &pin_;
  } else if (crossbar_ && wcscmp(Id, L"Analog Video In") == 0) {
    *ppPin = &analogIn_;
  } else {
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  (*ppPin)->AddRef();
  return S_OK;
}

HRESULT CaptureFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
  CheckCallerApartment();
  if (!pInfo) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  place_.Fill(pInfo);
  return S_OK;
}

HRESULT CaptureFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  CheckCallerApartment();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Leaving passes a null graph: the place is cleared and the step below is skipped. On joining,
  // InGraph keeps a crossbar that is already in a graph from being added twice.
  place_.Join(pGraph, pName);
  // A device with a crossbar brings it along, connected upstream, as the
  // platform's graph builder would for hardware that declares one.
  if (pGraph && crossbar_ && !InGraph(crossbar_) && SUCCEEDED(pGraph->AddFilter(AsFilter(crossbar_), L"Crossbar")) &&
      !analogIn_.connected())
    OutputPin(crossbar_)->Connect(&analogIn_, nullptr);
  return S_OK;
}

// The result is borrowed: the reference from QueryInterface is given back at once, so the pointer
// lasts only as long as the graph, and callers must not release it.
IMediaEventSink* CaptureFilter::GraphEvents() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!place_.graph) return nullptr;
  IMediaEventSink* sink = nullptr;
  if (FAILED(place_.graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) || !sink)
    return nullptr;
  sink->Release();
  return sink;
}

HRESULT CaptureFilter::NotifyGraph(long code, LONG_PTR param1, LONG_PTR param2) {
  // The filter's lock is held while the sink is looked up, and GraphEvents has let go of it by the
  // time Notify runs. Without a graph or a sink the answer is E_UNEXPECTED.
  IMediaEventSink* sink = GraphEvents();
  return sink ? sink->Notify(code, param1, param2) : E_UNEXPECTED;
}

// Returns false only when the filter is in no graph. If the graph cannot be enumerated, the result
// is true and nothing is appended.
bool CaptureFilter::GraphFilterNames(std::vector<std::wstring>* names) {
  IFilterGraph* graph;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    graph = place_.graph;
    if (!graph) return false;
    // Taken under the lock, so the graph outlives the enumeration below even if the filter leaves
    // it meanwhile. The lock is dropped before calling out to other filters.
    graph->AddRef();
  }
  IEnumFilters* filters = nullptr;
  if (SUCCEEDED(graph->EnumFilters(&filters)) && filters) {
    IBaseFilter* filter = nullptr;
    ULONG fetched = 0;
    while (filters->Next(1, &filter, &fetched) == S_OK && filter) {
      FILTER_INFO info = {};
      CLSID clsid = GUID_NULL;
      filter->GetClassID(&clsid);
      if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
        // A GUID in braces has 38 characters and needs 39 with its terminator.
        wchar_t guid[40] = {};
        StringFromGUID2(clsid, guid, 40);
        // One entry per filter: its name, a tab, then its class ID, which stays all zeroes if the
        // filter does not give one.
        names->push_back(std::wstring(info.achName) + L"\t" + guid);
        // QueryFilterInfo added this reference, as Fill does for this filter; keeping it would
        // keep the graph alive.
        if (info.pGraph) info.pGraph->Release();
      }
      filter->Release();
      filter = nullptr;
    }
    filters->Release();
  }
  graph->Release();
  return true;
}

}  // namespace fake
